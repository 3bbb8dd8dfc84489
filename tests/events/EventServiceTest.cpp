// The event service and its connections end to end: the simulated device's streaming and polled
// routes, through the test camera's parse operations, into running application sources.
#include "EventTestKit.h"

#include <support/GstTestEnv.h>
#include <support/LogCapture.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace eventtest;
using orvane::fakehost::DevSim;
using orvane::fakehost::SyslogCapture;
using namespace orvane::tavix_utility::v1_0;
using std::chrono::milliseconds;

namespace {

const char kStreamScenario[] = R"(
user admin pw-Ev3nts
auth digest
stream /events
end
)";

TEST_F(EventServiceTest, DryContactStreamTurnsInjectedStatesIntoEventsAndPings) {
    DevSim dev(kStreamScenario);
    EventSink sink;
    sink.play();
    STavixEventDcProperties properties;
    properties.activeState = DC_CLOSED;
    service->AddEventDc(camera, sink.source(), streamOption(dev, "/events"), properties, 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // 2, 1, 3, 3 with active state 2: active, inactive, inactive, and the repeat sends nothing.
    for (const char* part : {"dc 0 2", "dc 0 1", "dc 0 3", "dc 0 3", "dc 1 2"}) {
        dev.inject("/events", part);
        std::this_thread::sleep_for(milliseconds(30));
    }
    EXPECT_TRUE(WaitUntil([&] { return sink.dcStates().size() >= 3 && sink.pings() >= 3; }));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(sink.dcStates(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(sink.endOfStreams(), 0u);
    // The credentials reached the device through curl (digest), not the URL.
    EXPECT_EQ(dev.requests("/events").back().auth, "digest");
    EXPECT_TRUE(dev.requests("/events").back().authorized);

    service->DelEventDc(streamOption(dev, "/events").Url, 0);
    EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));
}

TEST_F(EventServiceTest, SilentStreamEndsAfterHeartbeatAndRecovers) {
    // The device answers and then sends nothing while keeping the connection open.
    DevSim dev(R"(
stream /quiet
  interval 50
  part dc 0 2
  scheduled 1
end
)");
    EventSink sink;
    sink.play();
    STavixEventConnectionOption option = streamOption(dev, "/quiet");
    option.TimeoutHeartbeat = 300;
    SyslogCapture syslogLines;
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.dcStates().size() == 1; }));
    // Heartbeat time-out: an end of stream, then the silent transfer is ended and set up again.
    EXPECT_TRUE(WaitUntil([&] { return sink.endOfStreams() >= 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(syslogLines.lines().waitFor("Heartbeat timeout, send EOS to pipeline.."));
    EXPECT_TRUE(dev.waitForRequests("/quiet", 2, std::chrono::seconds(5)));
    // After the end of stream the events flow again.
    // The device learns that the silent connection is gone only when a write to it fails, so it
    // may still count it as open: inject until the part reaches the connection that replaced it.
    ASSERT_TRUE(dev.waitForStreams("/quiet", 1));
    EXPECT_TRUE(WaitUntil([&] {
        dev.inject("/quiet", "dc 0 1");
        return WaitUntil([&] { return sink.dcStates().size() >= 2; }, std::chrono::milliseconds(200));
    }));
    const size_t pingsNow = sink.pings();
    EXPECT_TRUE(WaitUntil([&] { return sink.pings() > pingsNow; }));

    service->DelEventDc(option.Url, 0);
}

TEST_F(EventServiceTest, EndedStreamIsSetUpAgainAndPushesAfterItsEnd) {
    DevSim dev(kStreamScenario);
    EventSink sink;
    sink.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    ASSERT_EQ(dev.closeStreams("/events"), 1);
    EXPECT_TRUE(WaitUntil([&] { return sink.endOfStreams() == 1; }));
    EXPECT_TRUE(dev.waitForRequests("/events", 2));
    EXPECT_TRUE(injectedActivation(dev, "/events", sink));

    service->DelEventDc(option.Url, 0);
}

TEST_F(EventServiceTest, PolledFeedKeepsItsCadenceAndTreatsErrorAnswersAsFailures) {
    // 401 and 429 answers carry bodies that would parse as events: they must not.
    DevSim dev(R"(
route /poll
  answer 200 text/plain dc 0 2
  answer 401 text/plain dc 0 1
  answer 429 text/plain dc 0 1
  answer 302 text/plain dc 0 1
  answer 200 text/plain dc 0 2
  answer 200 text/plain dc 0 1
end
)");
    EventSink sink;
    sink.play();
    const STavixEventConnectionOption option = pollOption(dev, "/poll", 150);
    SyslogCapture syslogLines;
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForRequests("/poll", 6));
    EXPECT_TRUE(WaitUntil([&] { return sink.dcStates().size() >= 2; }));
    EXPECT_EQ(sink.dcStates(), (std::vector<int>{1, 0}));
    EXPECT_GE(sink.endOfStreams(), 3u); // 401, 429 and 302
    EXPECT_TRUE(syslogLines.lines().contains("category HTTP"));
    const auto requests = dev.requests("/poll");
    for (size_t i = 1; i < 6; ++i) {
        const long gap = requests[i].ms - requests[i - 1].ms;
        EXPECT_GE(gap, 110) << "request " << i; // 150 ms from start to start, less arrival jitter
        EXPECT_LE(gap, 600) << "request " << i;
    }
    service->DelEventDc(option.Url, 0);
}

TEST_F(EventServiceTest, PollThatNeverAnswersIsAbandonedAndRetried) {
    DevSim dev(R"(
route /hole
  blackhole
end
)");
    EventSink sink;
    sink.play();
    const STavixEventConnectionOption option = pollOption(dev, "/hole", 100);
    SyslogCapture syslogLines;
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    EXPECT_TRUE(dev.waitForRequests("/hole", 3, std::chrono::seconds(5)));
    EXPECT_TRUE(WaitUntil([&] { return sink.endOfStreams() >= 2; }));
    EXPECT_TRUE(syslogLines.lines().contains("CTavixEventConnection was cancled"));
    service->DelEventDc(option.Url, 0);
}

TEST_F(EventServiceTest, RegistrationsOfOneUrlShareOneConnectionUntilTheLastGoes) {
    DevSim dev(kStreamScenario);
    EventSink first, second;
    first.play();
    second.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventDc(camera, first.source(), option, STavixEventDcProperties(), 0);
    service->AddEventDc(camera, second.source(), option, STavixEventDcProperties(), 1);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    dev.inject("/events", "dc 0 2\ndc 1 1");
    EXPECT_TRUE(WaitUntil([&] { return first.dcStates().size() == 1 && second.dcStates().size() == 1; }));
    EXPECT_EQ(first.dcStates(), std::vector<int>{1});
    EXPECT_EQ(second.dcStates(), std::vector<int>{0});
    size_t answered = 0;
    for (const auto& request : dev.requests("/events"))
        answered += request.status == 200;
    EXPECT_EQ(answered, 1u);

    service->DelEventDc(option.Url, 0);
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(dev.openStreams("/events"), 1u);
    service->DelEventDc(option.Url, 1);
    EXPECT_TRUE(waitForNoConnection(option));
    EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));
}

