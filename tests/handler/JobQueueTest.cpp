// The controllers' job queue on its own, its consumer side called directly (the controllers'
// workers drive it in ControllerQueueTest).
#include <handler/asyncCmdDetails.h>
#include <handler/asyncQueue.h>

#include <support/CallbackProbe.h>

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

} // namespace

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

TEST(JobQueue, StoppedQueueLeavesQueuedJobsToTheDestroyAnswer) {
    auto queue = Queue::Create();
    CallbackProbe probe;
    queue->stop();
    queue->push_back(Answering(probe.make()));
    EXPECT_FALSE(queue->take(std::chrono::steady_clock::now() + std::chrono::seconds(5)))
        << "a stopped queue neither waits nor hands out work";
    queue.reset();
    EXPECT_EQ(probe.only(), kDestroyed);
}

// A job the worker has taken but not started is still the queue's to answer when cancelled:
// once, "cancelled", and the worker then leaves it; a started job keeps its own answer.
TEST(JobQueue, TakenJobCancelledBeforeItStartsIsAnsweredOnce) {
    auto queue = Queue::Create();
    const CError own(RTN_UNAVAILABLE, ORIGIN_DEVICE, "own");
    CallbackProbe taken, started;
    CAsyncOp takenOp = queue->push_back(Answering(taken.make(), own));
    CAsyncOp startedOp = queue->push_back(Answering(started.make(), own));
    const auto now = std::chrono::steady_clock::now();

    auto entry = queue->take(now);
    ASSERT_TRUE(entry);
    takenOp.cancel();
    EXPECT_EQ(taken.count(), 1u) << "answered on the cancelling thread";
    EXPECT_FALSE(Queue::Start(entry));
    takenOp.cancel();

    auto next = queue->take(now);
    ASSERT_TRUE(Queue::Start(next));
    startedOp.cancel();
    EXPECT_EQ(started.count(), 0u);
    next->item->job();
    queue.reset();
    takenOp.cancel();
    EXPECT_EQ(taken.only(), kCanceled);
    EXPECT_EQ(started.only(), own);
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

