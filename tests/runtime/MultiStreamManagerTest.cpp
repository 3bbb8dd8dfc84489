/*
 * Checks that several consumers can share one GStreamer pipeline through a manager that steps it
 * toward the lowest state any of them requests and merges their ping periods to the shortest. A
 * consumer requests a state, the manager moves the pipeline one step, and acknowledging that
 * change lets a further step follow. The fixture runs a real pipeline with a probe element, whose
 * recorded transitions are compared with the expected steps. The ping tests use a manager subclass
 * that plays the pipeline's part and records what it is asked. A manager must exist before its
 * consumers are made and is released before the pipeline is torn down.
 */
#include "halden/hdnMultiStreamController.h"
#include "StreamTestKit.h"
#include "support/CallbackProbe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::CallbackProbe;
using orvane::handler_impl::CMultiStreamController;
using orvane::handler_impl::CMultiStreamManager;
using namespace streamtest;

namespace {

// An empty Period means that no pings are wanted, which is different from a period of any length.
typedef COptional<CTimeDiff> Period;

Period Seconds(int s) { return Period(CTimeDiff::FromSeconds(s)); }

// A pipeline that can ping: records every pipeline-level request and answers at once, with a
// chosen error, or later when the test says so.
class PingingManager : public CMultiStreamManager {
public:
    using CMultiStreamManager::CMultiStreamManager;
    using CMultiStreamManager::getPingPeriod;
    using CMultiStreamManager::setPingPeriod;

    // The using declarations above keep the base class's other overloads of these names visible,
    // which the overrides would otherwise hide. A deferred request leaves pipelinePeriod alone,
    // even when the test later answers it with success.
    CAsyncOp setPingPeriod(const Period& period, const CCallback& cb) override {
        std::unique_lock<std::mutex> lock(mutex);
        requests.push_back(period);
        if (defer) {
            // The test runs this copy later, possibly from another thread, after this call has
            // returned.
            deferred.push_back(cb);
            return CAsyncOp::Noncancelable();
        }
        const CError answer = failWith;
        // A CError tests true when it holds an error, so a refused period is recorded as a request
        // but never becomes the pipeline's period.
        if (!answer)
            pipelinePeriod = period;
        // The callback may lead back into this object, and std::mutex is not recursive, so the
        // lock must be gone before the call.
        lock.unlock();
        Call(cb, answer);
        return CAsyncOp::Noncancelable();
    }
    // The period is written before the callback runs, so the callback can already read it. The
    // inner block ends the lock first, for the same reason as in setPingPeriod.
    CAsyncOp getPingPeriod(Period& period, const CCallback& cb) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            period = pipelinePeriod;
        }
        Call(cb, CError::Success());
        return CAsyncOp::Noncancelable();
    }

    std::mutex mutex;
    std::vector<Period> requests;
    std::vector<CCallback> deferred;
    Period pipelinePeriod;
    CError failWith;
    bool defer = false;
};

class MultiStreamManagerTest : public ProbedPipelineTest {
protected:
    // The stateprobe is linked to nothing: it follows the pipeline's state changes without
    // touching the video data.
    void SetUp() override { launch("videotestsrc ! fakesink stateprobe name=probe"); }
    void TearDown() override {
        // The manager acts on the pipeline and the bus when it is destroyed, so it must go while
        // the base fixture still has both.
        manager.reset();
        ProbedPipelineTest::TearDown();
    }
    // The fixture keeps a reference too, so a manager lives until both this member and the
    // returned pointer are released. The derived type is returned because the ping tests need
    // PingingManager's own fields.
    template <class Manager = CMultiStreamManager>
    boost::shared_ptr<Manager> makeManager() {
        boost::shared_ptr<Manager> m = boost::make_shared<Manager>(pipeline, bus);
        manager = m;
        return m;
    }
    // Uses the manager current at the time of the call, so makeManager has to come first.
    std::unique_ptr<CMultiStreamController> consumer() {
        return std::unique_ptr<CMultiStreamController>(new CMultiStreamController(manager, nullptr));
    }

    boost::shared_ptr<CMultiStreamManager> manager;
};