TEST_F(EventServiceTest, RegistrationRightAfterTheLastRemovalBringsTheConnectionBack) {
    DevSim dev(kStreamScenario);
    EventSink sink;
    sink.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // The removal cancels the connection; the registration joins it before the service erases it.
    service->DelEventDc(option.Url, 0);
    service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForRequests("/events", 2));
    EXPECT_TRUE(injectedActivation(dev, "/events", sink));
    service->DelEventDc(option.Url, 0);
}

TEST_F(EventServiceTest, StaleStreamRemovalKeepsTheReplacementsRegistration) {
    DevSim dev(kStreamScenario);
    EventSink stale, replacement;
    stale.play();
    replacement.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventDc(camera, stale.source(), option, STavixEventDcProperties(), 0);
    service->AddEventDc(camera, replacement.source(), option, STavixEventDcProperties(), 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    service->DelEventDc(option, 0, stale.element());
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_TRUE(injectedActivation(dev, "/events", replacement));
    EXPECT_TRUE(stale.dcStates().empty());
    service->DelEventDc(option, 0, replacement.element());
    EXPECT_TRUE(waitForNoConnection(option));
}

TEST_F(EventServiceTest, NoPasswordReachesSyslog) {
    DevSim dev(kStreamScenario);
    EventSink sink;
    sink.play();
    STavixEventConnectionOption option = streamOption(dev, "/events");
    // Even a URL that does carry user information is logged without it.
    option.Url = std::string("http://") + kUser + ":" + kPassword + "@127.0.0.1:1/events?x=1";
    SyslogCapture syslogLines;
    service->AddEventOrMetadata(camera, sink.source(), option, 0, Motion_Event, 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    dev.inject("/events", "throw");
    ASSERT_TRUE(syslogLines.lines().waitFor("ParseEvent caught exception"));
    dev.closeStreams("/events");
    ASSERT_TRUE(dev.waitForRequests("/events", 2));
    service->DelEventOrMetadata(option.Url, 0, Motion_Event, 0);
    ASSERT_TRUE(syslogLines.lines().waitFor("delMultiEventType url[http://127.0.0.1:1/events?x=1]"));
    EXPECT_TRUE(syslogLines.lines().contains("Setup url[http://127.0.0.1:" + std::to_string(dev.port("http")) +
                                             "/events?x=1]"))
        << syslogLines.lines().str();
    EXPECT_TRUE(syslogLines.lines().lacks(kPassword));
    EXPECT_TRUE(device->noPasswordIn(syslogLines.lines()));
    EXPECT_TRUE(waitForNoConnection(option));
}

TEST_F(EventServiceTest, MetadataBuffersCarryTheirCapsAndRunningTimeStamps) {
    DevSim dev(kStreamScenario);
    EventSink sink("video/x-raw,width=40,height=30,framerate=0/1,format=GRAY8,objecttype=motion");
    sink.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventOrMetadata(camera, sink.source(), option, 0, Motion_MetaStream, 0);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // Apart, so that each comes in a write of its own (the last report of a write wins).
    for (const char* part : {"grid 0 4 3 abcdefghijkl", "grid 0 4 3 short", "grid 0 2 2 wxyz"}) {
        dev.inject("/events", part);
        std::this_thread::sleep_for(milliseconds(30));
    }
    ASSERT_TRUE(WaitUntil([&] { return sink.buffers().size() >= 2; }));
    std::this_thread::sleep_for(milliseconds(100));
    const auto buffers = sink.buffers();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].bytes, "abcdefghijkl");
    EXPECT_NE(buffers[0].caps.find("width=(int)4, height=(int)3"), std::string::npos) << buffers[0].caps;
    EXPECT_EQ(buffers[1].bytes, "wxyz");
    EXPECT_NE(buffers[1].caps.find("width=(int)2, height=(int)2"), std::string::npos) << buffers[1].caps;
    // A running time: near the pipeline's, not a wall-clock time of decades.
    GstClock* clock = gst_element_get_clock(sink.pipeline());
    ASSERT_TRUE(clock);
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(sink.pipeline());
    gst_object_unref(clock);
    for (const auto& b : buffers) {
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(b.pts));
        EXPECT_LE(b.pts, running);
        EXPECT_GT(b.pts + 10 * GST_SECOND, running);
    }
    service->DelEventOrMetadata(option.Url, 0, Motion_MetaStream, 0);
    EXPECT_TRUE(waitForNoConnection(option));
}

