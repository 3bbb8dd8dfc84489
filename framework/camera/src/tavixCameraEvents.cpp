// Event, multi-event and analytics streams of the camera and their registrations with the
// event service.
#include "camera/tavixCamera.h"

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::ORIGIN_HANDLER;
using device_handler::RTN_NOT_SUPPORTED;

namespace {
CError NotBuilt() { return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not supported feature"); }
} // namespace

CError CTavixCamera::GetEventStreamProperties(int, STavixEventDcProperties&) { return NotBuilt(); }

void CTavixCamera::InvalidateEventStream(int) {}

CError CTavixCamera::CreateEventStream(IStreamController*&, int) { return NotBuilt(); }

bool CTavixCamera::ParseEventDc(CTavixEventHandlerDc*, const std::string&, DCState&) { return false; }

bool CTavixCamera::ParseEventBlur(CTavixEventHandlerBlur*, const std::string&, BlurDetectState&) { return false; }

bool CTavixCamera::ParseEventFace(CTavixEventHandlerFace*, const std::string&, FaceDetectState&,
                                  boost::optional<Box>&) {
    return false;
}

bool CTavixCamera::ParseEventMotion(CTavixEventHandlerMotion*, const std::string&, MotionDetectState&,
                                    boost::optional<Box>&) {
    return false;
}

bool CTavixCamera::ParseMetaMotion(CTavixMetaHandlerMotion*, const std::string&, gst::ref_gptr<GstCaps>&,
                                   boost::shared_ptr<CMatrix<unsigned char>>&) {
    return false;
}

bool CTavixCamera::ParseMetaFace(CTavixMetaHandlerFace*, const std::string&, gst::ref_gptr<GstCaps>&,
                                 boost::shared_ptr<CMatrix<unsigned char>>&) {
    return false;
}

CError CTavixCamera::GetEventConnectionOptions(int, TavixEventType, STavixEventConnectionOption&) {
    return NotBuilt();
}

CError CTavixCamera::AddEventDc(const gst::weak_gptr<GstElement>&, int) { return NotBuilt(); }

CError CTavixCamera::RemoveEventDc(int) { return NotBuilt(); }

CError CTavixCamera::AddMultiEventType(const gst::weak_gptr<GstElement>&, int, const std::string&,
                                       boost::optional<int>) {
    return NotBuilt();
}

CError CTavixCamera::RemoveMultiEventType(int, const std::string&, boost::optional<int>) { return NotBuilt(); }

CError CTavixCamera::AddVideoAnalyticsStream(const gst::weak_gptr<GstElement>&, int, const std::string&) {
    return NotBuilt();
}

CError CTavixCamera::RemoveVideoAnalyticsStream(int, const std::string&) { return NotBuilt(); }

CError CTavixCamera::CreateMultiEventStream(IEventStreamController*&) { return NotBuilt(); }

CError CTavixCamera::GetAnalyticsStreamProperties(const std::string&, STavixAnalyticsProperties&) {
    return NotBuilt();
}

CError CTavixCamera::CreateVideoAnalyticsStream(IStreamController*&, const CString&) { return NotBuilt(); }

CError CTavixCamera::GetVideoAnalyticsStreamType(int, const CString&, CString&) { return NotBuilt(); }

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
