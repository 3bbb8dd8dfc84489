// The PTZ controller over a camera that records its PTZ calls and the input's slot database.
#include "ControllerKit.h"
#include "RecordingPtzCamera.h"

#include <handler/ptzController.h>

#include <support/CallbackProbe.h>
#include <support/FakeDeviceContext.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using controllertest::Await;
using orvane::fakehost::CallbackProbe;
using orvane::fakehost::ConfigStore;
using orvane::fakehost::FakeDevice;
using orvane::testcam::RecordingPtzCamera;
using orvane::tavix_ptz_controller::v1_0::CPtzController;
using Strings = std::vector<std::string>;
using Ms = std::chrono::milliseconds;

namespace {

// This is the first argument in the expected call texts, as in SetPtzFlipped(2), and it also
// selects the slot database that the tests seed and read.
const int kInput = 2;
// The device origin sets this answer apart from errors the controller makes itself with
// ORIGIN_HANDLER. A test that expects it shows that the camera's own result was passed on
// unchanged.
const CError kRefused(RTN_FAILURE, ORIGIN_DEVICE, "refused");
// Operations that are still queued or waiting when the controller is deleted must end with this
// answer, so that no callback is left unanswered.
const CError kDestroyed(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy");
const CError kNotSupported(RTN_NOT_SUPPORTED, ORIGIN_UNSPECIFIED, "Not supported feature");

// The controller is a parameter, not a capture, so a table row can be built once and run against
// whichever controller the fixture holds at that moment.
typedef std::function<CAsyncOp(IPtzController&, const CCallback&)> Operation;

// Fixture for a controller wired directly to a recording camera. Queries are answered on the
// calling thread, while moves, presets and patterns go through the controller's worker, so the
// tests wait for those answers before they read the camera's log. The slot database belongs to the
// device, which lets a test seed a slot before an operation and inspect it afterwards.
class PtzController : public ::testing::Test {
protected:
    // The deletion test calls this again for each row to get a new camera with an empty log and a
    // new controller. The device is not replaced.
    void SetUp() override {
        context.reset(device->newContext());
        camera = boost::make_shared<RecordingPtzCamera>(context, "127.0.0.1");
        ptz.reset(new CPtzController(context, kInput, "127.0.0.1", camera, 4));
    }

    // Runs one operation and waits for its answer, which must be the only one.
    CError run(const Operation& op) {
        // ptz is dereferenced here, so this needs a live controller and cannot be used after
        // ptz.reset() or ptz.release().
        return controllertest::Await([&](const CCallback& cb) { return op(*ptz, cb); });
    }

    std::shared_ptr<ConfigStore> slots() { return device->inputDb(INPUT_VIDEO, kInput); }
    // An empty optional does not equal 0, so a test that expects 0 passes only if a zero is really
    // stored under the key.
    std::optional<char> slot(const std::string& key) { return slots()->scalar<char>(key); }

    // Members are destroyed in reverse order, so the controller goes first and its worker can no
    // longer use the camera, the context or the device when they are released.
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    CPtzController::ContextPtr context;
    boost::shared_ptr<RecordingPtzCamera> camera;
    std::unique_ptr<IPtzController> ptz;
};

} // namespace

// Each query must be answered before it returns, on the calling thread, and after asking the
// camera only about the one feature that matters.
TEST_F(PtzController, QueriesAnswerOnTheCallersThread) {
    struct Row {
        const char* what;
        PtzAxis axis;
        int movement;
        bool expected;
        // The exact feature checks the camera should see. An empty list means the controller
        // decides without asking the camera.
        Strings checks;
    };
    // Relative movement is on by default. Turning it off makes the relative row's false come from
    // the camera, as the recorded check confirms.
    camera->features.relative = false;
    // Movement values 1 and 2 both depend on absolute support, 4 on relative, 8 on continuous and
    // 16 on flip. The value 3 is 1 and 2 together; it matches no single movement, so the answer is
    // false with no check made.
    const std::vector<Row> rows = {
        {"absolute", PtzAxis(1), 1, true, {"IsAbsolutePtzSupported"}},
        {"coded absolute asks the same", PtzAxis(0), 2, true, {"IsAbsolutePtzSupported"}},
        {"relative", PtzAxis(2), 4, false, {"IsRelativePtzSupported"}},
        {"continuous", PtzAxis(0), 8, true, {"IsContinuousPtzSupported"}},
        {"flip", PtzAxis(0), 16, false, {"IsPtzFlipSupported"}},
        {"combined bits are no movement", PtzAxis(0), 3, false, {}},
        {"axis out of range asks nothing", PtzAxis(3), 4, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera->clear();
        CallbackProbe probe;
        // Starting from the opposite of the expected value makes a query that forgets to write its
        // result fail. For a row expecting true, the variable starts as false.
        bool supported = !row.expected;
        CAsyncOp op = ptz->queryMovement(row.axis, PtzMovement(row.movement), supported, probe.make());
        EXPECT_FALSE(op.isCancelable());
        // This has to be an assertion that stops the test, because the next lines read the first
        // recorded answer.
        ASSERT_EQ(probe.count(), 1u) << "answered before returning";
        EXPECT_EQ(probe.thread(0), std::this_thread::get_id());
        EXPECT_EQ(probe.only(), CError::Success());
        EXPECT_EQ(supported, row.expected);
        EXPECT_EQ(camera->checks(), row.checks);
    }
}

// The result is a sum of the single movement values: 3 is 1 + 2, absolute and coded absolute, and
// 12 is 4 + 8, relative and continuous. Either relative or continuous support alone is enough for
// the full 12, and absolute support takes precedence over both.
TEST_F(PtzController, AxisMovementIsThreeTwelveOrZero) {
    struct Row {
        const char* what;
        RecordingPtzCamera::Features features;
        PtzAxis axis;
        int expected;
    };
    // Each set starts with absolute, relative and continuous on, so the lines below only switch
    // off what a case must lack.
    RecordingPtzCamera::Features all, continuousOnly, relativeOnly, none;
    continuousOnly.absolute = continuousOnly.relative = false;
    relativeOnly.absolute = relativeOnly.continuous = false;
    none.absolute = none.relative = none.continuous = false;
    const std::vector<Row> rows = {
        {"absolute wins over the others", all, PtzAxis(0), 3},
        {"continuous only", continuousOnly, PtzAxis(1), 12},
        {"relative only", relativeOnly, PtzAxis(2), 12},
        {"no movement at all writes 0", none, PtzAxis(0), 0},
        {"axis out of range", all, PtzAxis(5), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera->features = row.features;
        // No row expects 99, so the rows expecting 0 prove that the controller writes the zero and
        // does not just leave the variable alone.
        PtzMovement movement = PtzMovement(99);
        CallbackProbe probe;
        EXPECT_FALSE(ptz->queryAxisMovement(row.axis, movement, probe.make()).isCancelable());
        EXPECT_EQ(probe.only(), CError::Success());
        EXPECT_EQ(int(movement), row.expected);
    }
}

TEST_F(PtzController, FeaturesFlipAndMenusAnswerAtOnce) {
    // With patterns off, feature 1 must come back false while feature 0 stays true. The unknown
    // feature 2 is answered false and still counts as a successful query.
    camera->features.patterns = false;
    for (int feature : {0, 1, 2}) {
        // Features 0 and 1 start with the wrong value, so their results must have been written by
        // the query.
        bool supported = feature == 1;
        CallbackProbe probe;
        ptz->queryFeature(PtzFeature(feature), supported, probe.make());
        EXPECT_EQ(probe.only(), CError::Success());
        EXPECT_EQ(supported, feature == 0) << "feature " << feature;
    }

    // Flipping does reach the camera, unlike the menu calls, yet it is answered on the calling
    // thread. The camera's refusal is returned as it is.
    camera->setAnswer("SetPtzFlipped", kNotSupported);
    CallbackProbe flip;
    EXPECT_FALSE(ptz->moveToFlipped(flip.make()).isCancelable());
    EXPECT_EQ(flip.only(), kNotSupported);
    EXPECT_EQ(flip.thread(0), std::this_thread::get_id());
    EXPECT_EQ(camera->calls(), Strings{"SetPtzFlipped(2)"});

    // Member pointers let one loop call all seven menu methods and compare each with an error text
    // that names the method.
    typedef CAsyncOp (IPtzController::*Menu)(const CCallback&);
    const std::vector<std::pair<Menu, const char*>> menus = {
        {&IPtzController::EnterMenu, "\"EnterMenu\" is not supported"},
        {&IPtzController::ExitMenu, "\"ExitMenu\" is not supported"},
        {&IPtzController::MenuSelect, "\"MenuSelect\" is not supported"},
        {&IPtzController::MenuUp, "\"MenuUp\" is not supported"},
        {&IPtzController::MenuDown, "\"MenuDown\" is not supported"},
        {&IPtzController::MenuLeft, "\"MenuLeft\" is not supported"},
        {&IPtzController::MenuRight, "\"MenuRight\" is not supported"},
    };
    for (const auto& menu : menus) {
        CallbackProbe probe;
        // The inner parentheses are required, because a function call binds more tightly than the
        // .* operator.
        EXPECT_FALSE(((*ptz).*menu.first)(probe.make()).isCancelable());
        EXPECT_EQ(probe.only(), CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, menu.second));
    }
}

// The camera delivers positions as text. The coded form joins the five texts, while the other two
// reads turn them into integers.
TEST_F(PtzController, PositionsAreReadFromTheCamerasTexts) {
    camera->position[0] = "10";
    camera->position[1] = "-5";
    camera->position[2] = "1";
    camera->position[4] = "7";
    CString coded;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.getCodedPosition(coded, cb); }),
              CError::Success());
    // Index 3 was never set, so iris keeps its key with an empty value. The coded text has all
    // five keys whatever the camera leaves blank.
    EXPECT_EQ(coded.str(), "pan=10&tilt=-5&zoom=1&iris=&focus=7");

    int pan = 0, tilt = 0, zoom = 0;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.getPosition(pan, tilt, zoom, cb); }),
              CError::Success());
    EXPECT_EQ(std::vector<int>({pan, tilt, zoom}), std::vector<int>({10, -5, 1}));

    // Axis 3 is outside pan, tilt and zoom. Reading it succeeds and gives 0, replacing the 42 that
    // was there before.
    for (auto axisValue : std::vector<std::pair<int, int>>{{0, 10}, {1, -5}, {2, 1}, {3, 0}}) {
        int value = 42;
        EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) {
                      return p.getAxisPosition(PtzAxis(axisValue.first), value, cb);
                  }),
                  CError::Success());
        EXPECT_EQ(value, axisValue.second) << "axis " << axisValue.first;
    }

    // A failed read leaves every variable as the host passed it.
    camera->setAnswer("GetPtzPosition", kRefused);
    // The camera answers kRefused, but position reads replace it with this error. Moves, presets
    // and patterns hand back the camera's own error instead.
    const CError noDevice(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Could not access device");
    pan = tilt = zoom = 42;
    coded = CString("as before");
    int value = 42;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.getPosition(pan, tilt, zoom, cb); }),
              noDevice);
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.getCodedPosition(coded, cb); }),
              noDevice);
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.getAxisPosition(PtzAxis(0), value, cb); }),
              noDevice);
    EXPECT_EQ(std::vector<int>({pan, tilt, zoom, value}), std::vector<int>({42, 42, 42, 42}));
    EXPECT_EQ(coded.str(), "as before");
}

