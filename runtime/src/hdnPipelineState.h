// What the stream controllers share in driving their pipeline: one state step at a time, the
// stop on destruction and the answers of a pipeline that cannot ping.
#pragma once

#include <dhinterface/DeviceHandler.h>

#include <gst/gst.h>

namespace orvane {
namespace handler_impl {

// The pipeline's state as it stands, without waiting for a pending change.
GstState CurrentGstState(GstPipeline* pipeline);

// Moves current one state toward requested (which differs) and the pipeline with it. A refused
// change is logged under the caller's function name and leaves current where it stepped to.
void StepPipelineState(GstPipeline* pipeline, GstBus* bus, device_handler::StreamState& current,
                       device_handler::StreamState requested, const char* function);

// Stops a pipeline that is not stopped; a stopped one gets its bus set flushing.
void StopPipeline(GstPipeline* pipeline, GstBus* bus, device_handler::StreamState current);

// A pipeline without pings: it has no period and refuses one.
device_handler::v1_0::CError PingsNotSupported();
device_handler::v1_0::CAsyncOp AnswerNoPingPeriod(device_handler::v1_0::COptional<device_handler::v1_0::CTimeDiff>& period,
                                                  const device_handler::v1_0::CCallback& cb);
device_handler::v1_0::CAsyncOp
RefusePingPeriod(const device_handler::v1_0::COptional<device_handler::v1_0::CTimeDiff>& period,
                 const device_handler::v1_0::CCallback& cb);

} // namespace handler_impl
} // namespace orvane
