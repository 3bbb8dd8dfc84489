// The controller's jobs and worker: the command bodies, deletion with work queued or from
// inside a callback, failures of a body or of the host's callback, and the checks of
// createPtzController.
#include "ControllerKit.h"

#include <support/DevSim.h>
#include <support/LogCapture.h>

#include <halden/hdnBaseInterfaces.h>
#include <handler/tavixController.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace controllertest;
using orvane::fakehost::CallbackProbe;
using orvane::fakehost::DevSim;
using orvane::fakehost::LifeProbe;
using Clock = std::chrono::steady_clock;

namespace {

// The answer for a job that was still queued when its controller was deleted. A job that is
// already running keeps its own answer instead.
const CError kDestroyed(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy");
// The answer of queryFeature and getSerialNum when the camera did not initialise. initializeDevice
// answers success in the same state and leaves the text to the log.
const CError kUnreachable(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "unable to communicate with camera");

// Holds the worker inside the camera's first initialisation attempt until released; later
// attempts (the camera's retry thread) answer at once.
struct Gate {
    // Both promises are one-shot: a second set_value would throw std::future_error. A Gate
    // therefore holds one attempt only, and each test makes its own.
    std::promise<void> entered, release;
    // Must stay declared after release, because members are initialised in declaration order and
    // this one takes its future from it.
    std::shared_future<void> released{release.get_future().share()};
    // Atomic because the worker and the camera's retry thread may both reach the hook.
    std::atomic<bool> used{false};
    // The returned function keeps a pointer to this Gate, so the Gate must outlive the controller
    // whose camera uses it. The result is what every attempt returns, held or not.
    std::function<bool()> hold(bool result) {
        return [this, result] {
            // exchange hands back the old value: the first caller sees false and goes on to block,
            // each later one sees true and returns at once. A separate load and store could let
            // two callers through to set_value.
            if (used.exchange(true))
                return result;
            // Signalled before the wait, so a test that has seen it knows the worker is busy and
            // that whatever it pushes next stays queued.
            entered.set_value();
            released.wait();
            return result;
        };
    }
};

} // namespace

TEST(ControllerCommands, BodiesAnswerFromTheCamera) {
    ControllerKit kit;
    DevSim dev(ControllerKit::scenario());
    kit.setUpCamera = [](TestCamera& camera) {
        // Returns 40 characters, more than the controller passes on, to exercise the cut checked
        // below.
        camera.unitSerial = [](CString& serial) {
            serial = CString(std::string(40, '9'));
            return CError::Success();
        };
    };
    std::unique_ptr<IDeviceController> c(kit.controller(dev.port("http")));

    struct Feature {
        // Kept as int so the table can hold the bare 7 beside the named values; it is cast at the
        // call.
        int func;
        bool supported;
    } features[] = {{CTL_VIDEO, true}, {CTL_REBOOT, false}, {7, false}};
    for (const Feature& f : features) {
        // Starts as the opposite of the expected result, so a job that never writes the
        // out-parameter fails. For CTL_VIDEO it begins false and has to become true.
        bool supported = !f.supported;
        EXPECT_EQ(Await([&](const CCallback& cb) { return c->queryFeature(static_cast<CtlFunc>(f.func), supported, cb); }),
                  CError::Success());
        // An unsupported feature is still a successful query: the verdict travels in the bool, not
        // in the error.
        EXPECT_EQ(supported, f.supported) << f.func;
    }

    COptional<CIdString<CSerial>> serial;
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->getSerialNum(serial, cb); }), CError::Success());
    ASSERT_TRUE(serial.hasValue());
    // Of the 40 nines from the hook 32 arrive: an overlong serial is shortened and the request
    // still succeeds.
    EXPECT_EQ(serial->getLength(), 32u);

    EXPECT_EQ(Await([&](const CCallback& cb) { return c->initializeInput(static_cast<InputClass>(3), 0, cb); }),
              CError(RTN_SUCCESS, ORIGIN_HANDLER, "InitializeInputAsync done"));
    CString log("untouched");
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->getLog(log, 10, cb); }),
              CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "GetLog is unsupported"));
    // The refusal leaves the caller's string as it was, neither cleared nor filled.
    EXPECT_EQ(log.str(), "untouched");
    for (bool hard : {false, true})
        EXPECT_EQ(Await([&](const CCallback& cb) { return c->rebootDevice(hard, cb); }),
                  CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "RebootDevice is unsupported"));

    IStreamController* stream = nullptr;
    CallbackProbe eventProbe;
    CAsyncOp op = c->createEventStream(stream, 0, eventProbe.make());
    // The probe is read straight after the call, without a wait, because this request is answered
    // before it returns. That leaves no pending job, so the returned handle cannot be cancelled.
    EXPECT_EQ(eventProbe.count(), 1u) << "answered on the caller's thread";
    EXPECT_FALSE(op.isCancelable());
}

