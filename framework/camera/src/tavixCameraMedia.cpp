// Video and audio stream creation, their pipelines and the source registries.
#include "camera/tavixCamera.h"

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::ORIGIN_HANDLER;
using device_handler::RTN_NOT_SUPPORTED;

namespace {
CError NotBuilt() { return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not supported feature"); }
} // namespace

gst::ref_gptr<GstElement> CTavixCamera::GetVideoCapsSetter(const SVideoStreamId&) { return gst::ref_gptr<GstElement>(); }

CError CTavixCamera::CreateHTTPVideoStreamPipeline(IStreamController*&, const boost::optional<SVideoStreamId>&,
                                                   const std::string&) {
    return NotBuilt();
}

CError CTavixCamera::CreateRTSPVideoStreamPipeline(IStreamController*&, const boost::optional<SVideoStreamId>&,
                                                   const std::string&) {
    return NotBuilt();
}

CError CTavixCamera::CreateVideoStreamPipeline(IStreamController*&, const boost::optional<SVideoStreamId>&,
                                               const std::string&) {
    return NotBuilt();
}

CError CTavixCamera::CreateVideoStream(IStreamController*&, const CString&) { return NotBuilt(); }

void CTavixCamera::InvalidateVideoStream(SVideoStreamId) {}

void CTavixCamera::CleanInvalidVideoStream(SVideoStreamId) {}

bool CTavixCamera::IsActiveVideoStream(SVideoStreamId) { return false; }

void CTavixCamera::InvalidateAudioStream(SAudioStreamId) {}

CError CTavixCamera::CreateRTSPAudioStreamPipeline(IStreamController*&, const boost::optional<SAudioStreamId>&,
                                                   const std::string&, const STavixAudValsInDb&) {
    return NotBuilt();
}

CError CTavixCamera::CreateHTTPAudioStreamPipeline(IStreamController*&, const boost::optional<SAudioStreamId>&,
                                                   const std::string&, const STavixAudValsInDb&) {
    return NotBuilt();
}

CError CTavixCamera::CreateAudioStreamPipeline(IStreamController*&, const boost::optional<SAudioStreamId>&,
                                               const std::string&, const STavixAudValsInDb&) {
    return NotBuilt();
}

CError CTavixCamera::CreateAudioStream(IStreamController*&, const CString&) { return NotBuilt(); }

CError CTavixCamera::GetVideoStreamUrl(const STavixVideoStreamConfig&, int, VideoCodec, const CNvrResourceId&,
                                       const CCameraProfileId&, std::string&) {
    return NotBuilt();
}

CError CTavixCamera::GetAudioStreamUrl(STavixAudValsInDb&, SAudioStreamId, std::string&) { return NotBuilt(); }

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
