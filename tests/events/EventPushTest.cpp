// The pushes into application sources: a pipeline the host holds still (paused, a sink that
// does not take its data) never holds up the service's strand, keeps the order of what it is
// sent and holds a bounded number of items.
#include "EventTestKit.h"

#include <support/GstTestEnv.h>
#include <support/LogCapture.h>

#include <atomic>
#include <future>
#include <thread>

using namespace eventtest;
using orvane::fakehost::SyslogCapture;
using namespace orvane::tavix_utility::v1_0;

namespace {

// Whether work posted to the service's strand runs within the time.
bool StrandAnswers(CTavixEventService& service, std::chrono::milliseconds within) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    service.getCurl().post([done] { done->set_value(); });
    return ran.wait_for(within) == std::future_status::ready;
}

// What leaves the source's pad, in order: "e<N>" for an event named "n" carrying N, "b<bytes>"
// for a buffer.
class Sequence {
public:
    explicit Sequence(GstElement* element, const char* pad = "src") : m_pad(gst_element_get_static_pad(element, pad)) {
        m_probe = gst_pad_add_probe(
            m_pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
            &Sequence::OnData, this, nullptr);
    }
    ~Sequence() {
        gst_pad_remove_probe(m_pad, m_probe);
        gst_object_unref(m_pad);
    }
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    static GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer self) {
        std::string item;
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstMapInfo map;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                item = "b" + std::string(reinterpret_cast<const char*>(map.data), map.size);
                gst_buffer_unmap(buffer, &map);
            }
        } else {
            const GstStructure* s = gst_event_get_structure(GST_PAD_PROBE_INFO_EVENT(info));
            int n = 0;
            if (s && gst_structure_has_name(s, "n") && gst_structure_get_int(s, "i", &n))
                item = "e" + std::to_string(n);
        }
        if (!item.empty()) {
            Sequence& sequence = *static_cast<Sequence*>(self);
            std::lock_guard<std::mutex> lock(sequence.m_mutex);
            sequence.m_seen.push_back(item);
        }
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pad;
    gulong m_probe = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

GstEvent* Numbered(int n, GstEventType type = GST_EVENT_CUSTOM_DOWNSTREAM_OOB) {
    return gst_event_new_custom(type, gst_structure_new("n", "i", G_TYPE_INT, n, nullptr));
}

GstBuffer* Bytes(const std::string& text) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, text.size(), nullptr);
    gst_buffer_fill(buffer, 0, text.data(), text.size());
    return buffer;
}

TEST_F(EventServiceTest, APausedPipelineOfAFailingDeviceHoldsUpNoOtherCamera) {
    DevSim dev(R"(
stream /a
end
stream /b
end
stream /c
end
route /failing
  status 503
end
)");
    // The host holds the failing camera's pipeline in PAUSED: its sink waits for preroll, so
    // the end of stream each failure sends stops in it.
    GstElement* paused = gst_parse_launch("appsrc name=appsrc ! fakesink", nullptr);
    ASSERT_TRUE(paused);
    gst::ref_gptr<GstElement> pausedSource =
        gst::ref_gptr<GstElement>::take(gst_bin_get_by_name(GST_BIN(paused), "appsrc"));
    gst_element_set_state(paused, GST_STATE_PAUSED);
    const STavixEventConnectionOption failing = streamOption(dev, "/failing");
    service->AddEventDc(camera, CTavixEventService::SourceRef(pausedSource), failing, STavixEventDcProperties(), 0);
    pausedSource.reset();

    const std::vector<std::string> routes = {"/a", "/b", "/c"};
    std::vector<std::unique_ptr<EventSink>> healthy;
    for (const std::string& route : routes) {
        healthy.emplace_back(new EventSink());
        healthy.back()->play();
        service->AddEventDc(camera, healthy.back()->source(), streamOption(dev, route), STavixEventDcProperties(), 0);
    }
    // Several failures, each an end of stream for the paused pipeline.
    ASSERT_TRUE(dev.waitForRequests("/failing", 4));
    EXPECT_TRUE(StrandAnswers(*service, std::chrono::seconds(1)));
    for (size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(routes[i]);
        EXPECT_TRUE(injectedActivation(dev, routes[i], *healthy[i]));
        const size_t pings = healthy[i]->pings();
        EXPECT_TRUE(WaitUntil([&] { return healthy[i]->pings() >= pings + 3; }, std::chrono::seconds(2)));
    }
    EXPECT_TRUE(dev.waitForRequests("/failing", 8)); // and the failing device is still retried

    for (const std::string& route : routes)
        service->DelEventDc(streamOption(dev, route), 0, nullptr);
    service->DelEventDc(failing, 0, nullptr);
    for (const std::string& route : routes)
        EXPECT_TRUE(waitForNoConnection(streamOption(dev, route)));
    EXPECT_TRUE(waitForNoConnection(failing));
    gst_element_set_state(paused, GST_STATE_NULL);
    gst_object_unref(paused);
}

