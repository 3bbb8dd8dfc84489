/*
 * Lets a test drive the event service against a fake device and observe what reaches an
 * application source. Buffers and events leaving the appsrc cross probes on its src pad, which
 * record them while the pipeline runs; the test thread polls those records with a bounded wait.
 * Questions about connections take another path: they are posted to the service's curl strand, and
 * the caller blocks on a future for the answer. A sink's probes are tied to its appsrc, so they
 * are taken down before the pipeline is released.
 */
#include "EventTestKit.h"

#include <support/GstTestEnv.h>

#include <boost/make_shared.hpp>

#include <future>
#include <thread>

namespace eventtest {

using orvane::device_handler::v1_0::CDCStateEvent;
using orvane::device_handler::v1_0::CEventBase;

const char kUser[] = "admin";
const char kPassword[] = "pw-Ev3nts";

// The condition is tested before the clock, so it runs at least once and one that turns true
// during the last sleep still counts. The timeout does not interrupt a condition that blocks.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

EventSink::EventSink(const char* caps) {
    m_pipeline = gst_pipeline_new("event-pipeline");
    m_appsrc = gst_element_factory_make("appsrc", "appsrc");
    if (caps) {
        GstCaps* c = gst_caps_from_string(caps);
        g_object_set(m_appsrc, "caps", c, "is-live", TRUE, "format", GST_FORMAT_TIME, nullptr);
        gst_caps_unref(c);
    }
    // The host links the source; a sink that neither waits for preroll nor syncs stands in.
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    // The bin takes over the floating references of both elements, so m_appsrc is a borrowed
    // pointer that lives through m_pipeline.
    gst_bin_add_many(GST_BIN(m_pipeline), m_appsrc, sink, nullptr);
    gst_element_link(m_appsrc, sink);
    m_probe.reset(new orvane::fakehost::PadProbe(m_appsrc, "src"));
    GstPad* pad = gst_element_get_static_pad(m_appsrc, "src");
    // The probe gets a bare pointer to this object, which is why copying is deleted and dispose()
    // must remove the probe before the object goes.
    m_bufferProbe = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &EventSink::OnBuffer, this, nullptr);
    gst_object_unref(pad);
}

EventSink::~EventSink() { dispose(); }

void EventSink::play() { gst_element_set_state(m_pipeline, GST_STATE_PLAYING); }

void EventSink::dispose() {
    // Makes a second call harmless: the destructor calls this again after a test has disposed of
    // the sink itself.
    if (!m_pipeline)
        return;
    GstPad* pad = gst_element_get_static_pad(m_appsrc, "src");
    gst_pad_remove_probe(pad, m_bufferProbe);
    gst_object_unref(pad);
    m_probe.reset();
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_appsrc = nullptr;
}

// Runs on the thread that pushes the buffer, hence the copy of its contents and the lock shared
// with buffers().
GstPadProbeReturn EventSink::OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    EventSink& sink = *static_cast<EventSink*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    Buffer seen;
    seen.pts = GST_BUFFER_PTS(buffer);
    GstMapInfo map;
    // A buffer that cannot be mapped is still recorded, with empty bytes.
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        seen.bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
    }
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gchar* text = gst_caps_to_string(caps);
        seen.caps = text;
        g_free(text);
        gst_caps_unref(caps);
    }
    std::lock_guard<std::mutex> lock(sink.m_mutex);
    sink.m_buffers.push_back(seen);
    return GST_PAD_PROBE_OK;
}

std::vector<int> DcStates(const orvane::fakehost::PadProbe& probe) {
    std::vector<int> states;
    for (const auto& event : probe.events())
        if (auto dc = boost::dynamic_pointer_cast<CDCStateEvent>(event))
            states.push_back(dc->getState());
    return states;
}

// The event records go with the probe, so after dispose() this is empty and the counts below are
// 0, whereas buffers() keeps what it gathered.
std::vector<int> EventSink::dcStates() const { return m_probe ? DcStates(*m_probe) : std::vector<int>(); }

