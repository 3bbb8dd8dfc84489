// The job queue as the controllers' own workers drive it: order, cancel of queued and running
// jobs, and cancels racing the worker from many host threads, on the device controller and on
// the PTZ controller alike.
#include "ControllerKit.h"
#include "RecordingPtzCamera.h"

#include <handler/ptzController.h>

#include <support/FakeDeviceContext.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace controllertest;
using orvane::fakehost::CallbackProbe;
using orvane::testcam::RecordingPtzCamera;
using orvane::tavix_ptz_controller::v1_0::CPtzController;

namespace {

const CError kCanceled(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled from application");

// One controller under test: a quick job with a known answer that records its number when it
// runs, and a job that holds the worker until released.
struct Subject {
    virtual ~Subject() = default;
    virtual CAsyncOp quick(int n, const CCallback& cb) = 0;
    virtual CError quickAnswer() const = 0;
    // The numbers of the quick jobs that ran, in the order they ran.
    virtual std::vector<int> ran() const = 0;
    virtual CAsyncOp hold(const CCallback& cb) = 0;
    virtual bool held() = 0;
    virtual void release() = 0;
};

// Blocks the caller of pass() once armed, until released.
struct Hold {
    std::mutex mutex;
    std::condition_variable cond;
    bool armed = false, entered = false, released = false;
    void arm() {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
        entered = released = false;
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed)
            return;
        armed = false;
        entered = true;
        cond.notify_all();
        cond.wait(lock, [this] { return released; });
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cond.notify_all();
    }
};

// The device controller: the quick job is a reboot (which the generic camera does not support),
// the held one a serial read.
struct DeviceSubject : Subject {
    DeviceSubject() {
        kit.setUpCamera = [this](TestCamera& camera) {
            camera.initializeEx = [] { return true; };
            camera.unitSerial = [this](CString& serial) {
                gate.pass();
                serial = CString("S");
                return CError::Success();
            };
        };
        controller.reset(kit.controller(1));
    }
    // The controller goes first: its last answers use the members below.
    ~DeviceSubject() override { controller.reset(); }
    CAsyncOp quick(int n, const CCallback& cb) override {
        return controller->rebootDevice(false, CCallback([this, n, cb](const CError& e) {
            if (e == quickAnswer()) {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(n);
            }
            cb(e);
        }));
    }
    CError quickAnswer() const override {
        return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "RebootDevice is unsupported");
    }
    std::vector<int> ran() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    CAsyncOp hold(const CCallback& cb) override {
        gate.arm();
        return controller->getSerialNum(serial, cb);
    }
    bool held() override { return gate.waitEntered(); }
    void release() override { gate.release(); }

    ControllerKit kit;
    Hold gate;
    std::unique_ptr<IDeviceController> controller;
    COptional<CIdString<CSerial>> serial;
    mutable std::mutex mutex;
    std::vector<int> order;
};

// The PTZ controller: the quick job is an absolute move, the held one a refocus.
struct PtzSubject : Subject {
    PtzSubject() {
        context.reset(device->newContext());
        camera = boost::make_shared<RecordingPtzCamera>(context, "127.0.0.1");
        controller.reset(new CPtzController(context, 2, "127.0.0.1", camera, 4));
    }
    CAsyncOp quick(int n, const CCallback& cb) override { return controller->moveTo(n, 0, 0, cb); }
    CError quickAnswer() const override { return CError::Success(); }
    std::vector<int> ran() const override {
        std::vector<int> numbers;
        for (const std::string& call : camera->calls())
            if (call.rfind("SetAbsolutePtz(2,", 0) == 0)
                numbers.push_back(std::stoi(call.substr(17)));
        return numbers;
    }
    CAsyncOp hold(const CCallback& cb) override {
        camera->holdNext("SetLensRefocus");
        return controller->LensRefocus(cb);
    }
    bool held() override { return camera->waitEntered(); }
    void release() override { camera->release(); }

    std::shared_ptr<orvane::fakehost::FakeDevice> device = std::make_shared<orvane::fakehost::FakeDevice>();
    CPtzController::ContextPtr context;
    boost::shared_ptr<RecordingPtzCamera> camera;
    std::unique_ptr<IPtzController> controller;
};

typedef std::function<std::unique_ptr<Subject>()> MakeSubject;

