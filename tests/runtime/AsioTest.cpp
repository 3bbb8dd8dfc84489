#include "halden/hdnAsio.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace orvane::handler_impl;
namespace pt = boost::posix_time;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Records sink texts from any worker.
struct SinkLog {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> texts;

    AsioErrorSink sink() {
        return [this](const char* text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
            cond.notify_all();
        };
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 5s, [&] { return texts.size() >= n; });
    }
};

TEST(AsioServiceTest, ZeroWorkersRunNothing) {
    CAsioService service(0);
    std::atomic<bool> ran{false};
    service.ioService->post([&] { ran = true; });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ran);
}

TEST(AsioServiceTest, EscapedExceptionsReachTheSinkAndCostAWorker) {
    SinkLog log;
    auto service = CreateAsioService(2, log.sink());
    auto io = service->ioService;
    io->post([] { throw std::runtime_error("first"); });
    ASSERT_TRUE(log.waitFor(1));
    io->post([] { throw 42; });
    ASSERT_TRUE(log.waitFor(2));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(std::string("handler_impl::asio_worker caught exception of type ") +
                      typeid(std::runtime_error).name() + ": first",
                  log.texts[0]);
        EXPECT_EQ("handler_impl::asio_worker caught unknown exception", log.texts[1]);
    }
    // Both workers are gone: later work stays queued.
    std::atomic<bool> ran{false};
    io->post([&] { ran = true; });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(2u, log.texts.size());
}

bool WaitExpired(const boost::weak_ptr<boost::asio::io_service>& weak) {
    for (int i = 0; i < 500 && !weak.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    return weak.expired();
}

// The io_service goes with the last worker, so its end shows that the workers ended.
TEST(AsioServiceTest, WorkersEndWhenAnIdleServiceGoes) {
    SinkLog log;
    auto service = CreateAsioService(2, log.sink());
    boost::weak_ptr<boost::asio::io_service> weak = service->ioService;
    service.reset();
    EXPECT_TRUE(WaitExpired(weak));
    EXPECT_TRUE(log.texts.empty());
}

// Counts callbacks with the time each ran.
struct Fires {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<steady_clock::time_point> at;

    void fire() {
        std::lock_guard<std::mutex> lock(mutex);
        at.push_back(steady_clock::now());
        cond.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return at.size();
    }
    bool waitFor(size_t n, milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return at.size() >= n; });
    }
};

pt::ptime In(milliseconds ms) { return pt::microsec_clock::universal_time() + pt::milliseconds(ms.count()); }

double CpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class AsioTimerTest : public ::testing::Test {
protected:
    SinkLog log;
    boost::shared_ptr<CAsioService> service = CreateAsioService(2, log.sink());
    Fires fires;
    boost::shared_ptr<CAsioTimer> timer = CAsioTimer::Create(service, [this] { fires.fire(); });
    steady_clock::time_point start = steady_clock::now();

    milliseconds firstAfter() { return duration_cast<milliseconds>(fires.at.at(0) - start); }
    void TearDown() override { EXPECT_TRUE(log.texts.empty()); }
};

// Each row schedules, reschedules, cancels; the callback must run exactly `fires` times with
// the first at or after `earliest` and before `latest`, and stay quiet until `settle` is over.
struct TimerRow {
    const char* what;
    void (*steps)(CAsioTimer& t);
    size_t fires;
    milliseconds earliest, latest, settle;
};