TEST_F(PtzController, MovesReachTheCameraWithTheirArguments) {
    struct Row {
        const char* what;
        Operation op;
        std::string call; // empty: the camera is not called
        CError expected;
    };
    // The distinct arguments 1 to 7 make any reordering visible. For moveBy, 4 and 5 do not reach
    // the camera, and 7 arrives ahead of 6. Axis moves pass their number as text, which is why it
    // is quoted in the log.
    const std::vector<Row> rows = {
        {"moveBy passes 1, 2, 3, 7, 6",
         [](IPtzController& p, const CCallback& cb) { return p.moveBy(1, 2, 3, 4, 5, 6, 7, cb); },
         "SetRelativePtz(2,1,2,3,7,6)", CError::Success()},
        {"moveTo", [](IPtzController& p, const CCallback& cb) { return p.moveTo(-1, 0, 9, cb); },
         "SetAbsolutePtz(2,-1,0,9)", CError::Success()},
        {"moveAt", [](IPtzController& p, const CCallback& cb) { return p.moveAt(4, -4, 0, cb); },
         "SetContinuousPtz(2,4,-4,0)", CError::Success()},
        {"moveFocusAt", [](IPtzController& p, const CCallback& cb) { return p.moveFocusAt(-3, cb); },
         "SetContinuousPtzFocus(2,-3)", CError::Success()},
        {"moveIrisAt", [](IPtzController& p, const CCallback& cb) { return p.moveIrisAt(5, cb); },
         "SetContinuousPtzIris(2,5)", CError::Success()},
        {"coded position passed as it came",
         [](IPtzController& p, const CCallback& cb) { return p.moveToCodedPosition(CString("pan=1&x= y"), cb); },
         "SetPtzPosition(2,\"pan=1&x= y\")", CError::Success()},
        {"pan axis", [](IPtzController& p, const CCallback& cb) { return p.moveAxisTo(PtzAxis(0), 17, cb); },
         "SetPtzPanPos(2,\"17\")", CError::Success()},
        {"tilt axis", [](IPtzController& p, const CCallback& cb) { return p.moveAxisTo(PtzAxis(1), 0, cb); },
         "SetPtzTiltPos(2,\"0\")", CError::Success()},
        {"zoom axis, negative",
         [](IPtzController& p, const CCallback& cb) { return p.moveAxisTo(PtzAxis(2), -5, cb); },
         "SetPtzZoomPos(2,\"-5\")", CError::Success()},
        {"axis out of range", [](IPtzController& p, const CCallback& cb) { return p.moveAxisTo(PtzAxis(3), 1, cb); },
         "", kNotSupported},
        {"refocus answers the camera's result", [](IPtzController& p, const CCallback& cb) { return p.LensRefocus(cb); },
         "SetLensRefocus(2)", kRefused},
    };
    camera->setAnswer("SetLensRefocus", kRefused);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera->clear();
        // run returns only once the answer has arrived, so the log is complete when the next line
        // reads it without further waiting.
        EXPECT_EQ(run(row.op), row.expected);
        EXPECT_EQ(camera->calls(), row.call.empty() ? Strings{} : Strings{row.call});
    }
}