TEST_F(MultiStreamManagerTest, TwoConsumersStepTowardTheLowestRequest) {
    makeManager();
    auto a = consumer();
    auto b = consumer();
    EXPECT_EQ(StreamState_Null, a->lockState());

    a->requestState(StreamState_Playing);
    EXPECT_TRUE(Transitions(probe).empty()) << "b still wants the stopped state";

    // The lowest of Playing and Ready is Ready, so the pipeline makes one step. Both consumers
    // then acknowledge it, and still no second step follows, because b holds the pipeline at
    // Ready.
    b->requestState(StreamState_Ready);
    a->ackStateChange();
    b->ackStateChange();
    a->lockState();
    a->unlockState();
    EXPECT_EQ(std::vector<GstStateChange>{GST_STATE_CHANGE_NULL_TO_READY}, Transitions(probe));
    EXPECT_EQ(StreamState_Ready, b->lockState());

    // A newcomer wants what is there and moves nothing, coming or going.
    auto c = consumer();
    EXPECT_EQ(StreamState_Ready, c->lockState());
    c->ackStateChange();
    c.reset();
    EXPECT_EQ(1u, Transitions(probe).size());

    // With b gone only a's request for Playing counts, and the removal itself triggers the step to
    // Paused. Playing comes only after a acknowledges Paused: states are never skipped.
    b.reset();
    EXPECT_EQ(StreamState_Paused, a->lockState());
    // Going to PAUSED with a sink is asynchronous, as the sink waits for its first buffer, so the
    // real state has to be waited for.
    EXPECT_EQ(GST_STATE_PAUSED, WaitState(GST_ELEMENT(pipeline)));
    a->ackStateChange();
    EXPECT_EQ(StreamState_Playing, a->lockState());
    a->ackStateChange();
    const std::vector<GstStateChange> up = {GST_STATE_CHANGE_NULL_TO_READY, GST_STATE_CHANGE_READY_TO_PAUSED,
                                            GST_STATE_CHANGE_PAUSED_TO_PLAYING};
    EXPECT_EQ(up, Transitions(probe));

    // a's own bus saw every step of the pipeline.
    std::vector<StateChange> seen = DrainStateChanges(a->getBus(), GST_OBJECT(pipeline), 1000);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(GST_STATE_PLAYING, seen.back().newState);

    // The last consumer going leaves the pipeline where it is; the manager going stops it.
    a.reset();
    EXPECT_EQ(GST_STATE_PLAYING, WaitState(GST_ELEMENT(pipeline)));
    EXPECT_EQ(3u, Transitions(probe).size());
    manager.reset();
    EXPECT_EQ(GST_STATE_NULL, CurrentState(pipeline));
}

// By default a GstPipeline flushes its bus on the way from READY to NULL, so an application
// normally doesn't see that message. Consumers rely on state messages to know when to acknowledge,
// so each of them must still get exactly one.
TEST_F(MultiStreamManagerTest, StoppingPostsOneReadyToNullMessageToEveryConsumer) {
    makeManager();
    auto a = consumer();
    auto b = consumer();
    EXPECT_EQ(pipeline, a->getPipeline());
    EXPECT_NE(a->getBus(), b->getBus());
    a->requestState(StreamState_Ready);
    b->requestState(StreamState_Ready);
    // Empties both buses of the messages from the way up, so that the counts below cover the stop
    // alone.
    DrainStateChanges(a->getBus(), GST_OBJECT(pipeline), 1000);
    DrainStateChanges(b->getBus(), GST_OBJECT(pipeline), 1000);

    // Only a asks to stop. b still wants Ready, but the lowest request wins, and b's bus has to
    // tell it so.
    a->requestState(StreamState_Null);
    EXPECT_EQ(StreamState_Null, b->lockState());
    for (GstBus* consumerBus : {a->getBus(), b->getBus()}) {
        std::vector<StateChange> changes = DrainStateChanges(consumerBus, GST_OBJECT(pipeline), 1000);
        ASSERT_EQ(1u, changes.size());
        EXPECT_EQ(GST_STATE_READY, changes[0].oldState);
        EXPECT_EQ(GST_STATE_NULL, changes[0].newState);
        // No pending state means that the change is complete and NULL is where the pipeline stays.
        EXPECT_EQ(GST_STATE_VOID_PENDING, changes[0].pending);
    }
}

