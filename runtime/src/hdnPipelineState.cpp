/*
 * Moves a GStreamer pipeline between neighbouring states, stops it, and answers ping requests for
 * pipelines without pings. Callers own the current state and pass it by reference, calling
 * StepPipelineState again until it meets the request; they also do their own locking around it.
 */
#include "hdnPipelineState.h"

namespace orvane {
namespace handler_impl {

using namespace device_handler;
using namespace device_handler::v1_0;

GstState CurrentGstState(GstPipeline* pipeline) {
    GST_OBJECT_LOCK(pipeline);
    const GstState state = GST_STATE(pipeline);
    GST_OBJECT_UNLOCK(pipeline);
    return state;
}

void StepPipelineState(GstPipeline* pipeline, GstBus* bus, StreamState& current, StreamState requested,
                       const char* function) {
    // Equal states would take the upward branch, so callers compare first. Going from 3 to 1 takes
    // two calls, the first ending at 2.
    current = requested < current ? StreamState_Prev(current) : StreamState_Next(current);
    const GstState target = StreamState_ToGst(current);
    if (gst_element_set_state(GST_ELEMENT(pipeline), target) == GST_STATE_CHANGE_FAILURE) {
        gst_debug_log(GST_CAT_DEFAULT, GST_LEVEL_ERROR, __FILE__, function, __LINE__, G_OBJECT(pipeline),
                      "gst_element_set_state( %d ) failed!", static_cast<int>(target));
        return;
    }
    if (current == 0) {
        // A pipeline going from READY to NULL sets its own bus flushing, which drops its
        // state-changed message; the host still needs to see that last step.
        gst_bus_set_flushing(bus, FALSE);
        gst_bus_post(bus, gst_message_new_state_changed(GST_OBJECT(pipeline), GST_STATE_READY, GST_STATE_NULL,
                                                        GST_STATE_VOID_PENDING));
    }
}

// The step down to 0 turned flushing off to deliver its message; flushing again drops whatever is
// still queued on the bus.
void StopPipeline(GstPipeline* pipeline, GstBus* bus, StreamState current) {
    if (current != 0)
        gst_element_set_state(GST_ELEMENT(pipeline), GST_STATE_NULL);
    else
        gst_bus_set_flushing(bus, TRUE);
}

CError PingsNotSupported() {
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Ping events aren't supported by this stream type");
}

CAsyncOp AnswerNoPingPeriod(COptional<CTimeDiff>& period, const CCallback& cb) {
    period.reset();
    Call(cb, CError::Success());
    return CAsyncOp::Noncancelable();
}

// Clearing the period succeeds, as there is none to clear; only an actual value is refused.
CAsyncOp RefusePingPeriod(const COptional<CTimeDiff>& period, const CCallback& cb) {
    Call(cb, period.hasValue() ? PingsNotSupported() : CError::Success());
    return CAsyncOp::Noncancelable();
}

} // namespace handler_impl
} // namespace orvane