TEST_F(PtzController, PresetsKeepTheInputsSlots) {
    // Slots 0 and 1 in use, count 4: the new preset is 2, stored in input 2's database.
    camera->presetCount = "4";
    // A preset slot holds 0 when it is free, 1 when it was added but has no position yet, and 2
    // when it can be selected. addPreset takes the lowest free number below the count.
    slots()->seedScalar<char>("preset_valid_0", 2);
    slots()->seedScalar<char>("preset_valid_1", 2);
    // A leftover name must not stick to a new preset, so adding to slot 2 has to blank it.
    slots()->seedString("preset_name_2", "old name");
    int preset = -1;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.addPreset(preset, cb); }), CError::Success());
    EXPECT_EQ(preset, 2);
    EXPECT_EQ(slot("preset_valid_2"), 2);
    EXPECT_EQ(slots()->value("preset_name_2"), "");
    EXPECT_EQ(camera->calls(), Strings({"GetPtzPresetCount(2)", "AddPtzPresetPos(2,2)"}));

    // The camera refuses the next position: the slot is free again, the host sees the number tried.
    camera->setAnswer("AddPtzPresetPos", kRefused);
    // The number tried is reported even though the add fails, so -1 must become 3 here.
    preset = -1;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.addPreset(preset, cb); }), kRefused);
    EXPECT_EQ(preset, 3);
    EXPECT_EQ(slot("preset_valid_3"), 0);

    // A slot at 1 counts as taken. With slots 0 to 2 at 2 and slot 3 at 1, all four places are
    // used and nothing is left to add.
    slots()->seedScalar<char>("preset_valid_3", 1);
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.addPreset(preset, cb); }),
              CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));

    // Slot 3 was added but never set: it cannot be selected, and the camera is not asked.
    camera->clear();
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.selectPreset(3, cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Preset is not set properly"));
    EXPECT_EQ(camera->calls(), Strings{"GetPtzPresetCount(2)"});
    // Setting the position moves the slot from 1 to 2, which is what makes the same selectPreset
    // succeed two lines further on.
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.setPreset(3, cb); }), CError::Success());
    EXPECT_EQ(slot("preset_valid_3"), 2);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.selectPreset(3, cb); }), CError::Success());

    // Cleared even when the camera then refuses; a second clear finds it gone.
    camera->setAnswer("ClearPtzPresetPos", kRefused);
    camera->clear();
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.clearPreset(3, cb); }), kRefused);
    EXPECT_EQ(slot("preset_valid_3"), 0);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.clearPreset(3, cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Index has already been deleted"));
    // The second clear reads the count and then stops at the empty slot, so the camera sees only
    // one ClearPtzPresetPos.
    EXPECT_EQ(camera->calls(),
              Strings({"GetPtzPresetCount(2)", "ClearPtzPresetPos(2,3)", "GetPtzPresetCount(2)"}));
}

