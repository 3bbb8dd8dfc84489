// The video pipelines of a camera stream: "video-pipeline" holding "srcbin", over RTSP (source,
// time events, depayloader, parser) or multipart HTTP (source, time events, demultiplexer,
// parser), with an optional caps setter behind the parser.
#pragma once

#include "tavixMediaSource.h"

#include <halden/hdnStreamId.h>

#include <functional>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

// The stream's codec is none of the three.
struct CUnknownVideoCodec {};

// Gives the caps setter to put behind the parser, or none; may throw CPipelineStepError.
typedef std::function<gst::ref_gptr<GstElement>()> CapsSetterMaker;

// Each throws CPipelineStepError with the text of the step that failed, or CUnknownVideoCodec;
// what is built so far is released.
SBuiltPipeline BuildRtspVideoPipeline(handler_impl::VideoCodec codec, const SMediaLocation& where,
                                      const CapsSetterMaker& capsSetter);
SBuiltPipeline BuildHttpVideoPipeline(handler_impl::VideoCodec codec, const SMediaLocation& where,
                                      const CapsSetterMaker& capsSetter);

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
