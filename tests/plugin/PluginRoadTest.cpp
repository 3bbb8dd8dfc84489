// The whole system as a recorder meets it: the built plug-in opened with dlopen, the demo host's
// road against the simulated Velmora device, and the object factory's edge cases. Each test
// loads and unloads the plug-in; the sanitizers check that nothing leaks or breaks across it.
#include "DemoRoad.h"

#include <support/CallbackProbe.h>
#include <support/ConfigDir.h>
#include <support/DevSim.h>
#include <support/FakeDeviceContext.h>
#include <support/FakeHandlerContext.h>
#include <support/GstTestEnv.h>
#include <support/LogCapture.h>
#include <support/PluginLoader.h>

#include <gtest/gtest.h>

#include <cctype>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::fakehost;
using orvane::hostsim::DemoRoad;
using orvane::hostsim::RoadOptions;
using orvane::hostsim::StepResult;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char kUser[] = "admin";
const char kPassword[] = "demo-7Qx2"; // the account of the sample scenario

bool HasRequest(const DevSim& device, const std::string& path, const std::string& query) {
    for (const DevSimLogEntry& entry : device.requests(path))
        if (entry.query == query && entry.status == 200)
            return true;
    return false;
}

TEST(PluginRoad, DemoRoadAgainstSimulatedDevice) {
    DevSim device(ReadFile(VELMORA_DEMO_SCENARIO));
    ConfigDir scratch;
    SyslogCapture syslog;
    RoadOptions options;
    options.pluginPath = PluginLoader::DefaultPath();
    options.configDir = VELMORA_SAMPLE_CONFIG;
    options.address = device.host();
    options.port = std::to_string(device.port("http"));
    options.user = kUser;
    options.password = kPassword;
    options.framePath = scratch.file("frame.jpg");
    options.eventWait = std::chrono::milliseconds(1500);
    options.minEvents = 2;

    DemoRoad road(options, {});
    const bool ok = road.run();
    for (const StepResult& step : road.steps())
        EXPECT_TRUE(step.ok) << step.name << ": " << step.detail;
    ASSERT_TRUE(ok) << "the device's log:\n" << device.logText();

    const auto& out = road.outcome();
    EXPECT_EQ(out.family, "Velmora");
    EXPECT_EQ(out.serial, "VM210-000042");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"UnitOemName", "Velmora"}, {"UnitModelName", "VM-210"},       {"UnitSerial", "VM210-000042"},
        {"UnitFirmwareVersion", "2.4.1"}, {"CameraCount", "1"},        {"InterfaceConnection", "ONLINE"},
        {"DryContactInputCount", "1"}};
    EXPECT_EQ(out.properties, expected);

    // The first frame, whole: a JPEG picture from its start to its end marker.
    const std::string frame = ReadFile(options.framePath);
    ASSERT_EQ(frame.size(), out.frameBytes);
    ASSERT_GT(frame.size(), 4u);
    EXPECT_EQ(frame.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(frame.substr(frame.size() - 2), "\xFF\xD9");
    EXPECT_GE(out.videoBuffers, options.videoBuffers);

    // The feed alternates closed and open every 500 ms: every change becomes one event, in turn.
    ASSERT_GE(out.events.size(), 2u);
    for (size_t i = 1; i < out.events.size(); ++i)
        EXPECT_NE(out.events[i], out.events[i - 1]) << "event " << i;
    EXPECT_EQ(out.events.front(), "dry-contact active");

    // The PTZ commands reached the device as the vendor protocol spells them, and the preset's
    // slot is stored for the input.
    EXPECT_TRUE(HasRequest(device, "/cgi-bin/vel/ptz.cgi", "action=absolute&camera=0&pan=30&tilt=-10&zoom=2"))
        << device.logText();
    EXPECT_TRUE(HasRequest(device, "/cgi-bin/vel/ptz.cgi",
                           "action=preset_set&camera=0&no=" + std::to_string(out.preset)))
        << device.logText();
    EXPECT_TRUE(road.device()->inputDb(INPUT_VIDEO, 0)->has("preset_valid_" + std::to_string(out.preset)));

    // The firmware resource was read from the device once (after the digest challenge).
    size_t answered = 0;
    for (const DevSimLogEntry& entry : device.requests("/cgi-bin/vel/resource.cgi"))
        answered += entry.status == 200 ? 1 : 0;
    EXPECT_EQ(answered, 1u);

    EXPECT_TRUE(out.callbackFaults.empty());
    EXPECT_TRUE(road.device()->noPasswordLogged());
    EXPECT_TRUE(road.device()->noPasswordIn(syslog.lines()));
}

