#include "CameraProfileKit.h"

#include <gtest/gtest.h>

namespace cameratest {

std::string Profile(const std::string& body, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Camera version=\"" + version + "\">\n" + body +
           "\n</Camera>\n";
}

CameraProfileKit::CameraProfileKit(std::initializer_list<std::pair<std::string, std::string>> profiles,
                                   bool withGeneric) {
    dir.write("tavix_model_list.xml", orvane::fakehost::FamilyCatalogue(withGeneric));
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
    EXPECT_TRUE(loaded->initialize()) << "the profile did not load";
    return loaded;
}

} // namespace cameratest