// Counts the buffers (their memory) and events released since it was made.
struct Released {
    std::atomic<int> count{0};

    GstBuffer* buffer() {
        static char bytes[4] = {'a', 'b', 'c', 'd'};
        return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, bytes, sizeof bytes, 0, sizeof bytes, this,
                                           [](gpointer self) { ++static_cast<Released*>(self)->count; });
    }
    GstEvent* event() {
        GstEvent* e = gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_OOB, gst_structure_new_empty("counted"));
        gst_mini_object_weak_ref(GST_MINI_OBJECT(e), [](gpointer self, GstMiniObject*) { ++static_cast<Released*>(self)->count; },
                                 this);
        return e;
    }
};

TEST_F(EventServiceTest, PushesIntoASourceThatIsGoneAreDropped) {
    // Pushed while the source lives but takes nothing (a live source only paused): released
    // when the source goes with them still waiting.
    {
        Released released;
        {
            EventSink waiting("video/x-raw,format=GRAY8");
            gst_element_set_state(waiting.pipeline(), GST_STATE_PAUSED);
            for (int i = 0; i < 3; ++i) {
                CTavixEventService::AppsrcSendBuffer(waiting.source(), released.buffer(), nullptr);
                CTavixEventService::AppsrcSendEvent(waiting.source(), released.event());
            }
            ASSERT_TRUE(CTavixEventService::WaitForPushes(std::chrono::seconds(10)));
            EXPECT_EQ(released.count, 0);
        }
        EXPECT_EQ(released.count, 6);
    }

    // Pushed after the source has gone: released at once. The handlers of the gone source
    // push nothing into the source registered beside them.
    DevSim dev(kStreamScenario);
    auto gone = std::make_unique<EventSink>();
    EventSink other;
    other.play();
    const STavixEventConnectionOption option = streamOption(dev, "/events");
    service->AddEventDc(camera, gone->source(), option, STavixEventDcProperties(), 0);
    service->AddEventOrMetadata(camera, gone->source(), option, 0, Motion_MetaStream, 0);
    service->AddEventDc(camera, other.source(), option, STavixEventDcProperties(), 1);
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    const CTavixEventService::SourceRef goneRef = gone->source();
    gone.reset();
    Released released;
    CTavixEventService::AppsrcSendBuffer(goneRef, released.buffer(), nullptr);
    CTavixEventService::AppsrcSendEvent(goneRef, released.event());
    EXPECT_EQ(released.count, 2);
    dev.inject("/events", "dc 0 2\ngrid 0 2 2 wxyz");
    dev.closeStreams("/events"); // an end of stream for the gone source too
    EXPECT_TRUE(dev.waitForRequests("/events", 2));
    EXPECT_TRUE(WaitUntil([&] { return other.endOfStreams() >= 1; }));
    EXPECT_TRUE(other.dcStates().empty());
    EXPECT_TRUE(other.buffers().empty());
    service->DelEventDc(option.Url, 0);
    service->DelEventDc(option.Url, 1);
    service->DelEventOrMetadata(option.Url, 0, Motion_MetaStream, 0);
    EXPECT_TRUE(waitForNoConnection(option));
}