TEST_F(EventServiceTest, ASourceThatDoesNotFlowKeepsTheNewestItemsInOrder) {
    // A live source only paused takes nothing until it plays.
    EventSink sink("video/x-raw,format=GRAY8");
    Sequence sequence(sink.element());
    gst_element_set_state(sink.pipeline(), GST_STATE_PAUSED);
    gst_element_get_state(sink.pipeline(), nullptr, nullptr, GST_SECOND);
    SyslogCapture syslogLines;
    const int total = 3 * static_cast<int>(CTavixEventService::kMaxQueuedPerSource);
    std::vector<std::string> sent;
    for (int i = 0; i < total; ++i) {
        // Host events (out of band), serialized events and buffers, one order.
        if (i % 5 == 4) {
            CTavixEventService::AppsrcSendBuffer(sink.source(), Bytes(std::to_string(i)), nullptr);
            sent.push_back("b" + std::to_string(i));
        } else {
            CTavixEventService::AppsrcSendEvent(
                sink.source(), Numbered(i, i % 5 == 2 ? GST_EVENT_CUSTOM_DOWNSTREAM : GST_EVENT_CUSTOM_DOWNSTREAM_OOB));
            sent.push_back("e" + std::to_string(i));
        }
    }
    ASSERT_TRUE(CTavixEventService::WaitForPushes(std::chrono::seconds(10)));
    // The host events sent before anything else passed at once: the paused pad takes
    // out-of-band events. From the first serialized item on, everything waits for the stream.
    std::vector<std::string> expected = {"e0", "e1"};
    expected.insert(expected.end(), sent.end() - CTavixEventService::kMaxQueuedPerSource, sent.end());
    EXPECT_TRUE(WaitUntil([&] { return sequence.seen().size() >= 2; }));
    sink.play();
    EXPECT_TRUE(WaitUntil([&] { return sequence.seen().size() >= expected.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sequence.seen(), expected);
    EXPECT_EQ(syslogLines.lines().count("pipeline does not take its events"), 1u);

    // Flowing again, every item passes, in order.
    CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(1000));
    CTavixEventService::AppsrcSendBuffer(sink.source(), Bytes("1001"), nullptr);
    CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(1002, GST_EVENT_CUSTOM_DOWNSTREAM));
    CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(1003));
    EXPECT_TRUE(WaitUntil([&] { return sequence.seen().size() == expected.size() + 4; }));
    const std::vector<std::string> seen = sequence.seen();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
              (std::vector<std::string>{"e1000", "b1001", "e1002", "e1003"}));
}

// Custom events downstream that are none of the test's own.
GstPadProbeReturn CountForeign(GstPad*, GstPadProbeInfo* info, gpointer count) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    const GstStructure* s = gst_event_get_structure(event);
    if ((GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM ||
         GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM_OOB) &&
        !(s && gst_structure_has_name(s, "n")))
        ++*static_cast<std::atomic<int>*>(count);
    return GST_PAD_PROBE_OK;
}

