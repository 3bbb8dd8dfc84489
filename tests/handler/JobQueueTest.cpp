// The controllers' job queue, driven by a worker loop of the controllers' shape.
#include <handler/asyncCmdDetails.h>
#include <handler/asyncQueue.h>

#include <support/CallbackProbe.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::CallbackProbe;
using orvane::tavix_utility::v1_0::AnswerOnce;
using orvane::tavix_utility::v1_0::CAsyncCmdDetails;
using orvane::tavix_utility::v1_0::CAsyncCmdDetailsPtr;

namespace {

typedef handler_impl::CThreadAsyncQueue<CAsyncCmdDetailsPtr> Queue;

const CError kCanceled(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled from application");
const CError kDestroyed(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy");

CAsyncCmdDetailsPtr MakeJob(const CCallback& hostCallback, std::function<void(const CCallback&)> body) {
    CCallback once = AnswerOnce(hostCallback);
    return std::make_shared<CAsyncCmdDetails>(CFunction([once, body] { body(once); }), once);
}

CAsyncCmdDetailsPtr Answering(const CCallback& hostCallback, const CError& answer = CError()) {
    return MakeJob(hostCallback, [answer](const CCallback& cb) { cb(answer); });
}

// The worker loop of the controllers, on its own thread, over a queue it shares.
class Worker {
public:
    explicit Worker(std::shared_ptr<Queue> queue) : m_queue(std::move(queue)), m_thread([this] { run(); }) {}
    ~Worker() { stop(); }
    void stop() {
        m_running = false;
        m_queue->stop();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run() {
        while (m_running) {
            auto entry = m_queue->take(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
            if (!Queue::Runnable(entry))
                continue;
            try {
                entry->item->job();
            } catch (...) {
                entry->item->callErrOperation();
            }
        }
    }
    std::shared_ptr<Queue> m_queue;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// A job that blocks the worker until released, so later jobs stay queued.
struct Gate {
    std::promise<void> entered, release;
    std::shared_future<void> released{release.get_future().share()};
    CAsyncCmdDetailsPtr job(const CCallback& cb) {
        return MakeJob(cb, [this](const CCallback& once) {
            entered.set_value();
            released.wait();
            once(CError());
        });
    }
};

} // namespace

TEST(JobQueue, RunsJobsInPushOrderOnTheWorker) {
    auto queue = Queue::Create();
    Worker worker(queue);
    std::vector<int> order;
    std::mutex m;
    CallbackProbe probe;
    for (int i = 0; i < 5; ++i)
        queue->push_back(MakeJob(probe.make(), [&, i](const CCallback& cb) {
            { std::lock_guard<std::mutex> l(m); order.push_back(i); }
            cb(CError());
        }));
    ASSERT_TRUE(probe.waitFor(5));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(probe.thread(0), std::this_thread::get_id());
}

TEST(JobQueue, CancelAnswersAQueuedJobOnceAndAtOnce) {
    auto queue = Queue::Create();
    Worker worker(queue);
    Gate gate;
    CallbackProbe first, second;
    queue->push_back(gate.job(first.make()));
    gate.entered.get_future().wait();
    std::atomic<bool> ran{false};
    CAsyncOp op = queue->push_back(MakeJob(second.make(), [&](const CCallback& cb) { ran = true; cb(CError()); }));
    ASSERT_TRUE(op.isCancelable());

    op.cancel();
    EXPECT_EQ(second.count(), 1u) << "answered on the cancelling thread, before cancel returns";
    op.cancel();
    gate.release.set_value();
    ASSERT_TRUE(first.waitFor(1));
    worker.stop();
    EXPECT_FALSE(ran);
    EXPECT_EQ(second.only(), kCanceled);
    EXPECT_EQ(first.only(), CError());
}

TEST(JobQueue, CancelWhileRunningLeavesTheJobsOwnAnswer) {
    auto queue = Queue::Create();
    Worker worker(queue);
    Gate gate;
    CallbackProbe probe;
    CAsyncOp op = queue->push_back(gate.job(probe.make()));
    gate.entered.get_future().wait();
    op.cancel();
    op.cancel();
    gate.release.set_value();
    ASSERT_TRUE(probe.waitFor(1));
    worker.stop();
    EXPECT_EQ(probe.only(), CError());
}

TEST(JobQueue, DestroyingTheQueueAnswersQueuedJobsInOrder) {
    auto queue = Queue::Create();
    std::vector<int> order;
    CallbackProbe probe;
    std::vector<CAsyncOp> ops;
    for (int i = 0; i < 3; ++i) {
        CCallback cb = probe.make();
        ops.push_back(queue->push_back(Answering(CCallback([cb, i, &order](const CError& e) {
            order.push_back(i);
            cb(e);
        }))));
    }
    queue.reset();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(probe.errors(), (std::vector<CError>{kDestroyed, kDestroyed, kDestroyed}));
    // The handles outlive the queue: cancelling through them does nothing more.
    for (auto& op : ops)
        op.cancel();
    EXPECT_EQ(probe.count(), 3u);
}

TEST(JobQueue, StoppedWorkerLeavesQueuedJobsToTheDestroyAnswer) {
    auto queue = Queue::Create();
    CallbackProbe probe;
    {
        Worker worker(queue);
        worker.stop();
        queue->push_back(Answering(probe.make()));
        EXPECT_FALSE(Queue::Runnable(queue->take(std::chrono::steady_clock::now() + std::chrono::seconds(5))))
            << "a stopped queue neither waits nor hands out work";
    }
    queue.reset();
    EXPECT_EQ(probe.only(), kDestroyed);
}

// The queue answers cancelled and destroyed jobs without its lock, so a host callback may push
// new work onto the same queue from inside that answer (the lock is not recursive).
TEST(JobQueue, CallbackMayPushWorkFromInsideTheQueuesAnswers) {
    auto queue = Queue::Create();
    CallbackProbe pushed;
    std::weak_ptr<Queue> weak = queue;
    auto pushAgain = CCallback([&](const CError&) {
        if (auto q = weak.lock())
            q->push_back(Answering(pushed.make()));
    });
    CAsyncOp op = queue->push_back(Answering(pushAgain));
    auto done = std::async(std::launch::async, [&] { op.cancel(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "deadlock in cancel";
    EXPECT_EQ(queue->size(), 1u);

    // Destroying: the answer must not run under the dying queue's lock either.
    CallbackProbe fromDestroy, otherJob;
    auto other = Queue::Create();
    CCallback answered = fromDestroy.make();
    queue->push_back(Answering(CCallback([&, answered](const CError& e) {
        other->push_back(Answering(otherJob.make()));
        answered(e);
    })));
    queue.reset();
    EXPECT_EQ(pushed.only(), kDestroyed);
    EXPECT_EQ(fromDestroy.only(), kDestroyed);
    EXPECT_EQ(other->size(), 1u);
    other.reset();
    EXPECT_EQ(otherJob.only(), kDestroyed);
}

TEST(JobQueue, EachJobIsAnsweredExactlyOnce) {
    struct Row {
        const char* what;
        std::function<void(const CCallback&)> body;
        bool callbackThrows;
        CError expected;
        const char* stderrLine;
    };
    const CError problem(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Operation resulted in a problem");
    const CError own(RTN_UNAVAILABLE, ORIGIN_DEVICE, "own");
    const std::vector<Row> rows = {
        {"body throws before answering: the error path answers", [](const CCallback&) { throw 1; },
         false, problem, ""},
        {"callback throws inside the job's answer: no second answer",
         [own](const CCallback& cb) { cb(own); }, true, own, ""},
        {"callback throws inside the error path's answer: swallowed with a line",
         [](const CCallback&) { throw std::runtime_error("x"); }, true, problem,
         "callErrOperation: unknown exception\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto queue = Queue::Create();
        CallbackProbe probe;
        CCallback recorded = probe.make();
        bool throws = row.callbackThrows;
        queue->push_back(MakeJob(CCallback([recorded, throws](const CError& e) {
            recorded(e);
            if (throws)
                throw std::runtime_error("host");
        }), row.body));
        fakehost::StderrCapture err;
        {
            Worker worker(queue);
            ASSERT_TRUE(probe.waitFor(1));
        }
        EXPECT_EQ(err.stop(), row.stderrLine);
        EXPECT_EQ(probe.only(), row.expected);
    }
}