TEST_F(EventServiceTest, AccountsWithAPasswordSendCredentialsWhateverTheirUserName) {
    // The device knows no account without a user name; what matters is what the request carried.
    DevSim dev("auth basic\nuser admin pw-Ev3nts\nstream /events\nend\n");
    struct Row {
        const char* what;
        const char* user;
        const char* password;
        const char* sent;
    } rows[] = {
        {"user and password", "admin", "pw-Ev3nts", "basic"},
        {"password only: \":password\"", "", "pw-Ev3nts", "basic"},
        {"no account", "", "", "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dev.reset();
        EventSink sink;
        sink.play();
        STavixEventConnectionOption option = streamOption(dev, "/events");
        option.Auth.setUserName(row.user);
        option.Auth.setPassword(row.password);
        option.Auth.setAuthType(CURLAUTH_BASIC);
        service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
        ASSERT_TRUE(dev.waitForRequests("/events", 1));
        const auto request = dev.requests("/events").front();
        EXPECT_EQ(request.auth, row.sent);
        EXPECT_EQ(request.user, row.user);
        service->DelEventDc(option, 0, nullptr);
        EXPECT_TRUE(waitForNoConnection(option));
    }
}

TEST_F(EventServiceTest, AppsrcTimeStampsAreRunningTimesClampedAtZero) {
    EventSink sink("video/x-raw,format=GRAY8");
    struct Row {
        const char* what;
        bool playing;
        gint64 stampBeforeNow; // -1: no stamp
        bool expectStamp;
    } rows[] = {
        {"paused, no clock yet: no stamp", false, 20 * GST_MSECOND, false},
        {"20 ms old", true, 20 * GST_MSECOND, true},
        {"older than the pipeline: 0", true, 3600 * GST_SECOND, true},
        {"no stamp: now", true, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A live source that is only paused has no clock yet; its buffer waits for PLAYING.
        gst_element_set_state(sink.pipeline(), row.playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
        gst_element_get_state(sink.pipeline(), nullptr, nullptr, GST_SECOND);
        const size_t before = sink.buffers().size();
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 4, nullptr);
        if (row.stampBeforeNow >= 0)
            GST_BUFFER_PTS(buffer) = CTavixEventService::GetSystemTime_Gst() - row.stampBeforeNow;
        CTavixEventService::AppsrcSendBuffer(sink.source(), buffer, nullptr);
        if (!row.playing)
            continue; // checked with the next row, once the pipeline runs
        ASSERT_TRUE(WaitUntil([&] { return sink.buffers().size() > before; }));
    }
    const auto buffers = sink.buffers();
    ASSERT_EQ(buffers.size(), 4u);
    // Pushed unstamped; the live source stamps it itself once it runs: a running time, not a
    // wall-clock time taken for one.
    EXPECT_LT(buffers[0].pts, 10 * GST_SECOND);
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(buffers[1].pts));
    EXPECT_EQ(buffers[2].pts, 0u);
    // 20 ms before the fourth buffer's "now", within scheduling noise.
    EXPECT_LT(buffers[1].pts, buffers[3].pts);
    EXPECT_LT(buffers[3].pts - buffers[1].pts, 500 * GST_MSECOND);
}

} // namespace

