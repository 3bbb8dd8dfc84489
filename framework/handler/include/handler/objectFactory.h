// The four object factory functions. The framework calls them and does not define them: the
// plug-in loaded with the framework supplies the concrete handler, controller, camera and PTZ
// controller classes.
#pragma once

#include <dhinterface/DeviceHandler.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {
class CTavixModelList;
}
} // namespace tavix_utility
namespace tavix_camera_base {
namespace v1_0 {
class CTavixCamera;
}
} // namespace tavix_camera_base

namespace tavix_obj_factory {
namespace v1_0 {

class CObjectFactory {
public:
    static device_handler::v1_0::IDeviceHandler* createHandlerObject(device_handler::v1_0::IHandlerContext* context);

    static device_handler::v1_0::IDeviceController* createControllerObject(
        device_handler::v1_0::IDeviceContext* context, const char* address, const char* configDirectory,
        boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& catalogue);

    static tavix_camera_base::v1_0::CTavixCamera* createCameraObject(
        boost::shared_ptr<device_handler::v1_0::IDeviceContext>& context, const char* address,
        boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& catalogue, const char* configDirectory);

    static device_handler::v1_0::IPtzController* createPtzControllerObject(
        boost::shared_ptr<device_handler::v1_0::IDeviceContext>& context, int input, const char* address,
        boost::shared_ptr<tavix_camera_base::v1_0::CTavixCamera>& camera, unsigned int patternCount);
};

} // namespace v1_0
} // namespace tavix_obj_factory
} // namespace orvane