TEST(ControllerCommands, UnreachableCameraAnswersWithoutAskingIt) {
    ControllerKit kit;
    kit.setUpCamera = [](TestCamera& camera) { camera.initializeEx = [] { return false; }; };
    std::unique_ptr<IDeviceController> c(kit.controller(1));
    // Starts true so that the check below proves the failed query wrote false.
    bool supported = true;
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->queryFeature(CTL_VIDEO, supported, cb); }), kUnreachable);
    EXPECT_FALSE(supported);
    COptional<CIdString<CSerial>> serial;
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->getSerialNum(serial, cb); }), kUnreachable);
    EXPECT_FALSE(serial.hasValue());
    // Preparing the device counts as done even though the camera never came up; the log line
    // checked below is the trace of the failure.
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->initializeDevice(cb); }), CError::Success());
    EXPECT_TRUE(kit.device->log().contains("QueryFeatureAsync: unable to communicate with camera"));
    EXPECT_TRUE(kit.device->log().contains("InitializeDeviceAsync: unable to communicate with camera"));
    IStreamController* stream = nullptr;
    // Stream creation reports the same dead camera differently: the origin is the device and the
    // text speaks of capability initialisation, so kUnreachable does not fit here.
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->createVideoStream(stream, "0/H264/0", cb); }),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed"));
}