TEST_F(AsioTimerTest, LatestRequestWins) {
    const TimerRow rows[] = {
        {"earlier replaces later", [](CAsioTimer& t) { t.schedule(In(1000ms)); t.schedule(In(100ms)); }, 1, 100ms,
         900ms, 1300ms},
        {"later replaces earlier", [](CAsioTimer& t) { t.schedule(In(100ms)); t.schedule(In(600ms)); }, 1, 590ms,
         2000ms, 900ms},
        {"past time fires at once, the armed wait stays silent",
         [](CAsioTimer& t) { t.schedule(In(600ms)); t.schedule(In(-10ms)); }, 1, 0ms, 400ms, 900ms},
        {"unschedule drops the request", [](CAsioTimer& t) { t.schedule(In(100ms)); t.unschedule(); }, 0, 0ms, 0ms,
         400ms},
        {"cancel drops the request", [](CAsioTimer& t) { t.schedule(In(100ms)); t.cancel(); }, 0, 0ms, 0ms, 400ms},
        {"cancel with nothing scheduled", [](CAsioTimer& t) { t.cancel(); }, 0, 0ms, 0ms, 200ms},
        {"cancel then schedule fires once at the new time",
         [](CAsioTimer& t) { t.schedule(In(100ms)); t.cancel(); t.schedule(In(300ms)); }, 1, 290ms, 900ms, 700ms},
        {"unschedule then schedule", [](CAsioTimer& t) { t.schedule(In(100ms)); t.unschedule(); t.schedule(In(300ms)); },
         1, 290ms, 900ms, 700ms},
    };
    for (const TimerRow& r : rows) {
        SCOPED_TRACE(r.what);
        Fires local;
        auto t = CAsioTimer::Create(service, [&local] { local.fire(); });
        auto begin = steady_clock::now();
        r.steps(*t);
        if (r.fires) {
            ASSERT_TRUE(local.waitFor(1));
        }
        std::this_thread::sleep_until(begin + r.settle);
        EXPECT_EQ(r.fires, local.count());
        if (r.fires) {
            auto after = duration_cast<milliseconds>(local.at[0] - begin);
            EXPECT_GE(after, r.earliest);
            EXPECT_LT(after, r.latest);
        }
        t->cancel();
        t.reset();
        // Let the cancelled wait's completion drop its hold on `local` before it goes.
        std::this_thread::sleep_for(20ms);
    }
}