const std::vector<std::pair<const char*, MakeSubject>>& Subjects() {
    static const std::vector<std::pair<const char*, MakeSubject>> subjects = {
        {"device controller", [] { return std::unique_ptr<Subject>(new DeviceSubject()); }},
        {"PTZ controller", [] { return std::unique_ptr<Subject>(new PtzSubject()); }},
    };
    return subjects;
}

} // namespace

TEST(ControllerQueue, JobsRunInPushOrderOnTheWorker) {
    for (const auto& made : Subjects()) {
        SCOPED_TRACE(made.first);
        std::unique_ptr<Subject> subject = made.second();
        CallbackProbe first, probe;
        subject->hold(first.make());
        ASSERT_TRUE(subject->held());
        for (int n = 0; n < 5; ++n)
            subject->quick(n, probe.make());
        subject->release();
        ASSERT_TRUE(probe.waitFor(5));
        EXPECT_EQ(subject->ran(), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(probe.errors(), std::vector<CError>(5, subject->quickAnswer()));
        EXPECT_NE(probe.thread(0), std::this_thread::get_id());
        EXPECT_EQ(first.only(), CError::Success());
    }
}

// A queued job that is cancelled is answered at once on the cancelling thread and never runs;
// a running one keeps its own answer as its only one; a second cancel does nothing.
TEST(ControllerQueue, CancelAnswersAQueuedJobAtOnceAndLeavesARunningOne) {
    for (const auto& made : Subjects()) {
        SCOPED_TRACE(made.first);
        std::unique_ptr<Subject> subject = made.second();
        CallbackProbe running, queued, after;
        CAsyncOp runningOp = subject->hold(running.make());
        ASSERT_TRUE(subject->held());
        CAsyncOp queuedOp = subject->quick(1, queued.make());
        subject->quick(2, after.make());
        ASSERT_TRUE(queuedOp.isCancelable());
        queuedOp.cancel();
        EXPECT_EQ(queued.count(), 1u) << "answered before cancel returns";
        EXPECT_EQ(queued.thread(0), std::this_thread::get_id());
        queuedOp.cancel();
        runningOp.cancel();
        runningOp.cancel();
        EXPECT_EQ(running.count(), 0u);
        subject->release();
        ASSERT_TRUE(after.waitFor(1));
        EXPECT_EQ(queued.only(), kCanceled);
        EXPECT_EQ(running.only(), CError::Success());
        EXPECT_EQ(after.only(), subject->quickAnswer());
        EXPECT_EQ(subject->ran(), std::vector<int>{2});
    }
}

// Host threads queue jobs and cancel them at once, each cancel racing the worker's take and a
// second cancel of the same job from another thread: every job gets exactly one answer, its
// own when it ran, "cancelled" when it did not.
TEST(ControllerQueue, RacingCancelsAnswerEveryJobExactlyOnce) {
    const int kThreads = 8, kJobs = 250, kAll = kThreads * kJobs;
    for (const auto& made : Subjects()) {
        SCOPED_TRACE(made.first);
        std::unique_ptr<Subject> subject = made.second();
        const CError own = subject->quickAnswer();
        std::unique_ptr<std::atomic<int>[]> answers(new std::atomic<int>[kAll]);
        std::unique_ptr<std::atomic<bool>[]> published(new std::atomic<bool>[kAll]);
        for (int i = 0; i < kAll; ++i) {
            answers[i] = 0;
            published[i] = false;
        }
        std::vector<CAsyncOp> ops(kAll);
        std::atomic<int> answered{0}, cancelled{0}, unexpected{0};
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back([&, t] {
                for (int i = 0; i < kJobs; ++i) {
                    const int slot = t * kJobs + i;
                    ops[slot] = subject->quick(slot, CCallback([&, slot](const CError& e) {
                        if (e == kCanceled)
                            ++cancelled;
                        else if (!(e == own))
                            ++unexpected;
                        ++answers[slot];
                        ++answered;
                    }));
                    published[slot].store(true);
                    ops[slot].cancel();
                    const int other = ((t + 1) % kThreads) * kJobs + i;
                    if (published[other].load())
                        ops[other].cancel();
                }
            });
        for (auto& host : hosts)
            host.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answered < kAll && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        subject.reset();
        int missing = 0, repeated = 0;
        for (int i = 0; i < kAll; ++i) {
            missing += answers[i] == 0;
            repeated += answers[i] > 1;
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(repeated, 0);
        EXPECT_EQ(unexpected.load(), 0);
        EXPECT_GT(cancelled.load(), 0);
    }
}