// The range check comes before any slot lookup or camera action, and it is the same for the three
// preset and three pattern operations that take a number.
TEST_F(PtzController, NumbersOutsideTheCountAreRefused) {
    struct Row {
        const char* countText;
        int number;
        const char* expected; // preset text; the pattern text differs in its first word
    };
    // Valid numbers run from 0 to the count minus 1, while the text shows the count itself: with a
    // count of 8, number 8 is refused as outside [0 ~ 8]. Leading space, a plus sign and trailing
    // words are tolerated in the count, and text without a number counts as 0, which refuses even
    // number 0.
    const std::vector<Row> rows = {
        {"8", 8, "position 8 is out of range [0 ~ 8]"},
        {"8", -1, "position -1 is out of range [0 ~ 8]"},
        {" +8 presets", 8, "position 8 is out of range [0 ~ 8]"},
        {"abc", 0, "position 0 is out of range [0 ~ 0]"},
    };
    const std::vector<std::pair<const char*, std::function<CAsyncOp(IPtzController&, int, const CCallback&)>>> ops = {
        {"preset ", [](IPtzController& p, int n, const CCallback& cb) { return p.setPreset(n, cb); }},
        {"preset ", [](IPtzController& p, int n, const CCallback& cb) { return p.selectPreset(n, cb); }},
        {"preset ", [](IPtzController& p, int n, const CCallback& cb) { return p.clearPreset(n, cb); }},
        {"pattern ", [](IPtzController& p, int n, const CCallback& cb) { return p.selectPattern(n, cb); }},
        {"pattern ", [](IPtzController& p, int n, const CCallback& cb) { return p.beginPatternRecord(n, cb); }},
        {"pattern ", [](IPtzController& p, int n, const CCallback& cb) { return p.clearPattern(n, cb); }},
    };
    for (const Row& row : rows) {
        camera->presetCount = camera->patternCount = row.countText;
        for (size_t i = 0; i < ops.size(); ++i) {
            SCOPED_TRACE(std::string(row.countText) + ", operation " + std::to_string(i));
            camera->clear();
            EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return ops[i].second(p, row.number, cb); }),
                      CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, ops[i].first + std::string(row.expected)));
            EXPECT_EQ(camera->calls().size(), 1u) << "only the count is read";
        }
    }
    // The count is still "abc" from the last row, which means zero slots. No number was tried, so
    // preset keeps its -1, unlike an add that the camera refuses.
    int preset = -1;
    EXPECT_EQ(run([&](IPtzController& p, const CCallback& cb) { return p.addPreset(preset, cb); }),
              CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));
    EXPECT_EQ(preset, -1);

    // A failed count read is the answer.
    camera->setAnswer("GetPtzPatternCount", kRefused);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.endPatternRecord(cb); }), kRefused);
}