// Cancelled waits completing after a newer wait started must not chase each other until the due
// time: a waiting timer costs no work.
TEST_F(AsioTimerTest, NoBusyLoopAfterCancelAndReschedule) {
    for (int i = 0; i < 20; ++i) {
        timer->schedule(In(2000ms));
        timer->cancel();
        timer->schedule(In(800ms));
        timer->schedule(In(900ms - milliseconds(i)));
    }
    std::this_thread::sleep_for(50ms);
    double cpu = CpuSeconds();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(CpuSeconds() - cpu, 0.1);
    EXPECT_EQ(0u, fires.count());
    ASSERT_TRUE(fires.waitFor(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, fires.count());
    EXPECT_GE(firstAfter(), 850ms);
}

TEST_F(AsioTimerTest, CallbackMayScheduleAgain) {
    auto self = std::make_shared<boost::weak_ptr<CAsioTimer>>();
    auto again = CAsioTimer::Create(service, [this, self] {
        fires.fire();
        if (fires.count() == 1)
            if (auto t = self->lock())
                t->schedule(In(100ms));
    });
    *self = again;
    again->schedule(In(50ms));
    ASSERT_TRUE(fires.waitFor(2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(2u, fires.count());
    EXPECT_GE(duration_cast<milliseconds>(fires.at[1] - fires.at[0]), 100ms);
}

// Neither the owner's timer pointer nor its service pointer keeps a due timer alive; pending
// work does, and the timer holds the service until it has run.
TEST_F(AsioTimerTest, DueTimerOutlivesItsOwner) {
    boost::weak_ptr<CAsioTimer> weakTimer = timer;
    boost::weak_ptr<boost::asio::io_service> weakIo = service->ioService;
    timer->schedule(In(100ms));
    timer.reset();
    service.reset();
    EXPECT_FALSE(weakTimer.expired());
    ASSERT_TRUE(fires.waitFor(1));
    EXPECT_GE(firstAfter(), 100ms);
    EXPECT_TRUE(WaitExpired(weakIo));
    EXPECT_TRUE(weakTimer.expired());
}

TEST(AsioTimerBareTest, OperationsNeedSharedOwnership) {
    auto service = boost::make_shared<CAsioService>(1);
    CAsioTimer bare(service, [] {});
    EXPECT_THROW(bare.schedule(In(10ms)), boost::bad_weak_ptr);
}

} // namespace

namespace {

struct PutOff {
    std::mutex mutex;
    std::condition_variable cond;
    int runs = 0;
    bool handlerDone = false;
    bool sawHandlerDone = false;
    bool inStrand = true;
    std::thread::id thread;
    boost::asio::io_service::strand* strand = nullptr;
};

void RunPutOff(void* state) {
    PutOff& off = *static_cast<PutOff*>(state);
    std::lock_guard<std::mutex> lock(off.mutex);
    ++off.runs;
    off.sawHandlerDone = off.handlerDone;
    off.inStrand = off.strand->running_in_this_thread();
    off.thread = std::this_thread::get_id();
    off.cond.notify_all();
}

TEST(AsioWorkerTest, PutOffWorkRunsOnceOnTheSameWorkerAfterItsHandlerOutsideTheStrand) {
    EXPECT_FALSE(CAsioWorker::AfterHandler(&RunPutOff, nullptr)); // not a worker: nothing queued
    EXPECT_FALSE(CAsioWorker::Current());
    auto service = boost::make_shared<CAsioService>(2);
    boost::asio::io_service::strand strand(*service->ioService);
    PutOff off;
    off.strand = &strand;
    std::thread::id handlerThread;
    bool waiting = false;
    strand.post([&] {
        EXPECT_TRUE(CAsioWorker::AfterHandler(&RunPutOff, &off));
        EXPECT_TRUE(CAsioWorker::AfterHandler(&RunPutOff, &off));
        waiting = CAsioWorker::WorkWaiting();
        std::lock_guard<std::mutex> lock(off.mutex);
        handlerThread = std::this_thread::get_id();
        off.handlerDone = true;
    });
    std::unique_lock<std::mutex> lock(off.mutex);
    ASSERT_TRUE(off.cond.wait_for(lock, 5s, [&] { return off.runs > 0; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(off.runs, 1);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(off.sawHandlerDone);
    EXPECT_FALSE(off.inStrand);
    EXPECT_EQ(off.thread, handlerThread);
    service->ioService->stop();
}

struct HeldWork {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
};

void Hold(void* state) {
    HeldWork& held = *static_cast<HeldWork*>(state);
    const std::shared_future<void> released = held.released; // the test's may be gone when let go
    held.started.set_value();
    released.wait();
}

TEST(AsioWorkerTest, AHeldWorkerIsReplacedAndLeavesWhenLetGo) {
    auto service = boost::make_shared<CAsioService>(1);
    auto io = service->ioService;
    HeldWork held;
    std::promise<boost::shared_ptr<CAsioWorker>> first;
    io->post([&] {
        first.set_value(CAsioWorker::Current());
        CAsioWorker::AfterHandler(&Hold, &held);
    });
    const boost::shared_ptr<CAsioWorker> worker = first.get_future().get();
    ASSERT_TRUE(worker);
    held.started.get_future().wait();

    // The only worker is held: nothing else runs until another takes its place.
    std::promise<boost::shared_ptr<CAsioWorker>> second;
    std::future<boost::shared_ptr<CAsioWorker>> ran = second.get_future();
    io->post([&] { second.set_value(CAsioWorker::Current()); });
    EXPECT_EQ(ran.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(worker->replace());
    ASSERT_EQ(ran.wait_for(5s), std::future_status::ready);
    const boost::shared_ptr<CAsioWorker> successor = ran.get();
    EXPECT_NE(successor, worker);
    EXPECT_TRUE(worker->replaced());

    // Let go, the held worker leaves: work keeps going to the successor alone.
    held.release.set_value();
    for (int i = 0; i < 20; ++i) {
        std::promise<boost::shared_ptr<CAsioWorker>> next;
        io->post([&] { next.set_value(CAsioWorker::Current()); });
        EXPECT_EQ(next.get_future().get(), successor);
    }
    io->stop();
}

} // namespace
