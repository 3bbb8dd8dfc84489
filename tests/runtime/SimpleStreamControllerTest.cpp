/*
 * Drives a stream controller against a real GStreamer pipeline and checks the resulting state
 * changes, bus messages, log entries and references. The fixture launches a source, a sink and a
 * probe element that records the steps reaching it and can refuse one. A test presets the pipeline
 * if needed and creates the controller, which adopts the pipeline's state; requestState then takes
 * the first step and acknowledgements take the following ones. lockState serves to read the
 * controller's state, while unlockState counts as an acknowledgement, so a plain read is not
 * followed by it.
 */
#include "halden/hdnSimpleStreamController.h"
#include "StreamTestKit.h"
#include "support/CallbackProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::CallbackProbe;
using orvane::handler_impl::CSimpleStreamController;
using namespace streamtest;

namespace {

class SimpleStreamControllerTest : public ProbedPipelineTest {
protected:
    // The probe is linked to nothing; being a child of the pipeline is enough for it to receive
    // the pipeline's state steps. The fake sink makes the step to PAUSED asynchronous, since that
    // completes only once a first buffer has arrived.
    void SetUp() override { launch("videotestsrc ! fakesink name=sink stateprobe name=probe"); }
    // The controller goes first because its destructor still acts on the pipeline or the bus; the
    // base class then drops the fixture's own references.
    void TearDown() override {
        controller.reset();
        ProbedPipelineTest::TearDown();
    }
    // reset() constructs the new controller before it deletes the old one. A test that makes a
    // second controller therefore empties the pointer first; otherwise the old destructor would
    // stop the pipeline after the new controller had already read its state.
    void makeController() { controller.reset(new CSimpleStreamController(pipeline, bus, nullptr)); }
    // Sets the pipeline itself (not through the controller) and forgets what that posted.
    void presetState(GstState state) {
        gst_element_set_state(GST_ELEMENT(pipeline), state);
        // A change to PAUSED may still be running when set_state returns, so wait before draining;
        // a late message would otherwise be counted as the controller's doing.
        WaitState(GST_ELEMENT(pipeline));
        DrainStateChanges(bus, GST_OBJECT(pipeline));
        ClearTransitions(probe);
    }

