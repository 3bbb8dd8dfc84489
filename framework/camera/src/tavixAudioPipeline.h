// The audio pipelines of a camera stream: "audio-pipeline" holding "srcbin", over RTSP (source,
// time events, depayloader, parser) or multipart HTTP (source, time events, demultiplexer,
// parser).
#pragma once

#include "tavixMediaSource.h"

#include <halden/hdnStreamId.h>

#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

// The stored bit rate (kilobits per second; the leading number of the text, 0 without one) in
// bits per second, clamped to what the parsers take.
int AudioBitRate(const std::string& kilobits);

// Each throws the CError of the step that failed; what is built so far is released.
SBuiltPipeline BuildRtspAudioPipeline(handler_impl::AudioCodec codec, const SMediaLocation& where,
                                      const std::string& bitRate);
SBuiltPipeline BuildHttpAudioPipeline(handler_impl::AudioCodec codec, const SMediaLocation& where,
                                      const std::string& bitRate);

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