size_t EventSink::pings() const {
    size_t n = 0;
    if (m_probe)
        for (const auto& event : m_probe->events())
            n += event->getKind() == CEventBase::Ping;
    return n;
}

size_t EventSink::endOfStreams() const {
    size_t n = 0;
    if (m_probe)
        for (GstEventType type : m_probe->eventTypes())
            n += type == GST_EVENT_EOS;
    return n;
}

std::vector<EventSink::Buffer> EventSink::buffers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffers;
}

void EventServiceTest::SetUpTestSuite() { orvane::fakehost::GstTestEnv::Init(); }

void EventServiceTest::SetUp() {
    service = CTavixEventService::GetService();
    device = std::make_shared<orvane::fakehost::FakeDevice>();
    device->setCredentials(kUser, kPassword, "0", "0");
    boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext> context(device->newContext());
    camera = boost::make_shared<CTestCamera>(
        context, "127.0.0.1", boost::make_shared<orvane::tavix_utility::v1_0::CTavixModelList>("/nonexistent"),
        "/nonexistent");
}

void EventServiceTest::TearDown() {
    // Registrations a failed test left behind must not reach into the next one.
    EXPECT_TRUE(WaitUntil([this] { return connectionCount() == 0; })) << "connections left";
}

STavixEventConnectionOption EventServiceTest::streamOption(const DevSim& dev, const std::string& path) const {
    STavixEventConnectionOption option;
    option.XferType = 2;
    option.Url = "http://127.0.0.1" + path;
    option.Auth.setUserName(kUser);
    option.Auth.setPassword(kPassword);
    option.Auth.setPort(dev.port("http"));
    option.Auth.setSecure(orvane::tavix_http_utility::v1_0::CHandlerAuth::LOW);
    option.Auth.setAuthType(CURLAUTH_ANY);
    option.PingInterval = 50;
    option.TimeoutConnect = 1000;
    // Twenty ping periods of 50 ms fit into this limit, so a few late pings do not end a stream.
    option.TimeoutHeartbeat = 1000;
    return option;
}

STavixEventConnectionOption EventServiceTest::pollOption(const DevSim& dev, const std::string& path,
                                                         int pollMs) const {
    STavixEventConnectionOption option = streamOption(dev, path);
    option.XferType = 0;
    option.PollingInterval = pollMs;
    option.TimeoutConnect = 400;
    option.TimeoutHeartbeat = 0;
    return option;
}

::testing::AssertionResult EventServiceTest::injectedActivation(DevSim& dev, const std::string& route,
                                                               const EventSink& sink) {
    if (!dev.waitForStreams(route, 1))
        return ::testing::AssertionFailure() << "no stream open on " << route;
    dev.inject(route, "dc 0 2");
    // The whole list is compared: a contact event from before the call, or a duplicate, gives {1,
    // 1}, and the wait then runs its full ten seconds and fails.
    if (!WaitUntil([&] { return sink.dcStates() == std::vector<int>{1}; }))
        return ::testing::AssertionFailure() << sink.dcStates().size() << " contact events";
    return ::testing::AssertionSuccess();
}

// Must not be called on the curl strand: the posted handler could not run while get() blocks it.
size_t EventServiceTest::connectionCount() {
    auto done = std::make_shared<std::promise<size_t>>();
    auto result = done->get_future();
    boost::shared_ptr<CTavixEventService> s = service;
    // The handler holds the service and the promise by shared pointer, so both last until it has
    // run.
    service->getCurl().post([s, done] { done->set_value(s->connectionCount()); });
    return result.get();
}

bool EventServiceTest::waitForNoConnection(const STavixEventConnectionOption& option) {
    return WaitUntil([this, option] {
        // A promise can be set only once, so each poll makes its own.
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        boost::shared_ptr<CTavixEventService> s = service;
        service->getCurl().post([s, done, option] { done->set_value(!s->findConnection(option)); });
        return result.get();
    });
}

} // namespace eventtest
