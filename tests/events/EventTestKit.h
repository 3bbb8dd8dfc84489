// Pieces of the event tests: the event service with a test camera, application sources in
// running pipelines with what flows out of them, and the connection options of the tests
// (millisecond periods, so the suite stays fast).
#pragma once

#include "TestCamera.h"

#include <events/tavixEventService.h>

#include <support/DevSim.h>
#include <support/FakeDeviceContext.h>
#include <support/PadProbe.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eventtest {

using orvane::fakehost::DevSim;
using orvane::tavix_utility::v1_0::CTavixEventService;
using orvane::tavix_utility::v1_0::STavixEventConnectionOption;

extern const char kUser[];
extern const char kPassword[];

// Polls the condition every 10 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// DryContactState of each dry-contact event that passed the probe.
std::vector<int> DcStates(const orvane::fakehost::PadProbe& probe);

// A running pipeline that holds one application source ("appsrc") and watches its "src" pad.
class EventSink {
public:
    explicit EventSink(const char* caps = nullptr);
    ~EventSink();
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    CTavixEventService::SourceRef source() const { return CTavixEventService::SourceRef(m_appsrc); }
    GstElement* element() const { return m_appsrc; }
    GstElement* pipeline() const { return m_pipeline; }
    orvane::fakehost::PadProbe& probe() { return *m_probe; }
    void play();
    // Sets the pipeline to NULL and drops it; the source is gone afterwards.
    void dispose();

    // DryContactState of each dry-contact event so far, and how many pings and ends of stream.
    std::vector<int> dcStates() const;
    size_t pings() const;
    size_t endOfStreams() const;
    // Buffers with their time stamps and the caps on the pad when each passed.
    struct Buffer {
        std::string bytes;
        GstClockTime pts;
        std::string caps;
    };
    std::vector<Buffer> buffers() const;

private:
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    GstElement* m_pipeline = nullptr;
    GstElement* m_appsrc = nullptr;
    std::unique_ptr<orvane::fakehost::PadProbe> m_probe;
    gulong m_bufferProbe = 0;
    mutable std::mutex m_mutex;
    std::vector<Buffer> m_buffers;
};

// The event service of the process with a test camera over a fake device context.
class EventServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Streaming from http://127.0.0.1/PATH, the device's http port put in by the connection,
    // pings every 50 ms, heartbeat time-out 1 s.
    STavixEventConnectionOption streamOption(const DevSim& dev, const std::string& path) const;
    // Polling every pollMs, a request abandoned after 400 ms.
    STavixEventConnectionOption pollOption(const DevSim& dev, const std::string& path, int pollMs) const;

    // Once the route's stream is open, injects "dc 0 2" and waits until the sink's contact
    // events are the one active event.
    ::testing::AssertionResult injectedActivation(DevSim& dev, const std::string& route, const EventSink& sink);
    // Waits until the service holds no connection for the option (after a removal).
    bool waitForNoConnection(const STavixEventConnectionOption& option);
    size_t connectionCount();

    boost::shared_ptr<CTavixEventService> service;
    std::shared_ptr<orvane::fakehost::FakeDevice> device;
    boost::shared_ptr<CTestCamera> camera;
};

} // namespace eventtest