// Destroying the manager from Paused must take the pipeline to NULL. From Null there is no
// transition to make, yet the bus must end up flushing all the same.
TEST_F(MultiStreamManagerTest, ManagerDestructionStopsThePipelineOrFlushesTheBus) {
    struct Row {
        const char* what;
        StreamState reached;
        bool setsNull;
    };
    const Row rows[] = {
        {"paused: set to NULL", StreamState_Paused, true},
        {"stopped: bus set flushing", StreamState_Null, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The previous row leaves the bus flushing, which would drop every message of this one.
        gst_bus_set_flushing(bus, FALSE);
        ClearTransitions(probe);
        // Counted before the manager exists and compared after it is gone: a message left in some
        // queue would hold a reference to the pipeline as its source and raise the count.
        const int pipelineRefs = RefCount(pipeline), busRefs = RefCount(bus);
        makeManager();
        {
            auto a = consumer();
            // One request moves the pipeline one step, so reaching Paused from Null passes through
            // Ready and takes several rounds. In the stopped row the body never runs, since a new
            // consumer already sees Null.
            while (a->lockState() != r.reached) {
                a->requestState(r.reached);
                WaitState(GST_ELEMENT(pipeline));
            }
        }
        // Drops the transitions made on the way up, leaving only those that the destruction
        // causes.
        ClearTransitions(probe);
        manager.reset();
        EXPECT_EQ(GST_STATE_NULL, CurrentState(pipeline));
        EXPECT_EQ(r.setsNull, !Transitions(probe).empty());
        // gst_bus_post takes ownership of the message even when a flushing bus discards it, so
        // there is nothing to unref here.
        gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("after")));
        EXPECT_FALSE(gst_bus_have_pending(bus)) << "the bus is flushing and no tee is left";
        EXPECT_EQ(busRefs, RefCount(bus));
        EXPECT_EQ(pipelineRefs, RefCount(pipeline)) << "no message kept anywhere holds the pipeline";
    }
}

// A refused step must not block the consumers: the manager reports Ready as reached although the
// probe refused it, and the next acknowledgement moves on to Paused.
TEST_F(MultiStreamManagerTest, RefusedStepLogsOnceAndStepsOn) {
    makeManager();
    auto a = consumer();
    FailOn(probe, GST_STATE_CHANGE_NULL_TO_READY);
    std::vector<LogCapture::Entry> logs;
    {
        LogCapture capture;
        a->requestState(StreamState_Paused);
        // Entries are copied out while the capture is alive, so the checks can run after it has
        // ended.
        logs = capture.entries();
    }
    EXPECT_EQ(StreamState_Ready, a->lockState());
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(GST_LEVEL_ERROR, logs[0].level);
    EXPECT_EQ("update", logs[0].function);
    EXPECT_EQ(G_OBJECT(pipeline), logs[0].object);
    // The 2 in the text is the numeric value of GST_STATE_READY, the state that was refused.
    EXPECT_EQ("gst_element_set_state( 2 ) failed!", logs[0].text);

    FailOn(probe, 0);
    a->ackStateChange();
    EXPECT_EQ(StreamState_Paused, a->lockState());
    EXPECT_EQ(GST_STATE_PAUSED, WaitState(GST_ELEMENT(pipeline)));
}

// The plain manager has no ping support: asking for a period is refused, while giving one up
// succeeds because nothing has to change. The timestamp source, by contrast, is kept per consumer,
// so setting it on a leaves b's at 0.
TEST_F(MultiStreamManagerTest, ConsumersOfAPipelineWithoutPings) {
    makeManager();
    auto a = consumer();
    auto b = consumer();
    const CError notSupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Ping events aren't supported by this stream type");
    {
        CallbackProbe cb;
        EXPECT_FALSE(a->setPingPeriod(Seconds(5), cb.make()).isCancelable());
        EXPECT_EQ(notSupported, cb.only());
        EXPECT_FALSE(manager->getReqPing().hasValue()) << "nothing stored";
    }
    {
        CallbackProbe cb;
        b->setPingPeriod(Period(), cb.make());
        EXPECT_EQ(CError::Success(), cb.only());
    }
    {
        CallbackProbe cb;
        // Starts with a value so that the check below proves the call cleared it.
        Period period = Seconds(3);
        a->getPingPeriod(period, cb.make());
        EXPECT_EQ(CError::Success(), cb.only());
        EXPECT_FALSE(period.hasValue());
    }
    EXPECT_EQ(TimestampSource(0), a->getTimestampSource());
    a->setTimestampSource(TS_HTTP);
    EXPECT_EQ(TS_HTTP, a->getTimestampSource());
    EXPECT_EQ(TimestampSource(0), b->getTimestampSource());
}

