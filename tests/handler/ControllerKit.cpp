#include "ControllerKit.h"

#include <gtest/gtest.h>

extern "C" orvane::device_handler::v1_0::IDeviceHandler* CreateDeviceHandler(
    orvane::device_handler::v1_0::IHandlerContext* context, int major, int minor);

namespace controllertest {

using namespace orvane::fakehost;

const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Camera version="2.0">
  <UnitProperties><UnitOemName><DefaultValue>Oem V</DefaultValue></UnitOemName></UnitProperties>
  <VpaProperties>
    <VpaBrightness><DefaultValue>50</DefaultValue><ValidValues type="range">0,100</ValidValues></VpaBrightness>
    <VpaContrast/>
    <VpaHue><DefaultValue>7</DefaultValue></VpaHue>
  </VpaProperties>
</Camera>
)";

namespace {

const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <Family name="Fam">
    <QueryFamily><BaseURL>cgi-bin/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <QuerySerialNum><BaseURL>cgi-bin/serial.cgi</BaseURL><Search>serial=</Search></QuerySerialNum>
    <OEM short_name="OV" full_name="Oem V">
      <Model name="VX-100" type="camera" profile="vx100.xml"/>
      <Model name="EN-4" type="encoder" profile="vx100.xml"/>
    </OEM>
  </Family>
</ModelList>
)";

} // namespace

ControllerKit::ControllerKit() : dir({{"tavix_model_list.xml", kCatalogue}, {"vx100.xml", kProfile}}) {
    handler.reset(CreateDeviceHandler(new FakeHandlerContext(dir.path(), nullptr), 1, 0));
    device->setFamily("Fam");
    makers->camera = [this](boost::shared_ptr<IDeviceContext>& context, const char* address,
                            boost::shared_ptr<orvane::tavix_utility::v1_0::CTavixModelList>& catalogue,
                            const char* directory) -> CTavixCamera* {
        auto* camera = new TestCamera(context, address, catalogue, directory);
        if (setUpCamera)
            setUpCamera(*camera);
        m_camera = camera;
        return camera;
    };
}

ControllerKit::~ControllerKit() = default;

std::string ControllerKit::scenario(const std::string& model) {
    return "user admin secret\nauth digest\nroute /cgi-bin/model.cgi\n  body model=" + model +
           "\\r\\n\nend\nroute /cgi-bin/serial.cgi\n  body serial=S-42\\r\\n\nend\n";
}

IDeviceController* ControllerKit::controller(unsigned short port) {
    device->setCredentials("admin", "secret", std::to_string(port).c_str(), "0");
    COptional<CError> error;
    IDeviceController* made = handler->createDeviceController(device->newContext(), "127.0.0.1", error);
    EXPECT_TRUE(made);
    EXPECT_FALSE(error.hasValue());
    return made;
}

CError Await(const std::function<CAsyncOp(const CCallback&)>& operation) {
    CallbackProbe probe;
    operation(probe.make());
    EXPECT_TRUE(probe.waitFor(1, std::chrono::seconds(15)));
    return probe.only();
}

namespace {
CVector<CParameter> Params(std::initializer_list<std::pair<const char*, const char*>> params) {
    CVector<CParameter> list;
    for (const auto& p : params)
        list.push_back(CParameter(p.first, p.second));
    return list;
}
} // namespace

CProperty Prop(const char* name, std::initializer_list<std::pair<const char*, const char*>> params) {
    return CProperty(name, Params(params));
}

CValueProperty Write(const char* name, const char* value,
                     std::initializer_list<std::pair<const char*, const char*>> params) {
    return CValueProperty(CProperty(name, Params(params)), CVector<CString>{CString(value)});
}

} // namespace controllertest