TEST_F(EventServiceTest, TheSourceIsWokenForEachRoundOfQueuedItemsAndTheCallsGoNoFurther) {
    EventSink sink("video/x-raw,format=GRAY8");
    sink.play();
    gst::ref_gptr<GstElement> fakesink =
        gst::ref_gptr<GstElement>::take(gst_bin_get_by_name(GST_BIN(sink.pipeline()), "sink"));
    Sequence downstream(fakesink.get(), "sink");
    std::atomic<int> foreign{0};
    GstPad* pad = gst_element_get_static_pad(fakesink.get(), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &CountForeign, &foreign, nullptr);
    gst_object_unref(pad);
    // Each round goes through the source's queue and is taken in full before the next begins,
    // so every round wakes the streaming thread anew.
    std::vector<std::string> expected;
    for (int round = 0; round < 4; ++round) {
        const int n = 4 * round;
        CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(n, GST_EVENT_CUSTOM_DOWNSTREAM));
        CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(n + 1));
        CTavixEventService::AppsrcSendBuffer(sink.source(), Bytes(std::to_string(n + 2)), nullptr);
        CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(n + 3));
        expected.insert(expected.end(), {"e" + std::to_string(n), "e" + std::to_string(n + 1),
                                         "b" + std::to_string(n + 2), "e" + std::to_string(n + 3)});
        ASSERT_TRUE(CTavixEventService::WaitForPushes(std::chrono::seconds(10)));
        ASSERT_TRUE(WaitUntil([&] { return downstream.seen().size() >= expected.size(); })) << "round " << round;
    }
    // Host events alone, once the queue is empty, go straight through.
    CTavixEventService::AppsrcSendEvent(sink.source(), Numbered(100));
    expected.push_back("e100");
    EXPECT_TRUE(WaitUntil([&] { return downstream.seen().size() >= expected.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(downstream.seen(), expected);
    EXPECT_EQ(foreign.load(), 0);
}

GstPadProbeReturn Hold(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }

// Past the block, the event numbered 1 takes its time: whatever passes it meanwhile shows.
GstPadProbeReturn SlowFirst(GstPad*, GstPadProbeInfo* info, gpointer) {
    const GstStructure* s = gst_event_get_structure(GST_PAD_PROBE_INFO_EVENT(info));
    int n = 0;
    if (s && gst_structure_has_name(s, "n") && gst_structure_get_int(s, "i", &n) && n == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return GST_PAD_PROBE_OK;
}

TEST_F(EventServiceTest, APipelineThatHoldsAnEventHoldsUpNoOtherCamera) {
    DevSim dev(R"(
stream /a
end
stream /b
end
stream /held
end
)");
    // The host blocks the held camera's source pad: its host events (out of band) wait there too.
    EventSink held;
    held.play();
    GstPad* pad = gst_element_get_static_pad(held.element(), "src");
    const gulong block = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, &Hold, nullptr, nullptr);
    const gst::ref_gptr<GstElement> sink =
        gst::ref_gptr<GstElement>::take(gst_bin_get_by_name(GST_BIN(held.pipeline()), "sink"));
    orvane::fakehost::PadProbe after(sink.get(), "sink"); // past the block
    SyslogCapture syslogLines;
    service->AddEventDc(camera, held.source(), streamOption(dev, "/held"), STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForStreams("/held", 1));

    const std::vector<std::string> routes = {"/a", "/b"};
    std::vector<std::unique_ptr<EventSink>> healthy;
    for (const std::string& route : routes) {
        healthy.emplace_back(new EventSink());
        healthy.back()->play();
        service->AddEventDc(camera, healthy.back()->source(), streamOption(dev, route), STavixEventDcProperties(), 0);
    }
    for (size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(routes[i]);
        EXPECT_TRUE(injectedActivation(dev, routes[i], *healthy[i]));
        const size_t pings = healthy[i]->pings();
        EXPECT_TRUE(WaitUntil([&] { return healthy[i]->pings() >= pings + 3; }, std::chrono::seconds(2)));
    }
    EXPECT_TRUE(StrandAnswers(*service, std::chrono::seconds(1)));
    EXPECT_EQ(syslogLines.lines().count("a pipeline held an event"), 1u);

    // Let go, the held camera's events follow: what waited, then what comes.
    dev.inject("/held", "dc 0 2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(after.events().empty());
    gst_pad_remove_probe(pad, block);
    gst_object_unref(pad);
    EXPECT_TRUE(WaitUntil([&] { return DcStates(after) == std::vector<int>{1}; }));
    const size_t pings = after.events().size();
    EXPECT_TRUE(WaitUntil([&] { return after.events().size() >= pings + 3; }, std::chrono::seconds(2)));

    for (const std::string& route : routes)
        service->DelEventDc(streamOption(dev, route), 0, nullptr);
    service->DelEventDc(streamOption(dev, "/held"), 0, nullptr);
    EXPECT_TRUE(waitForNoConnection(streamOption(dev, "/held")));
}

TEST_F(EventServiceTest, AHostEventThatABlockedPadHoldsHoldsUpNoOtherSource) {
    EventSink held, healthy;
    // Blocked before the source starts: once let go, its streaming thread asks for data while
    // the held event is still on its way.
    GstPad* pad = gst_element_get_static_pad(held.element(), "src");
    const gulong block = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, &Hold, nullptr, nullptr);
    held.play();
    healthy.play();
    const gst::ref_gptr<GstElement> sink =
        gst::ref_gptr<GstElement>::take(gst_bin_get_by_name(GST_BIN(held.pipeline()), "sink"));
    GstPad* sinkPad = gst_element_get_static_pad(sink.get(), "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SlowFirst, nullptr, nullptr);
    gst_object_unref(sinkPad);
    Sequence heldSeen(sink.get(), "sink"); // past the block
    Sequence healthySeen(healthy.element());
    SyslogCapture syslogLines;

    // Sent from a thread of the host's, not from a pass of the service's workers.
    CTavixEventService::AppsrcSendEvent(held.source(), Numbered(1));
    CTavixEventService::AppsrcSendEvent(held.source(), Numbered(2));
    CTavixEventService::AppsrcSendEvent(healthy.source(), Numbered(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The next send finds the push held and leaves its thread to it.
    CTavixEventService::AppsrcSendEvent(healthy.source(), Numbered(11));
    EXPECT_TRUE(WaitUntil([&] { return healthySeen.seen() == std::vector<std::string>{"e10", "e11"}; },
                          std::chrono::seconds(2)));
    EXPECT_EQ(syslogLines.lines().count("a pipeline held an event"), 1u);
    EXPECT_TRUE(heldSeen.seen().empty());

    // Let go, the held source's events follow in order, then what comes.
    gst_pad_remove_probe(pad, block);
    gst_object_unref(pad);
    EXPECT_TRUE(WaitUntil([&] { return heldSeen.seen() == std::vector<std::string>{"e1", "e2"}; }));
    CTavixEventService::AppsrcSendEvent(held.source(), Numbered(3));
    EXPECT_TRUE(WaitUntil([&] { return heldSeen.seen() == std::vector<std::string>{"e1", "e2", "e3"}; }));
}

} // namespace