    std::unique_ptr<CSimpleStreamController> controller;
};

TEST_F(SimpleStreamControllerTest, StartsAtThePipelinesStateAndIgnoresASameStateRequest) {
    makeController();
    EXPECT_EQ(StreamState_Null, controller->lockState());
    controller->requestState(StreamState_Null);
    controller->ackStateChange();
    EXPECT_TRUE(Transitions(probe).empty());
    EXPECT_TRUE(DrainStateChanges(bus, GST_OBJECT(pipeline)).empty());

    controller.reset();
    presetState(GST_STATE_PAUSED);
    makeController();
    EXPECT_EQ(StreamState_Paused, controller->lockState());
}

TEST_F(SimpleStreamControllerTest, TakesOneStatePerRequestOrAcknowledgement) {
    makeController();
    controller->requestState(StreamState_Paused);
    EXPECT_EQ(std::vector<GstStateChange>{GST_STATE_CHANGE_NULL_TO_READY}, Transitions(probe));
    EXPECT_EQ(StreamState_Ready, controller->lockState());

    controller->ackStateChange();
    EXPECT_EQ(StreamState_Paused, controller->lockState());
    EXPECT_EQ(GST_STATE_PAUSED, WaitState(GST_ELEMENT(pipeline)));
    controller->ackStateChange();
    controller->lockState();
    controller->unlockState();
    EXPECT_EQ(2u, Transitions(probe).size()) << "target reached: no further set_state";

    // A new target between acknowledgements reverses at once.
    controller->requestState(StreamState_Playing);
    // The target falls from Playing to Null while the controller is at Playing, so this request
    // steps to Paused without waiting. The following ackStateChange goes to Ready, the unlockState
    // to Null, and the last acknowledgement finds nothing left to do.
    controller->requestState(StreamState_Null);
    EXPECT_EQ(StreamState_Paused, controller->lockState());
    controller->ackStateChange();
    controller->lockState();
    controller->unlockState();
    controller->ackStateChange();
    EXPECT_EQ(StreamState_Null, controller->lockState());
    const std::vector<GstStateChange> expected = {
        GST_STATE_CHANGE_NULL_TO_READY,    GST_STATE_CHANGE_READY_TO_PAUSED, GST_STATE_CHANGE_PAUSED_TO_PLAYING,
        GST_STATE_CHANGE_PLAYING_TO_PAUSED, GST_STATE_CHANGE_PAUSED_TO_READY, GST_STATE_CHANGE_READY_TO_NULL,
    };
    EXPECT_EQ(expected, Transitions(probe));
    EXPECT_EQ(GST_STATE_NULL, CurrentState(pipeline));
}

TEST_F(SimpleStreamControllerTest, StoppingPostsExactlyOneReadyToNullMessage) {
    presetState(GST_STATE_PAUSED);
    makeController();

    // Any other step down: only the pipeline's own message.
    controller->requestState(StreamState_Ready);
    std::vector<StateChange> changes = DrainStateChanges(bus, GST_OBJECT(pipeline), 1000);
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(GST_STATE_PAUSED, changes[0].oldState);
    EXPECT_EQ(GST_STATE_READY, changes[0].newState);

    // A pipeline by default flushes its bus on the way from READY to NULL, which discards its own
    // message for that step. The single message found here is therefore one the controller has
    // posted in its place, with nothing pending.
    controller->requestState(StreamState_Null);
    changes = DrainStateChanges(bus, GST_OBJECT(pipeline), 1000);
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(GST_STATE_READY, changes[0].oldState);
    EXPECT_EQ(GST_STATE_NULL, changes[0].newState);
    EXPECT_EQ(GST_STATE_VOID_PENDING, changes[0].pending);
}

TEST_F(SimpleStreamControllerTest, RefusedStateChangeLogsOnceAndStepsOnFromTheNewState) {
    // The logged number is the GstState value asked for in the refused step: GST_STATE_READY is 2
    // and GST_STATE_NULL is 1. The afterwards column is the state the controller reports although
    // the pipeline did not get there.
    struct Row {
        const char* what;
        GstState start;
        StreamState target;
        GstStateChange refused;
        StreamState afterwards;
        int logged;
    };
    const Row rows[] = {
        {"going up", GST_STATE_NULL, StreamState_Paused, GST_STATE_CHANGE_NULL_TO_READY, StreamState_Ready, 2},
        {"going down to stopped", GST_STATE_READY, StreamState_Null, GST_STATE_CHANGE_READY_TO_NULL,
         StreamState_Null, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        presetState(r.start);
        makeController();
        FailOn(probe, r.refused);
        std::vector<LogCapture::Entry> logs;
        {
            LogCapture capture;
            controller->requestState(r.target);
            logs = capture.entries();
        }
        EXPECT_EQ(r.afterwards, controller->lockState());
        ASSERT_EQ(1u, logs.size());
        EXPECT_EQ(GST_LEVEL_ERROR, logs[0].level);
        EXPECT_EQ("default", logs[0].category);
        EXPECT_EQ("changeState", logs[0].function);
        EXPECT_EQ(G_OBJECT(pipeline), logs[0].object);
        EXPECT_EQ("gst_element_set_state( " + std::to_string(r.logged) + " ) failed!", logs[0].text);
        for (const StateChange& c : DrainStateChanges(bus, GST_OBJECT(pipeline), 200))
            EXPECT_FALSE(c.oldState == GST_STATE_READY && c.newState == GST_STATE_NULL) << "no synthetic message";
        // Zero equals no GstStateChange value, so it turns the refusal off. This has to happen
        // before the next row, whose presetState goes from NULL to READY, the very step the first
        // row refuses.
        FailOn(probe, 0);
        controller.reset();
    }

    // Stepping goes on from the state the refused step asked for.
    presetState(GST_STATE_NULL);
    makeController();
    FailOn(probe, GST_STATE_CHANGE_NULL_TO_READY);
    controller->requestState(StreamState_Paused);
    FailOn(probe, 0);
    ClearTransitions(probe);
    // The controller counts itself at Ready, so this acknowledgement asks for PAUSED although the
    // pipeline is still at NULL. GStreamer then performs the skipped NULL to READY step itself,
    // which works because the refusal has been lifted.
    controller->ackStateChange();
    EXPECT_EQ(StreamState_Paused, controller->lockState());
    EXPECT_EQ(GST_STATE_PAUSED, WaitState(GST_ELEMENT(pipeline)));
}

TEST_F(SimpleStreamControllerTest, PingPeriodsAreNotSupported) {
    makeController();
    const CError notSupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Ping events aren't supported by this stream type");
    struct Row {
        const char* what;
        COptional<CTimeDiff> period;
        CError answer;
    };
    // A zero period still counts as a period and is refused; only the empty optional succeeds.
    const Row rows[] = {
        {"empty period", COptional<CTimeDiff>(), CError::Success()},
        {"a period", COptional<CTimeDiff>(CTimeDiff::FromSeconds(5)), notSupported},
        {"a zero period", COptional<CTimeDiff>(CTimeDiff()), notSupported},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CallbackProbe cb;
        CAsyncOp op = controller->setPingPeriod(r.period, cb.make());
        EXPECT_FALSE(op.isCancelable());
        EXPECT_EQ(r.answer, cb.only());
    }
    CallbackProbe cb;
    COptional<CTimeDiff> period(CTimeDiff::FromSeconds(3));
    EXPECT_FALSE(controller->getPingPeriod(period, cb.make()).isCancelable());
    EXPECT_EQ(CError::Success(), cb.only());
    EXPECT_FALSE(period.hasValue());
}

TEST_F(SimpleStreamControllerTest, AccessorsAddNoReference) {
    GstElement* sink = Child(pipeline, "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // Counts are taken before construction, so the differences below belong to the controller
    // alone: one reference to the pipeline, one to the bus, none to the pad.
    const int pipelineRefs = RefCount(pipeline), busRefs = RefCount(bus), padRefs = RefCount(pad);
    CSimpleStreamController c(pipeline, bus, pad);
    EXPECT_EQ(pipelineRefs + 1, RefCount(pipeline));
    EXPECT_EQ(busRefs + 1, RefCount(bus));
    EXPECT_EQ(padRefs, RefCount(pad));
    EXPECT_EQ(pipeline, c.getPipeline());
    EXPECT_EQ(bus, c.getBus());
    EXPECT_EQ(pad, c.getPad());
    EXPECT_EQ(pipelineRefs + 1, RefCount(pipeline));
    EXPECT_EQ(TimestampSource(0), c.getTimestampSource());
    c.setTimestampSource(TS_RTSP);
    EXPECT_EQ(TS_RTSP, c.getTimestampSource());
    gst_object_unref(pad);
    gst_object_unref(sink);
}

TEST_F(SimpleStreamControllerTest, DestructionStopsThePipelineOrFlushesTheBus) {
    // Not stopped: the pipeline goes to NULL.
    presetState(GST_STATE_PAUSED);
    int pipelineRefs = RefCount(pipeline), busRefs = RefCount(bus);
    makeController();
    controller.reset();
    EXPECT_EQ(GST_STATE_NULL, CurrentState(pipeline));
    EXPECT_EQ(GST_STATE_CHANGE_READY_TO_NULL, Transitions(probe).back());
    EXPECT_EQ(pipelineRefs, RefCount(pipeline));
    EXPECT_EQ(busRefs, RefCount(bus));

    // Stopped, with the bus open as a fresh pipeline's is: the bus is set flushing, so nothing
    // more reaches the host.
    gst_bus_set_flushing(bus, FALSE);
    ClearTransitions(probe);
    pipelineRefs = RefCount(pipeline);
    busRefs = RefCount(bus);
    makeController();
    controller.reset();
    EXPECT_TRUE(Transitions(probe).empty());
    // gst_bus_post takes over the message. A flushing bus drops it, so an empty queue afterwards
    // proves that the destructor left the bus flushing.
    gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("after")));
    EXPECT_FALSE(gst_bus_have_pending(bus));
    EXPECT_EQ(pipelineRefs, RefCount(pipeline));
    EXPECT_EQ(busRefs, RefCount(bus));
}

// A controller that also implements the event interface, as the event stream controllers do.
class EventController : public CSimpleStreamController, public IEventStreamController {
public:
    using CSimpleStreamController::CSimpleStreamController;
    void ackStateChange() override {
        ++acks;
        CSimpleStreamController::ackStateChange();
    }
    CError addType(const CString&) override { return CError::Success(); }
    CError removeType(const CString&) override { return CError::Success(); }
    CError addVideoEventType(int, const CString&) override { return CError::Success(); }
    CError removeVideoEventType(int, const CString&) override { return CError::Success(); }
    int acks = 0;
};

TEST_F(SimpleStreamControllerTest, DerivedControllerSharesOneInterfaceAndGetsTheAcknowledgements) {
    std::unique_ptr<EventController> c(new EventController(pipeline, bus, nullptr));
    IStreamController* viaBase = static_cast<CSimpleStreamController*>(c.get());
    IStreamController* viaEvents = static_cast<IEventStreamController*>(c.get());
    // Equal addresses mean the two base classes share a single IStreamController part, so a host
    // holding either pointer reaches the same object.
    EXPECT_EQ(viaBase, viaEvents);
    c->requestState(StreamState_Paused);
    viaEvents->unlockState();
    EXPECT_EQ(1, c->acks);
    EXPECT_EQ(StreamState_Paused, c->lockState());
    delete viaEvents; // the host deletes through the interface
    c.release();
    EXPECT_EQ(GST_STATE_NULL, CurrentState(pipeline));
}

// The host's side: a bus thread acknowledges every state-changed message of the pipeline while
// another thread asks for states.
TEST_F(SimpleStreamControllerTest, HostDrivesToPlayingAndBackOnBusMessages) {
    makeController();
    std::atomic<bool> stop(false);
    std::atomic<int> readyToNull(0);
    std::thread host([&] {
        while (!stop) {
            GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_MSECOND, GST_MESSAGE_STATE_CHANGED);
            if (!msg)
                continue;
            // Child elements post state-changed messages too. Acknowledging those would make the
            // controller step before the pipeline itself has finished the current step.
            if (GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) {
                GstState from, to;
                gst_message_parse_state_changed(msg, &from, &to, nullptr);
                if (from == GST_STATE_READY && to == GST_STATE_NULL)
                    ++readyToNull;
                controller->lockState();
                controller->unlockState();
            }
            gst_message_unref(msg);
        }
    });
    // Polls for up to 5 seconds, 500 rounds of 10 ms. Both sides must match: the controller
    // reports a state as soon as it has asked for it, while the pipeline may still be on its way.
    auto settle = [&](StreamState target) {
        for (int i = 0; i < 500 && !(controller->lockState() == target &&
                                     CurrentState(pipeline) == StreamState_ToGst(target));
             ++i)
            g_usleep(10000);
        return controller->lockState() == target && CurrentState(pipeline) == StreamState_ToGst(target);
    };
    controller->requestState(StreamState_Playing);
    // EXPECT is used up to the join: an ASSERT would return with the thread still joinable, and
    // the thread's destructor would then terminate the process.
    EXPECT_TRUE(settle(StreamState_Playing));
    controller->requestState(StreamState_Null);
    EXPECT_TRUE(settle(StreamState_Null));
    // The pipeline can be at NULL before the host thread has popped the message for it, so allow
    // up to a second more.
    for (int i = 0; i < 100 && readyToNull == 0; ++i)
        g_usleep(10000);
    stop = true;
    host.join();
    EXPECT_EQ(1, readyToNull.load());
}

} // namespace