namespace {

TEST_F(EventServiceTest, TlsDeviceIsVerifiedAndAWrongHostRefused) {
    DevSim::Options options;
    options.https = true;
    DevSim dev(kStreamScenario, options);
    service->SetTrustStore(dev.caFile());
    struct Row {
        const char* what;
        const char* listener;
        bool accepted;
    } rows[] = {
        {"certificate for 127.0.0.1", "https", true},
        {"certificate for another name", "https-wronghost", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EventSink sink;
        sink.play();
        STavixEventConnectionOption option = streamOption(dev, "/events");
        option.Auth.setSecure(orvane::tavix_http_utility::v1_0::CHandlerAuth::HIGH);
        option.Auth.setPort(dev.port(row.listener));
        dev.reset();
        service->AddEventDc(camera, sink.source(), option, STavixEventDcProperties(), 0);
        if (row.accepted) {
            EXPECT_TRUE(injectedActivation(dev, "/events", sink));
        } else {
            // Refused before any request; the host hears of each failed attempt.
            EXPECT_TRUE(WaitUntil([&] { return sink.endOfStreams() >= 2; }));
            EXPECT_TRUE(dev.requests("/events").empty());
        }
        service->DelEventDc(option.Url, 0);
        EXPECT_TRUE(waitForNoConnection(option));
    }
    service->SetTrustStore("");
}

} // namespace

namespace {

TEST_F(EventServiceTest, AfterAnEndOfStreamTheSourceOpensANewStream) {
    // 1.x refuses serialized events after an end of stream until a new stream starts. (Only
    // dry-contact streams see ends of stream, and they carry events only.)
    EventSink sink("video/x-raw,format=GRAY8");
    auto fakesink = orvane::fakehost::FindElement(sink.pipeline(), "sink");
    orvane::fakehost::PadProbe arrived(fakesink.get(), "sink");
    sink.play();
    gst_element_get_state(sink.pipeline(), nullptr, nullptr, GST_SECOND);
    CTavixEventService::AppsrcSendBuffer(sink.source(), gst_buffer_new_allocate(nullptr, 1, nullptr), nullptr);
    ASSERT_TRUE(arrived.waitForBuffers(1));
    CTavixEventService::AppsrcSendEvent(sink.source(), gst_event_new_eos());
    ASSERT_TRUE(arrived.waitForEventType(GST_EVENT_EOS));
    CTavixEventService::AppsrcSendEvent(
        sink.source(), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty("after-eos")));
    EXPECT_TRUE(arrived.waitForEventType(GST_EVENT_CUSTOM_DOWNSTREAM, std::chrono::seconds(2)));
    const auto types = arrived.eventTypes();
    const auto eos = std::find(types.begin(), types.end(), GST_EVENT_EOS);
    ASSERT_NE(eos, types.end());
    EXPECT_NE(std::find(eos, types.end(), GST_EVENT_STREAM_START), types.end());
}

} // namespace