// A pattern slot uses only 0 and 1, and it becomes 1 as soon as recording starts, not when it
// ends.
TEST_F(PtzController, PatternSlotsFollowRecordingAndClearing) {
    // Number 1 is within the default count of 4, so the refusal comes from the slot, which has
    // never been marked.
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.selectPattern(1, cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Pattern in not set properly"));
    slots()->seedString("pattern_name_1", "old name");
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.beginPatternRecord(1, cb); }),
              CError::Success());
    EXPECT_EQ(slot("pattern_valid_1"), 1);
    EXPECT_EQ(slots()->value("pattern_name_1"), "");

    // Cancelling keeps the slot, so the pattern can be selected.
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.cancelPatternRecord(cb); }),
              CError::Success());
    EXPECT_EQ(slot("pattern_valid_1"), 1);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.selectPattern(1, cb); }), CError::Success());

    // The order is the reverse of clearing a preset: the camera is asked first, and the slot is
    // freed only if it agrees. After a refusal the pattern stays selectable.
    camera->setAnswer("ClearPtzPatternRecord", kRefused);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.clearPattern(1, cb); }), kRefused);
    EXPECT_EQ(slot("pattern_valid_1"), 1);
    camera->setAnswer("ClearPtzPatternRecord", CError::Success());
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.clearPattern(1, cb); }), CError::Success());
    EXPECT_EQ(slot("pattern_valid_1"), 0);

    // The log was never cleared, so it covers all six operations. Each begins by reading the
    // count, and the first selectPattern goes no further because its slot was unset.
    EXPECT_EQ(camera->calls(),
              Strings({"GetPtzPatternCount(2)", "GetPtzPatternCount(2)", "StartPtzPatternRecord(2,1)",
                       "GetPtzPatternCount(2)", "CancelPtzPatternRecord(2,1)", "GetPtzPatternCount(2)",
                       "SelectPtzPattern(2,1)", "GetPtzPatternCount(2)", "ClearPtzPatternRecord(2,1)",
                       "GetPtzPatternCount(2)", "ClearPtzPatternRecord(2,1)"}));

    // An unreachable database.
    device->setInputDbMissing(INPUT_VIDEO, kInput, true);
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.selectPattern(1, cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "cannot access configuration DB proxy."));
    // The controller still exists at this point, so this shows that it gives back its database
    // proxies after each operation, including failed ones, and does not hold them until it is
    // deleted.
    EXPECT_EQ(slots()->proxiesAlive(), 0);
}

