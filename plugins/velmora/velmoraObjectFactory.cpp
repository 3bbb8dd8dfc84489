// The object factory the framework calls: the Velmora handler and camera over the framework's
// generic device and PTZ controllers. Each function hands its arguments on unchanged; an
// exception of a constructor reaches the caller, and `new` frees the allocation on the way.
#include <handler/objectFactory.h>
#include <handler/ptzController.h>
#include <handler/tavixController.h>
#include <velmora/velmoraCamera.h>
#include <velmora/velmoraHandler.h>

namespace orvane {
namespace tavix_obj_factory {
namespace v1_0 {

using namespace device_handler::v1_0;
using tavix_camera_base::v1_0::CTavixCamera;
using tavix_utility::v1_0::CTavixModelList;

IDeviceHandler* CObjectFactory::createHandlerObject(IHandlerContext* context) {
    return new velmora_handler::CVelmoraHandler(context);
}

IDeviceController* CObjectFactory::createControllerObject(IDeviceContext* context, const char* address,
                                                          const char* configDirectory,
                                                          boost::shared_ptr<CTavixModelList>& catalogue) {
    return new tavix_controller::v1_0::CTavixController(context, address, configDirectory, catalogue);
}

CTavixCamera* CObjectFactory::createCameraObject(boost::shared_ptr<IDeviceContext>& context, const char* address,
                                                 boost::shared_ptr<CTavixModelList>& catalogue,
                                                 const char* configDirectory) {
    return new velmora_camera::CVelmoraCamera(context, address, catalogue, configDirectory);
}

IPtzController* CObjectFactory::createPtzControllerObject(boost::shared_ptr<IDeviceContext>& context, int input,
                                                          const char* address,
                                                          boost::shared_ptr<CTavixCamera>& camera,
                                                          unsigned int patternCount) {
    return new tavix_ptz_controller::v1_0::CPtzController(context, input, address, camera, patternCount);
}

} // namespace v1_0
} // namespace tavix_obj_factory
} // namespace orvane