TEST_F(MultiStreamManagerTest, PingPeriodsMergeToTheShortestRequest) {
    boost::shared_ptr<PingingManager> m = makeManager<PingingManager>();
    auto a = consumer();
    auto b = consumer();
    auto c = consumer();
    auto silent = consumer();
    // Works only while the manager answers at once, since the probe is read right after the
    // request.
    auto ask = [](CMultiStreamController& who, const Period& period) {
        CallbackProbe cb;
        who.setPingPeriod(period, cb.make());
        return cb.only();
    };
    auto read = [](CMultiStreamController& who) {
        CallbackProbe cb;
        Period period;
        who.getPingPeriod(period, cb.make());
        EXPECT_EQ(CError::Success(), cb.only());
        return period;
    };

    // The pipeline is asked only when the shortest period changes: 5 s is the first request, 2 s
    // is shorter and goes out, 3 s is longer than 2 s and does not.
    EXPECT_EQ(CError::Success(), ask(*a, Seconds(5)));
    EXPECT_EQ(CError::Success(), ask(*b, Seconds(2)));
    EXPECT_EQ(CError::Success(), ask(*c, Seconds(3)));
    EXPECT_EQ((std::vector<Period>{Seconds(5), Seconds(2)}), m->requests) << "3 s needs no change";
    EXPECT_EQ(Seconds(2), m->getReqPing());
    EXPECT_EQ(Seconds(3), read(*c)) << "own 3 s on a pipeline pinging every 2 s";
    EXPECT_EQ(Seconds(5), read(*a));
    EXPECT_FALSE(read(*silent).hasValue());

    // Without b's 2 s the shortest of 5 s and 3 s is 3 s, so leaving sends a new request by
    // itself.
    b.reset();
    EXPECT_EQ((std::vector<Period>{Seconds(5), Seconds(2), Seconds(3)}), m->requests);
    silent.reset();
    EXPECT_EQ(3u, m->requests.size()) << "a consumer without a period never disturbs the merge";

    // Giving up a period leaves the pipeline pinging for the others, never turns pings off
    // while someone still wants them.
    EXPECT_EQ(CError::Success(), ask(*c, Period()));
    EXPECT_EQ(Seconds(5), m->requests.back());
    EXPECT_EQ(Seconds(5), m->getReqPing());
    EXPECT_EQ(Seconds(5), read(*a));
    EXPECT_EQ(CError::Success(), ask(*a, Period()));
    EXPECT_FALSE(m->requests.back().hasValue()) << "nobody wants pings any more";
    EXPECT_FALSE(m->getReqPing().hasValue());
    // The whole sequence was 5, 2, 3, 5 and none.
    EXPECT_EQ(5u, m->requests.size());

    // A period on a pipeline that reads none: not supported.
    c->setPingPeriod(Seconds(4), CCallback());
    // c still has 4 s on record, but the pipeline now reports no period, and c is told so instead
    // of getting its own 4 s back.
    m->pipelinePeriod.reset();
    CallbackProbe cb;
    Period period;
    c->getPingPeriod(period, cb.make());
    EXPECT_EQ(RTN_NOT_SUPPORTED, cb.only().getCode());
}

