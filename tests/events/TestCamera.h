// The test camera: the generic camera with parse operations that read a tiny line grammar, so
// that the simulated device's event routes can drive every handler. One report per line:
//   dc INPUT STATE                 dry-contact state (DCState) of that input
//   blur INDEX STATE
//   motion INDEX STATE [X Y W H]   face INDEX STATE [X Y W H]
//   grid INDEX W H BYTES           a metadata grid of W x H bytes, taken from BYTES
//   throw                          the parse operation throws
// A report counts for the handler whose index it names; the last one in the text wins.
#pragma once

#include <camera/tavixCamera.h>
#include <events/tavixEventHandler.h>

#include <string>

namespace eventtest {

using orvane::tavix_camera_base::v1_0::CTavixCamera;
namespace tu = orvane::tavix_utility::v1_0;
namespace gst = orvane::gst;

class CTestCamera : public CTavixCamera {
public:
    using CTavixCamera::CTavixCamera;

    bool ParseEventDc(tu::CTavixEventHandlerDc* handler, const std::string& body, tu::DCState& state) override;
    bool ParseEventBlur(tu::CTavixEventHandlerBlur* handler, const std::string& body,
                        orvane::device_handler::BlurDetectState& state) override;
    bool ParseEventFace(tu::CTavixEventHandlerFace* handler, const std::string& body,
                        orvane::device_handler::FaceDetectState& state, boost::optional<tu::Box>& box) override;
    bool ParseEventMotion(tu::CTavixEventHandlerMotion* handler, const std::string& body,
                          orvane::device_handler::MotionDetectState& state, boost::optional<tu::Box>& box) override;
    bool ParseMetaMotion(tu::CTavixMetaHandlerMotion* handler, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                         boost::shared_ptr<tu::CMatrix<unsigned char>>& matrix) override;
    bool ParseMetaFace(tu::CTavixMetaHandlerFace* handler, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                       boost::shared_ptr<tu::CMatrix<unsigned char>>& matrix) override;
};

} // namespace eventtest