// The files libxml2 is asked to open while it lives: an input reader that records each name
// and takes none, so libxml2's own file reader still reads them. The plug-in brings libxml2
// into the process, so it is reached there; make one only after the library has read a file
// (its own readers must be registered first, or they never are).
class XmlOpenRecorder {
public:
    XmlOpenRecorder() : m_library(dlopen("libxml2.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
        typedef int (*Register)(int (*)(const char*), void* (*)(const char*), int (*)(void*, char*, int),
                                int (*)(void*));
        auto add = m_library ? reinterpret_cast<Register>(dlsym(m_library, "xmlRegisterInputCallbacks")) : nullptr;
        m_pop = m_library ? reinterpret_cast<int (*)()>(dlsym(m_library, "xmlPopInputCallbacks")) : nullptr;
        m_active = add && m_pop && add(&Match, &Open, &Read, &Close) >= 0;
        std::lock_guard<std::mutex> lock(Mutex());
        Names().clear();
    }
    ~XmlOpenRecorder() {
        if (m_active)
            m_pop();
        if (m_library)
            dlclose(m_library);
    }
    bool active() const { return m_active; }
    // The names asked for that end in `file`.
    std::vector<std::string> opened(const std::string& file) const {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> found;
        for (const std::string& name : Names())
            if (name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0)
                found.push_back(name);
        return found;
    }

private:
    // libxml2 gives its readers no context: the record is the process's.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Names() {
        static std::vector<std::string> names;
        return names;
    }
    static int Match(const char* name) {
        std::lock_guard<std::mutex> lock(Mutex());
        Names().push_back(name ? name : "");
        return 0;
    }
    static void* Open(const char*) { return nullptr; }
    static int Read(void*, char*, int) { return -1; }
    static int Close(void*) { return -1; }

    void* m_library;
    int (*m_pop)() = nullptr;
    bool m_active = false;
};

