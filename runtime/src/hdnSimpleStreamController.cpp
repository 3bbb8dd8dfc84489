#include "halden/hdnSimpleStreamController.h"

namespace orvane {
namespace handler_impl {

using namespace device_handler;
using namespace device_handler::v1_0;

namespace {
// The current state as it stands, without waiting for a pending change.
GstState CurrentGstState(GstPipeline* pipeline) {
    GST_OBJECT_LOCK(pipeline);
    const GstState state = GST_STATE(pipeline);
    GST_OBJECT_UNLOCK(pipeline);
    return state;
}
} // namespace

CSimpleStreamController::CSimpleStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad)
    : m_pipeline(gst::ref_gptr<GstPipeline>::ref(pipeline)), m_bus(gst::ref_gptr<GstBus>::ref(bus)), m_pad(pad),
      m_current(StreamState_FromGst(CurrentGstState(pipeline))), m_requested(m_current),
      m_timestampSource(TimestampSource(0)) {}

CSimpleStreamController::~CSimpleStreamController() {
    if (m_current != 0)
        gst_element_set_state(GST_ELEMENT(m_pipeline.get()), GST_STATE_NULL);
    else
        gst_bus_set_flushing(m_bus.get(), TRUE);
    m_bus.reset();
    m_pipeline.reset();
    m_pad = nullptr;
}

GstPipeline* CSimpleStreamController::getPipeline() { return m_pipeline.get(); }
GstBus* CSimpleStreamController::getBus() { return m_bus.get(); }
GstPad* CSimpleStreamController::getPad() { return m_pad; }

void CSimpleStreamController::requestState(StreamState state) {
    boost::mutex::scoped_lock lock(m_mutex);
    m_requested = state;
    if (m_requested != m_current)
        changeState();
}

StreamState CSimpleStreamController::lockState() {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_current;
}

void CSimpleStreamController::unlockState() { ackStateChange(); }

void CSimpleStreamController::ackStateChange() {
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_requested != m_current)
        changeState();
}

void CSimpleStreamController::changeState() {
    m_current = m_requested < m_current ? StreamState_Prev(m_current) : StreamState_Next(m_current);
    const GstState target = StreamState_ToGst(m_current);
    if (gst_element_set_state(GST_ELEMENT(m_pipeline.get()), target) == GST_STATE_CHANGE_FAILURE) {
        gst_debug_log(GST_CAT_DEFAULT, GST_LEVEL_ERROR, __FILE__, "changeState", __LINE__, G_OBJECT(m_pipeline.get()),
                      "gst_element_set_state( %d ) failed!", static_cast<int>(target));
        return;
    }
    if (m_current == 0) {
        // A pipeline going from READY to NULL sets its own bus flushing, which drops its
        // state-changed message; the host still needs to see that last step.
        gst_bus_set_flushing(m_bus.get(), FALSE);
        gst_bus_post(m_bus.get(), gst_message_new_state_changed(GST_OBJECT(m_pipeline.get()), GST_STATE_READY,
                                                                GST_STATE_NULL, GST_STATE_VOID_PENDING));
    }
}

CAsyncOp CSimpleStreamController::getPingPeriod(PingPeriod& period, const CCallback& cb) {
    period.reset();
    Call(cb, CError::Success());
    return CAsyncOp::Noncancelable();
}

CAsyncOp CSimpleStreamController::setPingPeriod(const PingPeriod& period, const CCallback& cb) {
    if (period.hasValue())
        Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Ping events aren't supported by this stream type"));
    else
        Call(cb, CError::Success());
    return CAsyncOp::Noncancelable();
}

TimestampSource CSimpleStreamController::getTimestampSource() const { return m_timestampSource; }

void CSimpleStreamController::setTimestampSource(TimestampSource source) { m_timestampSource = source; }

} // namespace handler_impl
} // namespace orvane
