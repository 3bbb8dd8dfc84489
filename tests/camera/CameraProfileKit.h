// A camera over the stand-in host: a configuration directory holding a catalogue of one family
// ("Fam": model query "model=" on /cgi-bin/model.cgi, serial query "serial=" on
// /cgi-bin/serial.cgi) and the profiles a test gives, and a fake device with credentials.
//   CameraProfileKit kit({{"vx100.xml", kProfile}});
//   kit.device->setCredentials("admin", "secret", port, "0");
//   auto camera = kit.camera("127.0.0.1");
//   ASSERT_TRUE(camera->initialize());
#pragma once

#include <camera/tavixCamera.h>
#include <support/ConfigDir.h>
#include <support/FakeDeviceContext.h>

#include <boost/shared_ptr.hpp>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace cameratest {

using orvane::tavix_camera_base::v1_0::CTavixCamera;

// Models of the catalogue: "VX-100" (camera, vx100.xml), "EN-4" (encoder, vx100.xml); with
// withGeneric also "--Generic" (generic.xml).
std::string Catalogue(bool withGeneric);

// A version 2.0 profile root around the given elements.
std::string Profile(const std::string& body, const std::string& version = "2.0");

// A loopback port that nothing listens on.
unsigned short ClosedPort();

struct CameraProfileKit {
    explicit CameraProfileKit(std::initializer_list<std::pair<std::string, std::string>> profiles,
                              bool withGeneric = false);

    // Credentials admin/secret on that port, family "Fam".
    void credentials(unsigned short port);

    template <class Camera = CTavixCamera>
    boost::shared_ptr<Camera> camera(const std::string& address = "127.0.0.1") {
        return boost::shared_ptr<Camera>(new Camera(context(), address.c_str(), models, dir.path().c_str()));
    }
    // A device context over the fake device, owned by the camera it is given to.
    boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext> context();
    // A camera whose profile is loaded from the file directly, without asking a device.
    boost::shared_ptr<CTavixCamera> loadedCamera(const std::string& profile);

    orvane::fakehost::ConfigDir dir;
    std::shared_ptr<orvane::fakehost::FakeDevice> device = std::make_shared<orvane::fakehost::FakeDevice>();
    boost::shared_ptr<orvane::tavix_utility::v1_0::CTavixModelList> models;
};

// Scenario of a device that answers the catalogue's model and serial queries.
std::string IdentityScenario(const std::string& auth, const std::string& model = "VX-100",
                             const std::string& serial = "S-42");

} // namespace cameratest