// Covers answers that arrive when the consumer can't use them: a refusal, an answer after the
// consumer has left, and a refusal of the request that its leaving caused.
TEST_F(MultiStreamManagerTest, LatePingAnswers) {
    boost::shared_ptr<PingingManager> m = makeManager<PingingManager>();
    auto a = consumer();
    auto b = consumer();

    // The pipeline refuses: the consumer hears the refusal and keeps nothing.
    m->failWith = CError(RTN_FAILURE, ORIGIN_DEVICE, "device said no");
    CallbackProbe refused;
    a->setPingPeriod(Seconds(1), refused.make());
    EXPECT_EQ(m->failWith, refused.only());
    EXPECT_FALSE(m->getReqPing().hasValue());
    m->failWith = CError::Success();

    // Answered on another thread after the consumer went.
    m->defer = true;
    CallbackProbe late;
    b->setPingPeriod(Seconds(2), late.make());
    EXPECT_EQ(0u, late.count());
    b.reset();
    // Joining at once makes sure the answer has been delivered before the probe is read. The
    // pipeline says success, but the consumer is gone, so its callback gets an error instead.
    std::thread([&] { Call(m->deferred.at(0), CError::Success()); }).join();
    EXPECT_EQ(CError(RTN_BAD_STATE, ORIGIN_UNSPECIFIED, "Attempted to change ping interval on removed substream"),
              late.only());
    m->deferred.clear(); // it holds the manager

    // A consumer that held the shortest period leaves and the pipeline refuses the reset: one
    // warning, nobody else is told.
    m->defer = false;
    EXPECT_EQ(CError::Success(), [&] {
        CallbackProbe cb;
        a->setPingPeriod(Seconds(2), cb.make());
        return cb.only();
    }());
    m->failWith = CError(RTN_FAILURE, ORIGIN_DEVICE, "device said no");
    std::vector<LogCapture::Entry> logs;
    {
        LogCapture capture;
        // a is the only consumer left, so its 2 s gives way to an empty period. The refusal has no
        // caller to go to and ends in the log.
        a.reset();
        logs = capture.entries();
    }
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(GST_LEVEL_WARNING, logs[0].level);
    EXPECT_EQ("handleInternalPingUpdate", logs[0].function);
    EXPECT_EQ(G_OBJECT(pipeline), logs[0].object);
    EXPECT_EQ("Ping time reset error: device said no (2, 4)", logs[0].text);
}

// The first manager stays alive in the fixture, so the constructor of the temporary has to throw
// while the bus is still taken.
TEST_F(MultiStreamManagerTest, SecondManagerOnOneBusIsRefused) {
    makeManager();
    EXPECT_THROW(CMultiStreamManager(pipeline, bus), std::runtime_error);
}

// Two hosts, each acknowledging the messages of its own bus on its own thread.
TEST_F(MultiStreamManagerTest, HostsDriveTogetherToPlayingAndBack) {
    makeManager();
    std::unique_ptr<CMultiStreamController> consumers[2] = {consumer(), consumer()};
    std::atomic<bool> stop(false);
    // Written by the host threads and read by the test thread while they run, hence atomic.
    std::atomic<int> readyToNull[2] = {{0}, {0}};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value: the loop changes it and ends its life while the thread still
        // needs it.
        hosts.emplace_back([&, i] {
            CMultiStreamController& me = *consumers[i];
            while (!stop) {
                // The short timeout brings the loop back to check stop, even when no message
                // comes.
                GstMessage* msg = gst_bus_timed_pop_filtered(me.getBus(), 20 * GST_MSECOND, GST_MESSAGE_STATE_CHANGED);
                if (!msg)
                    continue;
                // The elements inside the pipeline post state changes of their own; acknowledging
                // those would count steps the pipeline hasn't made.
                if (GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) {
                    GstState from, to;
                    gst_message_parse_state_changed(msg, &from, &to, nullptr);
                    if (from == GST_STATE_READY && to == GST_STATE_NULL)
                        ++readyToNull[i];
                    me.ackStateChange();
                }
                // Popping hands the message's reference to the caller, on every path that got one.
                gst_message_unref(msg);
            }
        });
    }
    // Polls for up to 500 × 10 ms, so 5 s, then gives the final answer instead of hanging.
    auto settle = [&](GstState target) {
        for (int i = 0; i < 500 && CurrentState(pipeline) != target; ++i)
            g_usleep(10000);
        return CurrentState(pipeline) == target;
    };
    consumers[0]->requestState(StreamState_Playing);
    consumers[1]->requestState(StreamState_Playing);
    EXPECT_TRUE(settle(GST_STATE_PLAYING));
    consumers[1]->requestState(StreamState_Null);
    consumers[0]->requestState(StreamState_Null);
    EXPECT_TRUE(settle(GST_STATE_NULL));
    // The pipeline can be at NULL before the hosts have popped the message that says so. This
    // waits up to 1 s for both; a missing message then shows in the counts below.
    for (int i = 0; i < 100 && (readyToNull[0] == 0 || readyToNull[1] == 0); ++i)
        g_usleep(10000);
    // The hosts use the consumers and the counters by reference, so they must be joined before
    // either goes out of scope.
    stop = true;
    for (std::thread& t : hosts)
        t.join();
    EXPECT_EQ(1, readyToNull[0].load());
    EXPECT_EQ(1, readyToNull[1].load());
}

} // namespace
