/*
 * Defines the four object-creating functions of CObjectFactory with a switch in front. A function
 * looks in one program-wide Makers set and, if its maker is installed, hands it the arguments
 * unchanged; otherwise it constructs the tavix class itself. The set is read again at each
 * creation, so a maker installed through ScopedMakers counts from the next call until that scope
 * ends.
 */
#include "TestObjectFactory.h"

#include <camera/tavixCamera.h>
#include <handler/ptzController.h>
#include <handler/tavixController.h>
#include <handler/tavixHandler.h>

namespace orvane {
namespace testfactory {

// The set is built at the first call with all four functions empty. Callers get a reference, so
// what a test assigns is what the factory reads; no lock guards such changes.
Makers& CurrentMakers() {
    static Makers makers;
    return makers;
}

} // namespace testfactory

namespace tavix_obj_factory {
namespace v1_0 {

using namespace device_handler::v1_0;
using testfactory::CurrentMakers;

IDeviceHandler* CObjectFactory::createHandlerObject(IHandlerContext* context) {
    // A null answer from a maker is passed on as it is, without falling back to the plain object.
    if (CurrentMakers().handler)
        return CurrentMakers().handler(context);
    return new tavix_handler::v1_0::CTavixHandler(context);
}

IDeviceController* CObjectFactory::createControllerObject(IDeviceContext* context, const char* address,
                                                          const char* configDirectory,
                                                          boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& catalogue) {
    if (CurrentMakers().controller)
        return CurrentMakers().controller(context, address, configDirectory, catalogue);
    return new tavix_controller::v1_0::CTavixController(context, address, configDirectory, catalogue);
}

tavix_camera_base::v1_0::CTavixCamera* CObjectFactory::createCameraObject(
    boost::shared_ptr<IDeviceContext>& context, const char* address,
    boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& catalogue, const char* configDirectory) {
    // The catalogue comes before the configuration directory here, the reverse of
    // createControllerObject.
    if (CurrentMakers().camera)
        return CurrentMakers().camera(context, address, catalogue, configDirectory);
    return new tavix_camera_base::v1_0::CTavixCamera(context, address, catalogue, configDirectory);
}

IPtzController* CObjectFactory::createPtzControllerObject(boost::shared_ptr<IDeviceContext>& context, int input,
                                                          const char* address,
                                                          boost::shared_ptr<tavix_camera_base::v1_0::CTavixCamera>& camera,
                                                          unsigned int patternCount) {
    if (CurrentMakers().ptz)
        return CurrentMakers().ptz(context, input, address, camera, patternCount);
    return new tavix_ptz_controller::v1_0::CPtzController(context, input, address, camera, patternCount);
}

} // namespace v1_0
} // namespace tavix_obj_factory
} // namespace orvane