namespace {

TEST_F(EventServiceTest, DevicesAtOneAddressAndAccountsOfOneDeviceGetConnectionsOfTheirOwn) {
    // Two devices on 127.0.0.1 at different ports; one device with two accounts. The URL text
    // and the handler's input are the same for both registrations of a row.
    DevSim portA("stream /events\nend\n"), portB("stream /events\nend\n");
    DevSim accounts("user alice pw-Alice\nuser bob pw-Bob\nauth digest\nstream /events\nend\n");
    struct Row {
        const char* what;
        DevSim* first;
        DevSim* second;
        const char* firstUser;
        const char* secondUser;
    } rows[] = {
        {"one address, two ports", &portA, &portB, kUser, kUser},
        {"one address and port, two accounts", &accounts, &accounts, "alice", "bob"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EventSink firstSink, secondSink;
        firstSink.play();
        secondSink.play();
        STavixEventConnectionOption first = streamOption(*row.first, "/events");
        STavixEventConnectionOption second = streamOption(*row.second, "/events");
        first.Auth.setUserName(row.firstUser);
        second.Auth.setUserName(row.secondUser);
        if (row.first == row.second) {
            first.Auth.setPassword("pw-Alice");
            second.Auth.setPassword("pw-Bob");
        }
        service->AddEventDc(camera, firstSink.source(), first, STavixEventDcProperties(), 0);
        service->AddEventDc(camera, secondSink.source(), second, STavixEventDcProperties(), 0);
        // Each device (each account) is asked for its own feed.
        const auto open = [&row] {
            return row.first == row.second
                       ? row.first->openStreams("/events")
                       : std::min(row.first->openStreams("/events"), row.second->openStreams("/events")) * 2;
        };
        ASSERT_TRUE(WaitUntil([&] { return open() == 2; }));
        if (row.first == row.second) {
            std::set<std::string> users;
            for (const auto& request : row.first->requests("/events"))
                if (request.status == 200)
                    users.insert(request.user);
            EXPECT_EQ(users, (std::set<std::string>{row.firstUser, row.secondUser}));
        }

        row.first->inject("/events", "dc 0 2");
        EXPECT_TRUE(WaitUntil([&] { return firstSink.dcStates() == std::vector<int>{1}; }));
        if (row.first != row.second) {
            // Only the first device spoke.
            std::this_thread::sleep_for(milliseconds(150));
            EXPECT_TRUE(secondSink.dcStates().empty());
            row.second->inject("/events", "dc 0 2");
        }
        EXPECT_TRUE(WaitUntil([&] { return secondSink.dcStates() == std::vector<int>{1}; }));

        // The first registration's removal takes only its own connection away.
        service->DelEventDc(first, 0, nullptr);
        EXPECT_TRUE(waitForNoConnection(first));
        EXPECT_TRUE(WaitUntil([&] { return row.second->openStreams("/events") == 1 && open() < 2; }));
        row.second->inject("/events", "dc 0 1");
        EXPECT_TRUE(WaitUntil([&] { return secondSink.dcStates() == std::vector<int>{1, 0}; }));
        EXPECT_EQ(firstSink.dcStates(), std::vector<int>{1});
        service->DelEventDc(second, 0, nullptr);
        EXPECT_TRUE(waitForNoConnection(second));
    }
}

} // namespace