// The camera gets the stop no sooner than 3000 ms after it accepted the start.
TEST_F(PtzController, PatternRecordingLastsAtLeastThreeSeconds) {
    typedef std::chrono::steady_clock Clock;
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.beginPatternRecord(0, cb); }),
              CError::Success());
    // The camera stamps a call as it begins, so both times compared here are measured at the
    // camera and not at the host.
    const Clock::time_point started = camera->calledAt("StartPtzPatternRecord");
    // After this second the end request still has about 2000 ms to wait.
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.endPatternRecord(cb); }), CError::Success());
    const auto stoppedAfter = camera->calledAt("StopPtzPatternRecord") - started;
    EXPECT_GE(stoppedAfter, Ms(3000));
    // The upper bound shows that the wait is counted from the start of recording. Counting 3000 ms
    // from the end request would stop it at about 4000 ms.
    EXPECT_LT(stoppedAfter, Ms(3500));

    // Ending or cancelling needs an active recording, and the first end already closed it.
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.endPatternRecord(cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Invalid state of access"));
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.cancelPatternRecord(cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Invalid state of access"));

    // A recording older than 3000 ms stops at once; a refused stop still ends the recording.
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.beginPatternRecord(1, cb); }),
              CError::Success());
    std::this_thread::sleep_for(Ms(3100));
    camera->setAnswer("StopPtzPatternRecord", kRefused);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.endPatternRecord(cb); }), kRefused);
    EXPECT_LT(Clock::now() - asked, Ms(500));
    EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.endPatternRecord(cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Invalid state of access"));
}