// The factory's edge cases, through the loaded plug-in's handler.
TEST(PluginRoad, ControllerCreationCases) {
    GstTestEnv::Init();
    const std::string catalogue = ReadFile(std::string(VELMORA_SAMPLE_CONFIG) + "/tavix_model_list.xml");
    struct Row {
        const char* what;
        bool withCatalogue;
        const char* directorySuffix;
        const char* address;
        bool made;
        // The catalogue file the camera read, after the directory's path: formed exactly as
        // "%s/%s", so a trailing slash stays doubled.
        const char* catalogueRead;
    };
    const Row rows[] = {
        // Reachability is the camera's concern: the controller is made all the same.
        {"unreachable address", true, "", "192.0.2.1", true, "/tavix_model_list.xml"},
        {"directory with a trailing slash", true, "/", "127.0.0.1", true, "//tavix_model_list.xml"},
        {"no catalogue in the directory", false, "", "127.0.0.1", false, "/tavix_model_list.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigDir dir;
        if (row.withCatalogue)
            dir.write("tavix_model_list.xml", catalogue);
        else
            dir.write("eq_model_map.xml", "<EQModelMap/>");
        PluginLoader plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        IDeviceHandler* handler =
            plugin.createDeviceHandler()(new FakeHandlerContext(dir.path() + row.directorySuffix, nullptr), 1, 0);
        ASSERT_NE(handler, nullptr);
        auto device = std::make_shared<FakeDevice>();
        device->setCredentials(kUser, kPassword, "80", "0");
        FakeDeviceContext* context = device->newContext();
        LifeProbe life = context->lifeProbe();
        COptional<CError> error;
        IDeviceController* controller = nullptr;
        bool threw = false;
        {
            XmlOpenRecorder files;
            ASSERT_TRUE(files.active());
            try {
                controller = handler->createDeviceController(context, row.address, error);
            } catch (...) {
                threw = true;
            }
            EXPECT_EQ(files.opened("tavix_model_list.xml"),
                      std::vector<std::string>{dir.path() + row.catalogueRead});
        }
        EXPECT_EQ(controller != nullptr, row.made);
        // A controller that cannot be made is an answer, never an exception in the host.
        EXPECT_FALSE(threw);
        EXPECT_EQ(error.hasValue(), !row.made);
        if (error.hasValue()) {
            EXPECT_EQ(error->getCode(), RTN_INTERNAL_ERROR);
        }
        delete controller;
        delete handler;
        // The context went with the controller, or with the failed construction.
        EXPECT_TRUE(life.destroyed());
    }
}

// A model whose capability profile is missing or unreadable: the calls that make streams and
// PTZ controllers on the host's thread answer with an error and throw nothing into the host.
TEST(PluginRoad, UnreadableProfileIsAnswered) {
    GstTestEnv::Init();
    DevSim device(ReadFile(VELMORA_DEMO_SCENARIO));
    const std::string config = VELMORA_SAMPLE_CONFIG;
    struct Row {
        const char* what;
        const char* profile; // none: the file is missing
    } rows[] = {{"missing profile", nullptr}, {"malformed profile", "not a profile"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigDir dir;
        for (const char* name : {"tavix_model_list.xml", "eq_model_map.xml", "velmora_vb110.xml"})
            dir.write(name, ReadFile(config + "/" + name));
        if (row.profile)
            dir.write("velmora_vm210.xml", row.profile);
        PluginLoader plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        std::unique_ptr<IDeviceHandler> handler(
            plugin.createDeviceHandler()(new FakeHandlerContext(dir.path(), nullptr), 1, 0));
        ASSERT_TRUE(handler);
        auto fake = std::make_shared<FakeDevice>();
        fake->setCredentials(kUser, kPassword, std::to_string(device.port("http")).c_str(), "0");
        COptional<CError> error;
        std::unique_ptr<IDeviceController> controller(
            handler->createDeviceController(fake->newContext(), device.host().c_str(), error));
        ASSERT_TRUE(controller);
        try {
            IStreamController* stream = nullptr;
            CallbackProbe probe;
            controller->createEventStream(stream, 0, probe.make());
            EXPECT_EQ(probe.only(),
                      CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed"));
            EXPECT_EQ(stream, nullptr);
            COptional<CError> ptzError;
            EXPECT_EQ(controller->createPtzController(0, ptzError), nullptr);
            ASSERT_TRUE(ptzError.hasValue());
            EXPECT_EQ(*ptzError, CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Unable to communicate with the camera"));
        } catch (...) {
            ADD_FAILURE() << "an exception reached the host";
        }
        controller.reset();
        handler.reset();
        EXPECT_TRUE(fake->noPasswordLogged());
    }
}

TEST(PluginRoad, BuildDataExports) {
    PluginLoader plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const char* date = plugin.text("Handler_Build_Date");
    ASSERT_NE(date, nullptr);
    EXPECT_GT(std::strlen(date), 8u);
    for (const char* c = date; *c; ++c)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(*c))) << date;
    ASSERT_NE(plugin.text("Handler_Build_Id"), nullptr);
    EXPECT_STREQ(plugin.text("Handler_Build_Id"), "3.0.0");
    ASSERT_NE(plugin.createDeviceHandler(), nullptr);
    EXPECT_STREQ(plugin.getLibVersion()(), "3.0.0");
}

} // namespace
