// Identification of the device, loading of its profile, and the retry thread.
#include "CameraProfileKit.h"

#include <support/DevSim.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cameratest;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::DevSim;
using orvane::fakehost::SyslogCapture;
using orvane::tavix_camera_base::v1_0::STavixUrl;

namespace {

const std::string kProfile = Profile("<UnitProperties><UnitOemName><DefaultValue>Oem V</DefaultValue></UnitOemName></UnitProperties>");

// Polls initialize() until it answers true; the time it took, or none after the limit.
bool WaitInitialized(CTavixCamera& camera, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (camera.initialize())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The key is the text in front of the wanted value: "model=" on the body "model=VX-100" gives
// "VX-100". The base has no leading slash, though the device's routes do.
STavixUrl Query(const std::string& base, const std::string& key) {
    STavixUrl url;
    url.base = base;
    url.searchKeys.push_back(key);
    return url;
}

} // namespace

// Each scheme gets its own device, kit and camera, so neither a learned authentication method nor
// a stored model or serial can carry over and make a later round pass.
TEST(CameraInit, IdentifiesTheDeviceWithEachAuthenticationScheme) {
    for (const char* auth : {"digest", "basic", "both"}) {
        SCOPED_TRACE(auth);
        SyslogCapture syslogLines;
        DevSim dev(IdentityScenario(auth));
        CameraProfileKit kit({{"vx100.xml", kProfile}});
        kit.credentials(dev.port("http"));
        auto camera = kit.camera();

        ASSERT_TRUE(camera->initialize());
        EXPECT_EQ(kit.device->deviceDb()->value("dhDevice_model"), "VX-100");
        EXPECT_EQ(kit.device->deviceDb()->value("dhDevice_serial"), "S-42");
        // VX-100 is itself in the catalogue, so no equivalent model is recorded, and its type
        // "camera" gives device class 0; an encoder gives 1.
        EXPECT_EQ(camera->GetEqModel(), "");
        EXPECT_EQ(camera->GetDeviceClass(), 0);
        CString model;
        EXPECT_FALSE(camera->GetUnitModelName(model));
        EXPECT_EQ(model.str(), "VX-100");
        EXPECT_TRUE(dev.requests("/cgi-bin/model.cgi").back().authorized);
        EXPECT_TRUE(kit.device->noPasswordLogged());
        EXPECT_TRUE(syslogLines.lines().lacks("secret"));
    }
}

// Basic is sent up front once learned; a failed query forgets it and offers any method again.
TEST(CameraInit, LearnsTheAcceptedMethodAndForgetsItOnFailure) {
    DevSim dev(IdentityScenario("basic"));
    CameraProfileKit kit({{"vx100.xml", kProfile}});
    kit.credentials(dev.port("http"));
    auto camera = kit.camera();
    std::string value;

    // False is success here. The device accepts basic alone and the camera has learned nothing
    // yet, so one query costs two requests: the first without credentials, the second with basic.
    ASSERT_FALSE(camera->GetCamSingleValue(Query("cgi-bin/model.cgi", "model="), value));
    EXPECT_EQ(value, "VX-100");
    ASSERT_EQ(dev.requests().size(), 2u) << dev.logText();
    EXPECT_EQ(dev.requests()[0].auth, "none");

    dev.reset();
    ASSERT_FALSE(camera->GetCamSingleValue(Query("cgi-bin/model.cgi", "model="), value));
    ASSERT_EQ(dev.requests().size(), 1u) << dev.logText();
    EXPECT_EQ(dev.requests()[0].auth, "basic");

    // The scenario has no route for absent.cgi, so this query fails and the camera drops the
    // learned basic method; the next query is back to two requests.
    EXPECT_TRUE(camera->GetCamSingleValue(Query("cgi-bin/absent.cgi", "model="), value));
    dev.reset();
    ASSERT_FALSE(camera->GetCamSingleValue(Query("cgi-bin/model.cgi", "model="), value));
    ASSERT_EQ(dev.requests().size(), 2u) << dev.logText();
    EXPECT_EQ(dev.requests()[0].auth, "none");
}

TEST(CameraInit, RetryThreadTurnsReadyWhenTheDeviceComesUp) {
    CameraProfileKit kit({{"vx100.xml", kProfile}});
    kit.credentials(ClosedPort());
    auto camera = kit.camera();
    // The first call makes its attempt on the caller's thread, the second starts the retry thread,
    // and the third shows that asking while that thread runs still answers false.
    EXPECT_FALSE(camera->initialize());
    EXPECT_FALSE(camera->initialize()) << "starts the retry thread";
    EXPECT_FALSE(camera->initialize());

    DevSim dev(IdentityScenario("digest"));
    // The port changes while the retry thread is running, so this passes only if an attempt takes
    // the credentials afresh instead of keeping those from the camera's creation.
    kit.credentials(dev.port("http"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitInitialized(*camera, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << "one pause and one attempt";
    EXPECT_EQ(kit.device->deviceDb()->value("dhDevice_serial"), "S-42");
}

// The profile is chosen by the reported (here: stored) model, its equivalent, or the generic one.
TEST(CameraInit, ChoosesTheProfileOfTheModel) {
    struct Row {
        const char* what;
        const char* model;
        bool withGeneric;
        const char* version;
        bool initialized;
        const char* eqModel;
        int deviceClass;
    } rows[] = {
        {"listed model", "VX-100", false, "2.0", true, "", 0},
        {"listed encoder", "EN-4", false, "2.0", true, "", 1},
        {"equivalent model", "X-200", false, "2.0", true, "VX-100", 0},
        {"generic profile", "Z-1", true, "2.0", true, "Generic", 0},
        {"no profile at all", "Z-1", false, "2.0", false, "", 0},
        {"version 2.0.1", "VX-100", false, "2.0.1", true, "", 0},
        {"version 1.0", "VX-100", false, "1.0", false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // X-200 is not in the catalogue, so the map leads it to VX-100 and vx100.xml loads under
        // that equivalent name. Z-1 is in neither, so it needs the "--Generic" entry, reported as
        // "Generic". The row's version goes into vx100.xml alone; generic.xml stays at 2.0.
        CameraProfileKit kit({{"vx100.xml", Profile("<UnitProperties/>", row.version)},
                              {"generic.xml", Profile("<UnitProperties/>")},
                              {"eq_model_map.xml", "<EQModelMap><Model actual=\"X-200\" eq=\"VX-100\"/></EQModelMap>"}},
                             row.withGeneric);
        kit.device->deviceDb()->seedString("dhDevice_model", row.model);
        kit.credentials(ClosedPort());
        auto camera = kit.camera();
        EXPECT_EQ(camera->initialize(), row.initialized);
        EXPECT_EQ(camera->GetEqModel(), row.eqModel);
        EXPECT_EQ(camera->GetDeviceClass(), row.deviceClass);
        // Compares two booleans, so the message must appear in the row without a profile and be
        // missing in the others, the failing version 1.0 row included.
        EXPECT_EQ(kit.device->log().contains("model Z-1 not in model list; Generic undefined; "),
                  std::string(row.what) == "no profile at all");
    }
}

// The first attempt's exception reaches the caller; one on the retry thread is an attempt that
// failed, and the retries go on.
TEST(CameraInit, AnUnreadableProfileDoesNotEndTheRetries) {
    CameraProfileKit kit({});
    kit.credentials(ClosedPort());
    auto camera = kit.camera();
    // Uses up the first attempt without an exception: with no model stored and the port closed,
    // the missing vx100.xml is not reached. Later attempts then run on the retry thread.
    EXPECT_FALSE(camera->initialize()) << "no model known yet";

    kit.device->deviceDb()->seedString("dhDevice_model", "VX-100");
    EXPECT_FALSE(camera->initialize());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // attempts that throw
    kit.dir.write("vx100.xml", kProfile);
    EXPECT_TRUE(WaitInitialized(*camera, std::chrono::seconds(3)));

    // Here the model is known from the start, so the first attempt gets as far as the missing file
    // and throws. A throwing attempt does not hand over to the retry thread, so the second call
    // throws as well.
    CameraProfileKit first({});
    first.device->deviceDb()->seedString("dhDevice_model", "VX-100");
    first.credentials(ClosedPort());
    auto direct = first.camera();
    EXPECT_ANY_THROW(direct->initialize());
    EXPECT_ANY_THROW(direct->initialize()) << "still the first attempt, on the caller's thread";
}

namespace {

// A vendor camera whose own hook runs on the retry thread and reads its own member.
class VendorCamera : public CTavixCamera {
public:
    using CTavixCamera::CTavixCamera;
    // Has to stop the thread here and not leave it to the base destructor: by then marks is
    // destroyed and virtual calls no longer reach this class, while the thread could still be
    // inside CustomInitialize().
    ~VendorCamera() override { StopInitializeThread(); }

    bool CustomInitialize() override {
        ++customCalls;
        return !marks.empty() && customCalls >= readyAfter;
    }
    CError PreInitGetUnitModelName(std::string& model) override {
        ++modelQueries;
        return CTavixCamera::PreInitGetUnitModelName(model);
    }

    std::vector<int> marks{1, 2, 3};
    // Atomic because the retry thread counts while the test thread may read; readyAfter is a plain
    // int, so it has to be set before that thread starts.
    std::atomic<int> customCalls{0};
    std::atomic<int> modelQueries{0};
    int readyAfter = 3;
};

} // namespace

TEST(CameraInit, RetriesOnlyTheCustomStepOnceTheProfileIsLoaded) {
    CameraProfileKit kit({{"vx100.xml", kProfile}});
    kit.device->deviceDb()->seedString("dhDevice_model", "VX-100");
    kit.credentials(ClosedPort());
    auto camera = kit.camera<VendorCamera>();
    EXPECT_FALSE(camera->initialize());
    EXPECT_FALSE(camera->initialize());
    EXPECT_TRUE(WaitInitialized(*camera, std::chrono::seconds(5)));
    // With readyAfter at 3 the third call is the first to answer true, and no further one follows.
    // The model query stays at one because the first attempt already loaded the profile.
    EXPECT_EQ(camera->customCalls, 3);
    EXPECT_EQ(camera->modelQueries, 1);
}

TEST(CameraInit, DestructionStopsTheRetryThreadPromptly) {
    CameraProfileKit kit({{"vx100.xml", kProfile}});
    kit.device->deviceDb()->seedString("dhDevice_model", "VX-100");
    kit.credentials(ClosedPort());
    auto camera = kit.camera<VendorCamera>();
    camera->readyAfter = 1000000;
    EXPECT_FALSE(camera->initialize());
    EXPECT_FALSE(camera->initialize());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto start = std::chrono::steady_clock::now();
    // Drops the sole reference, so the destructor and its StopInitializeThread() run inside the
    // timed span.
    camera.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}