// Deleting the controller is prompt even in the shortest-recording wait, and a recording it
// started and nobody ended is cancelled on the camera before the delete returns.
TEST_F(PtzController, DeletingDuringARecordingCancelsItOnTheCamera) {
    struct Row {
        const char* what;
        bool ending; // an endPatternRecord is waiting out the shortest recording
    } rows[] = {{"while the end waits", true}, {"with the recording under way", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The framework has already run SetUp once; this repeat ensures that a row starts with its
        // own camera log and a live controller, since the previous row deleted one.
        SetUp();
        EXPECT_EQ(run([](IPtzController& p, const CCallback& cb) { return p.beginPatternRecord(1, cb); }),
                  CError::Success());
        CallbackProbe ending, queued;
        if (row.ending)
            ptz->endPatternRecord(ending.make());
        // While an end is waiting, this move stays queued behind it. Otherwise the worker carries
        // it out straight away, even though a recording is active.
        ptz->moveTo(1, 2, 3, queued.make());
        std::this_thread::sleep_for(Ms(300)); // the worker is now in the wait, or idle
        const auto start = std::chrono::steady_clock::now();
        ptz.reset();
        // About 2700 ms of the shortest recording remain in the first row, so finishing within a
        // second means the deletion interrupts the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(1000));
        if (row.ending) {
            EXPECT_EQ(ending.only(), kDestroyed);
            EXPECT_EQ(queued.only(), kDestroyed);
            // The log is read right after the delete with no waiting, so the cancel must already
            // have been sent. The queued move is missing because it was answered without being
            // run, and the cancel goes out without another count read.
            EXPECT_EQ(camera->calls(), Strings({"GetPtzPatternCount(2)", "StartPtzPatternRecord(2,1)",
                                                "GetPtzPatternCount(2)", "CancelPtzPatternRecord(2,1)"}));
        } else {
            EXPECT_EQ(queued.only(), CError::Success());
            EXPECT_EQ(camera->calls(), Strings({"GetPtzPatternCount(2)", "StartPtzPatternRecord(2,1)",
                                                "SetAbsolutePtz(2,1,2,3)", "CancelPtzPatternRecord(2,1)"}));
        }
    }
}

TEST_F(PtzController, CancelledQueuedMoveNeverReachesTheCamera) {
    camera->holdNext("SetAbsolutePtz");
    CallbackProbe first, second, third;
    ptz->moveTo(1, 1, 1, first.make());
    // The worker must be inside the first move before anything else is queued. Otherwise it could
    // already have started the second one when cancel is called.
    ASSERT_TRUE(camera->waitEntered());
    CAsyncOp op = ptz->moveAt(5, 5, 5, second.make());
    // This last move marks the end of the queue: once it is answered, the worker has passed the
    // place of the cancelled one.
    ptz->moveIrisAt(1, third.make());
    ASSERT_TRUE(op.isCancelable());
    op.cancel();
    // The worker is still held inside the camera, so this answer must have been given by the
    // cancelling thread.
    EXPECT_EQ(second.count(), 1u) << "answered before cancel returns";
    camera->release();
    ASSERT_TRUE(third.waitFor(1));
    EXPECT_EQ(first.only(), CError::Success());
    EXPECT_EQ(second.only(), CError(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled from application"));
    EXPECT_EQ(third.only(), CError::Success());
    EXPECT_EQ(camera->calls(), Strings({"SetAbsolutePtz(2,1,1,1)", "SetContinuousPtzIris(2,1)"}));
}

// A host callback that throws, or that deletes the controller on the worker thread, gets one
// answer, and the worker neither hangs nor touches the deleted controller.
TEST_F(PtzController, CallbacksMayThrowOrDeleteTheController) {
    CallbackProbe thrower, after;
    CCallback record = thrower.make();
    // The answer is recorded before the throw. The next move then shows that the worker survived
    // the exception and that the callback was not called a second time.
    ptz->moveTo(1, 2, 3, CCallback([record](const CError& e) {
        record(e);
        throw std::runtime_error("host");
    }));
    ptz->moveAt(1, 2, 3, after.make());
    ASSERT_TRUE(after.waitFor(1));
    EXPECT_EQ(thrower.only(), CError::Success());
    EXPECT_EQ(after.only(), CError::Success());

    camera->holdNext("SetContinuousPtzIris");
    CallbackProbe deleting, queued;
    CCallback recordDelete = deleting.make();
    // Ownership leaves the fixture, because the callback below deletes the controller and ptz must
    // not delete it again.
    IPtzController* raw = ptz.release();
    // The delete comes first, so the recorded answer also proves that the destructor returned on
    // the worker thread and that the callback's captures were still usable afterwards.
    raw->moveIrisAt(1, CCallback([raw, recordDelete](const CError& e) {
        delete raw;
        recordDelete(e);
    }));
    // Holding the camera call keeps the controller alive until moveFocusAt has been queued.
    // Without it, raw could already be deleted on the next line.
    ASSERT_TRUE(camera->waitEntered());
    raw->moveFocusAt(1, queued.make());
    camera->release();
    ASSERT_TRUE(deleting.waitFor(1));
    ASSERT_TRUE(queued.waitFor(1));
    EXPECT_EQ(deleting.only(), CError::Success());
    EXPECT_EQ(deleting.thread(0), queued.thread(0)) << "both on the worker";
    EXPECT_EQ(queued.only(), kDestroyed);
    // The focus move was queued but not sent, so the iris move remains the camera's last call.
    EXPECT_EQ(camera->calls().back(), "SetContinuousPtzIris(2,1)");
}

// The host's way: a device controller's createPtzController hands out this controller over the
// controller's own camera and device context, and the camera outlives the device controller.
TEST(PtzControllerFromDevice, SteersTheDeviceControllersCamera) {
    controllertest::ControllerKit kit;
    // A plain pointer to the camera built by the hook below. It is read at the end, when the
    // device controller is gone and ptz is still alive.
    RecordingPtzCamera* camera = nullptr;
    kit.makers->camera = [&](boost::shared_ptr<IDeviceContext>& context, const char* address,
                             boost::shared_ptr<orvane::tavix_utility::v1_0::CTavixModelList>& catalogue,
                             const char* directory) {
        camera = new RecordingPtzCamera(context, address, catalogue, directory);
        return camera;
    };
    // With slot 0 taken, the first free preset is 1, which addPreset must return further down.
    kit.device->inputDb(INPUT_VIDEO, kInput)->seedScalar<char>("preset_valid_0", 2);
    std::unique_ptr<IDeviceController> controller(kit.controller(9));
    COptional<CError> error;
    std::unique_ptr<IPtzController> ptz(controller->createPtzController(kInput, error));
    ASSERT_TRUE(ptz);
    EXPECT_EQ(*error, CError::Success());
    // From here on only the PTZ controller is left, so the operations below fail if it relied on
    // the device controller to keep the camera or context alive.
    controller.reset();

    PtzMovement movement = PtzMovement(99);
    EXPECT_EQ(Await([&](const CCallback& cb) { return ptz->queryAxisMovement(PtzAxis(0), movement, cb); }),
              CError::Success());
    EXPECT_EQ(int(movement), 3);
    int preset = -1;
    EXPECT_EQ(Await([&](const CCallback& cb) { return ptz->addPreset(preset, cb); }), CError::Success());
    EXPECT_EQ(preset, 1);
    EXPECT_EQ(kit.device->inputDb(INPUT_VIDEO, kInput)->scalar<char>("preset_valid_1"), 2);
    EXPECT_EQ(Await([&](const CCallback& cb) { return ptz->moveBy(1, 2, 3, 4, 5, 6, 7, cb); }),
              CError::Success());
    // The log covers the camera's whole life, including a pattern count read before addPreset.
    // That operation adds the next two entries and moveBy the last.
    EXPECT_EQ(camera->calls(), Strings({"GetPtzPatternCount(2)", "GetPtzPresetCount(2)", "AddPtzPresetPos(2,1)",
                                        "SetRelativePtz(2,1,2,3,7,6)"}));
}