// Deleting a controller: the running job completes and answers, every queued job is answered
// "destroyed" in order and never runs, and the device context goes.
TEST(ControllerLifecycle, DeletionAnswersQueuedJobsInOrder) {
    ControllerKit kit;
    Gate gate;
    // The held attempt fails once released, so the test needs no simulated device. The running
    // initializeDevice still answers success.
    kit.setUpCamera = [&](TestCamera& camera) { camera.initializeEx = gate.hold(false); };
    IDeviceController* c = kit.controller(1);

    CallbackProbe running, queued;
    std::vector<int> order;
    c->initializeDevice(running.make());
    // Without this wait the deletion could begin before the worker took the first job, which would
    // then be answered as destroyed too.
    gate.entered.get_future().wait();
    for (int i = 0; i < 3; ++i) {
        CCallback record = queued.make();
        // The three answers are equal, so the probe alone could not show their order. The wrapper
        // notes the job's index first and then passes the answer on. The vector has no lock and is
        // read only after deleted.get().
        c->rebootDevice(false, CCallback([&order, i, record](const CError& e) {
            order.push_back(i);
            record(e);
        }));
    }
    // The delete blocks until the running job ends, and that job ends only when this thread opens
    // the gate, so it has to run on another thread.
    auto deleted = std::async(std::launch::async, [c] { delete c; });
    // A timeout is the passing result: 100 ms go by with the gate closed and the delete has not
    // returned.
    EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "deletion waits for the running job";
    gate.release.set_value();
    // Once this returns every answer has been given, so the checks below read the probes without
    // waiting.
    deleted.get();
    EXPECT_EQ(running.only(), CError::Success());
    EXPECT_EQ(queued.errors(), (std::vector<CError>{kDestroyed, kDestroyed, kDestroyed}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ControllerLifecycle, IdleDeletionIsPromptAndReleasesTheContext) {
    ControllerKit kit;
    kit.setUpCamera = [](TestCamera& camera) { camera.initializeEx = [] { return false; }; };
    orvane::fakehost::FakeDeviceContext* context = nullptr;
    // Builds the controller itself in order to see the context it is handed. The cast gives the
    // lambda the interface as its return type.
    kit.makers->controller = [&](IDeviceContext* ctx, const char* address, const char* directory,
                                 boost::shared_ptr<orvane::tavix_utility::v1_0::CTavixModelList>& catalogue) {
        context = dynamic_cast<orvane::fakehost::FakeDeviceContext*>(ctx);
        return static_cast<IDeviceController*>(
            new orvane::tavix_controller::v1_0::CTavixController(ctx, address, directory, catalogue));
    };
    IDeviceController* c = kit.controller(1);
    ASSERT_TRUE(context);
    // Taken before the delete, since the context pointer must not be used afterwards; the probe is
    // a separate object that can still be asked.
    LifeProbe life = context->lifeProbe();
    // Gives the worker time to settle into waiting, so the delete meets an idle worker and not one
    // that is still starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    delete c;
    // An idle worker has to be woken by the delete; one that noticed the stop only after a long
    // timed wait would break this bound.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(life.destroyed());
}

// The host may delete the controller inside a callback, on the worker thread: no join of the
// worker by itself, no use of the controller afterwards, later jobs answered "destroyed".
TEST(ControllerLifecycle, HostMayDeleteTheControllerInsideACallback) {
    ControllerKit kit;
    Gate gate;
    kit.setUpCamera = [&](TestCamera& camera) { camera.initializeEx = gate.hold(false); };
    IDeviceController* c = kit.controller(1);
    std::promise<void> deleted;
    CallbackProbe later;
    c->initializeDevice(CCallback([c, &deleted](const CError&) {
        // Runs on the worker, inside the answer of the first job. The promise is set only after
        // the delete has returned, so a delete that hangs or throws leaves it unset.
        delete c;
        deleted.set_value();
    }));
    gate.entered.get_future().wait();
    // Pushed while the gate is closed, so it is still in the queue when the callback deletes the
    // controller.
    c->rebootDevice(false, later.make());
    gate.release.set_value();
    // The wait is bounded so that a worker stuck waiting for itself gives a failed test and not a
    // hang.
    ASSERT_EQ(deleted.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Waited for separately: the test does not assume that the queued job was answered by the time
    // the delete returned.
    ASSERT_TRUE(later.waitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(later.only(), kDestroyed);
}

TEST(ControllerLifecycle, CancelAnswersAQueuedJob) {
    ControllerKit kit;
    Gate gate;
    kit.setUpCamera = [&](TestCamera& camera) { camera.initializeEx = gate.hold(false); };
    std::unique_ptr<IDeviceController> c(kit.controller(1));
    CallbackProbe first, cancelled;
    c->initializeDevice(first.make());
    gate.entered.get_future().wait();
    CAsyncOp op = c->powerOffDevice(cancelled.make());
    op.cancel();
    // Read without a wait, because cancel gives the answer before it returns. The gate is still
    // closed, so the worker cannot have produced it.
    EXPECT_EQ(cancelled.only(), CError(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled from application"));
    gate.release.set_value();
    // Keeps the probe alive until the running job has answered; it is declared after the
    // controller and so is destroyed before it.
    ASSERT_TRUE(first.waitFor(1));
}

TEST(ControllerLifecycle, FailuresInsideAJobAnswerOnce) {
    ControllerKit kit;
    DevSim dev(ControllerKit::scenario());
    kit.setUpCamera = [](TestCamera& camera) {
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        camera.unitSerial = [](CString&) -> CError { throw std::runtime_error("serial exploded"); };
    };
    std::unique_ptr<IDeviceController> c(kit.controller(dev.port("http")));

    COptional<CIdString<CSerial>> serial;
    // The host gets a general failure; the exception's own text reaches only the log.
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->getSerialNum(serial, cb); }),
              CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Operation resulted in a problem"));
    EXPECT_TRUE(kit.device->log().contains("ThreadRun: standard exception (serial exploded)"));

    // The host's callback throws from inside the job's own answer: no second answer.
    CallbackProbe probe;
    CCallback record = probe.make();
    // Records before it throws, so the probe counts the genuine answer and would also count a
    // second one given by the error path.
    c->initializeDevice(CCallback([record](const CError& e) {
        record(e);
        throw std::runtime_error("host callback");
    }));
    // Doubles as a barrier: jobs run in order, so when this one answers the throwing job is over
    // and a stray second answer would already be in the probe.
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->initializeDevice(cb); }), CError::Success())
        << "the worker goes on";
    EXPECT_EQ(probe.only(), CError::Success());

    // The host's callback throws from inside the error path's answer: swallowed, with a line.
    orvane::fakehost::StderrCapture err;
    CallbackProbe failing;
    CCallback recordFailing = failing.make();
    // The serial hook still throws, so this job is answered from the error path, and it is that
    // answer which throws here.
    c->getSerialNum(serial, CCallback([recordFailing](const CError& e) {
        recordFailing(e);
        throw std::runtime_error("host callback");
    }));
    // Waits the failing job out, so its line is written before the capture stops.
    EXPECT_EQ(Await([&](const CCallback& cb) { return c->initializeDevice(cb); }), CError::Success());
    // The whole captured text is compared, so exactly one line is allowed. The earlier throwing
    // callback finished before the capture began.
    EXPECT_EQ(err.stop(), "callErrOperation: unknown exception\n");
    EXPECT_EQ(failing.only(), CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Operation resulted in a problem"));
}

TEST(ControllerPtz, CreationChecks) {
    struct FakePtz : CBasePtzController {
        CAsyncOp queryFeature(PtzFeature, bool&, const CCallback&) override { return CAsyncOp(); }
    };
    struct Row {
        const char* what;
        int input;
        std::function<void(TestCamera&)> setUp;
        bool made;
        CError error;
        unsigned int patterns;
    };
    // A null argument leaves the stored setting untouched, so the default decides; "1" writes it
    // for input 0. The two encoder rows differ in nothing else.
    auto encoder = [](const char* ptzEnabled) {
        return [ptzEnabled](TestCamera& camera) {
            camera.deviceClass = DEVICE_ENCODER;
            camera.ptzCamera = true;
            camera.patternCount = [](CString& v) {
                v = "3";
                return CError::Success();
            };
            if (ptzEnabled)
                camera.WriteToInputDb(INPUT_VIDEO, 0, "ptz_enabled", CString(ptzEnabled));
        };
    };
    auto ptzCamera = [](std::function<CError(CString&)> count) {
        return [count](TestCamera& camera) {
            camera.ptzCamera = true;
            camera.patternCount = count;
        };
    };
    const CError readFailed(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "no count");
    // The count is read leniently: " +12abc" skips the space and the plus sign and stops at the
    // letter, giving 12, while -1 turned into a 32-bit unsigned number is 4294967295. A failed
    // read gives 0, and the controller is still made, with the read's error beside it.
    const std::vector<Row> rows = {
        {"negative input", -1, nullptr, false,
         CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Invalid device input number"), 0},
        {"camera not initialised", 0, [](TestCamera& c) { c.initializeEx = [] { return false; }; }, false,
         CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Unable to communicate with the camera"), 0},
        {"encoder without ptz_enabled: the stored default 0", 0, encoder(nullptr), false,
         CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "PTZ is not Enabled for this encoder"), 0},
        {"encoder with ptz_enabled 1", 0, encoder("1"), true, CError::Success(), 3},
        {"camera without PTZ", 0, [](TestCamera& c) { c.ptzCamera = false; }, false,
         CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "this is not a PTZ camera"), 0},
        {"pattern count from the text", 0, ptzCamera([](CString& v) { v = " +12abc"; return CError::Success(); }), true,
         CError::Success(), 12},
        {"a negative count wraps", 0, ptzCamera([](CString& v) { v = "-1"; return CError::Success(); }), true,
         CError::Success(), 4294967295u},
        {"a failed count read still makes one", 0, ptzCamera([readFailed](CString&) { return readFailed; }), true,
         readFailed, 0},
    };
    // One simulated device serves all rows, while each row makes its own kit and controller, so no
    // camera setting carries over.
    DevSim dev(ControllerKit::scenario());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerKit kit;
        kit.setUpCamera = [&row](TestCamera& camera) {
            // The first row has no set-up, and calling an empty std::function would throw.
            if (row.setUp)
                row.setUp(camera);
        };
        // No row expects 99, so a maker that is not called shows up in the count.
        unsigned int patterns = 99;
        kit.makers->ptz = [&](boost::shared_ptr<IDeviceContext>&, int, const char*,
                              boost::shared_ptr<orvane::tavix_camera_base::v1_0::CTavixCamera>&, unsigned int count) {
            patterns = count;
            return new FakePtz();
        };
        std::unique_ptr<IDeviceController> c(kit.controller(dev.port("http")));
        COptional<CError> error;
        std::unique_ptr<IPtzController> ptz(c->createPtzController(row.input, error));
        EXPECT_EQ(ptz != nullptr, row.made);
        // The error is filled in on success as well. It does not tell whether a controller was
        // made: the last row yields both a controller and an error.
        ASSERT_TRUE(error.hasValue());
        EXPECT_EQ(*error, row.error);
        if (row.made) {
            EXPECT_EQ(patterns, row.patterns);
        }
    }
}
