/*
 * Builds the surroundings a camera under test needs: a directory with a model catalogue and
 * profiles, a model list read from it, and a fake device whose credentials match those in the
 * simulated device's scenario. Tests either let the camera ask a simulated device for its
 * identity, or store the model beforehand and point it at a closed port, so that the outcome rests
 * on the files alone.
 */
#include "CameraProfileKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cameratest {

std::string Catalogue(bool withGeneric) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <Family name="Fam">
    <QueryFamily><BaseURL>cgi-bin/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <QuerySerialNum><BaseURL>cgi-bin/serial.cgi</BaseURL><Search>serial=</Search></QuerySerialNum>
    <OEM short_name="OV" full_name="Oem V">
      <Model name="VX-100" type="camera" profile="vx100.xml"/>
      <Model name="EN-4" type="encoder" profile="vx100.xml"/>
)") + (withGeneric ? "      <Model name=\"--Generic\" type=\"camera\" profile=\"generic.xml\"/>\n" : "") +
           R"(    </OEM>
  </Family>
</ModelList>
)";
}

std::string Profile(const std::string& body, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Camera version=\"" + version + "\">\n" + body +
           "\n</Camera>\n";
}

// Binding to port 0 lets the kernel pick a free port. The socket is closed without listen(), so a
// later connect to that port is refused.
unsigned short ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

CameraProfileKit::CameraProfileKit(std::initializer_list<std::pair<std::string, std::string>> profiles,
                                   bool withGeneric) {
    // The catalogue has to be on disk before the model list over this directory is initialized;
    // profiles may also be written later, as long as they precede the camera's initialize().
    dir.write("tavix_model_list.xml", Catalogue(withGeneric));
    for (const auto& profile : profiles)
        dir.write(profile.first, profile.second);
    models.reset(new orvane::tavix_utility::v1_0::CTavixModelList(dir.path()));
    models->initialize();
    device->setFamily("Fam");
}

void CameraProfileKit::credentials(unsigned short port) {
    device->setCredentials("admin", "secret", std::to_string(port).c_str(), "0");
}

boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext> CameraProfileKit::context() {
    return boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext>(device->newContext());
}

boost::shared_ptr<CTavixCamera> CameraProfileKit::loadedCamera(const std::string& profile) {
    dir.write("vx100.xml", profile);
    device->deviceDb()->seedString("dhDevice_model", "VX-100");
    credentials(ClosedPort());
    boost::shared_ptr<CTavixCamera> loaded = camera();
    // EXPECT and not ASSERT, because ASSERT needs a function returning void; after a failed load
    // the caller still gets the camera, without its profile.
    EXPECT_TRUE(loaded->initialize()) << "the profile did not load";
    return loaded;
}

std::string IdentityScenario(const std::string& auth, const std::string& model, const std::string& serial) {
    return "user admin secret\nauth " + auth + "\nroute /cgi-bin/model.cgi\n  body model=" + model +
           "\\r\\n\nend\nroute /cgi-bin/serial.cgi\n  body serial=" + serial + "\\r\\n\nend\n";
}

} // namespace cameratest
