// The object factory of the handler tests, standing in for the plug-in's: plain framework
// objects (no PTZ controller: that maker answers none), unless a test installs its own maker
// for one of the four functions.
#pragma once

#include <handler/objectFactory.h>

#include <functional>

namespace orvane {
namespace testfactory {

struct Makers {
    std::function<device_handler::v1_0::IDeviceHandler*(device_handler::v1_0::IHandlerContext*)> handler;
    std::function<device_handler::v1_0::IDeviceController*(device_handler::v1_0::IDeviceContext*, const char*,
                                                           const char*,
                                                           boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>&)>
        controller;
    std::function<tavix_camera_base::v1_0::CTavixCamera*(boost::shared_ptr<device_handler::v1_0::IDeviceContext>&,
                                                         const char*,
                                                         boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>&,
                                                         const char*)>
        camera;
    std::function<device_handler::v1_0::IPtzController*(boost::shared_ptr<device_handler::v1_0::IDeviceContext>&,
                                                         int, const char*,
                                                         boost::shared_ptr<tavix_camera_base::v1_0::CTavixCamera>&,
                                                         unsigned int)>
        ptz;
};

// The makers in use; an empty one means the plain object. Tests restore what they change
// (ScopedMakers does).
Makers& CurrentMakers();

class ScopedMakers {
public:
    ScopedMakers() : m_saved(CurrentMakers()) {}
    ~ScopedMakers() { CurrentMakers() = m_saved; }
    Makers& operator*() { return CurrentMakers(); }
    Makers* operator->() { return &CurrentMakers(); }

private:
    Makers m_saved;
};

} // namespace testfactory
} // namespace orvane
