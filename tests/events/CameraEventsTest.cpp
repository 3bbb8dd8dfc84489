// The camera's event, multi-event and analytics streams through its create operations and the
// stream controllers, with the profile's event stream, the real event service and the
// simulated device.
#include "EventTestKit.h"

#include <CameraProfileKit.h>

#include <support/GstTestEnv.h>
#include <support/LogCapture.h>
#include <support/StreamDriver.h>

#include <boost/optional/optional_io.hpp>
#include <gst/app/gstappsrc.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace eventtest;
using cameratest::CameraProfileKit;
using cameratest::Profile;
using orvane::device_handler::RTN_BAD_PARAMETER;
using orvane::device_handler::RTN_INTERNAL_ERROR;
using orvane::device_handler::RTN_NOT_SUPPORTED;
using orvane::device_handler::RTN_OUT_OF_RANGE;
using orvane::device_handler::StreamState_Playing;
using orvane::device_handler::v1_0::CError;
using orvane::device_handler::v1_0::CVideoEventBase;
using orvane::device_handler::v1_0::IEventStreamController;
using orvane::device_handler::v1_0::IStreamController;
using orvane::fakehost::PadProbe;
using orvane::fakehost::StreamDriver;
using orvane::fakehost::SyslogCapture;
using namespace orvane::tavix_utility::v1_0;

namespace {

// A profile with two dry contacts (inactive when open), three motion events per camera and an
// event stream on /events with the given extension parameters.
std::string EventProfile(const std::string& extParams) {
    // The parameters are pasted in as they are, between two raw strings, so callers must pass
    // well-formed Param elements.
    return Profile(R"(
  <DryContactInputProperties>
    <DryContactInputCount><DefaultValue>2</DefaultValue></DryContactInputCount>
    <DryContactInputState><DefaultValue>true</DefaultValue></DryContactInputState>
  </DryContactInputProperties>
  <VideoEventProperties>
    <VideoEventCount><DefaultValue>3</DefaultValue></VideoEventCount>
  </VideoEventProperties>
  <EventStream>
    <ValidValues>
      <URL><Protocol>http</Protocol><Base>events</Base></URL>
      <ExtParams>)" + extParams + R"(</ExtParams>
    </ValidValues>
  </EventStream>)");
}

// Pings every 50 ms instead of the default 1000 keep these tests short; the pauses of 150 ms below
// span three ping intervals.
const char kFastParams[] = R"(<Param name="PingInterval">50</Param><Param name="TimeoutHeartbeat">2000</Param>)";

class CameraEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::fakehost::GstTestEnv::Init(); }

    // A test camera with the profile loaded; its event connections go to the device's port.
    template <class Camera = CTestCamera>
    boost::shared_ptr<Camera> camera(const std::string& extParams, unsigned short port) {
        // Writing over the same file lets one test load several profiles in turn. The file and the
        // model must be in place before the camera is made and initialized, as the profile is read
        // then.
        kit.dir.write("vx100.xml", EventProfile(extParams));
        kit.device->deviceDb()->seedString("dhDevice_model", "VX-100");
        // While initialize() runs, the credentials name another port, so its own requests don't go
        // to the simulated device. The wanted port is set only afterwards, for the event
        // connections.
        kit.credentials(cameratest::ClosedPort());
        boost::shared_ptr<Camera> loaded = kit.camera<Camera>();
        // This is an EXPECT because the ASSERT macros return without a value and so can't be used
        // in a function that returns one.
        EXPECT_TRUE(loaded->initialize()) << "the profile did not load";
        kit.credentials(port);
        return loaded;
    }

    // Every test starts with its own kit and a profile with an empty body, which camera()
    // overwrites.
    CameraProfileKit kit{{"vx100.xml", Profile("")}};
};

TEST_F(CameraEventsTest, ConnectionOptionsComeFromTheProfilesEventStream) {
    // An optional of boost::none means the profile leaves that value unset. The rows also pin how
    // text is read: only the exact word "poll" gives transfer type 0, everything else here gives
    // 2; "2500ms" is read up to its digits as 2500, and "abc" gives 0, while an empty ping
    // interval keeps the default of 1000.
    struct Row {
        const char* what;
        const char* params;
        int xfer, ping;
        boost::optional<int> polling, data, connect, heartbeat;
        bool secureInUrl, restart;
    } rows[] = {
        {"poll every 5000", R"(<Param name="XferType">poll</Param><Param name="PollingInterval">5000</Param>)", 0,
         1000, 5000, boost::none, boost::none, boost::none, false, false},
        {"Poll is no poll", R"(<Param name="XferType">Poll</Param>)", 2, 1000, boost::none, boost::none,
         boost::none, boost::none, false, false},
        {"empty ping interval keeps 1000", R"(<Param name="PingInterval"></Param>)", 2, 1000, boost::none,
         boost::none, boost::none, boost::none, false, false},
        {"ping interval without digits gives 0", R"(<Param name="PingInterval">abc</Param>)", 2, 0, boost::none,
         boost::none, boost::none, boost::none, false, false},
        {"time limits and flags",
         R"(<Param name="TimeoutData">7000</Param><Param name="TimeoutConnect">2500ms</Param>)"
         R"(<Param name="TimeoutHeartbeat">9000</Param><Param name="SecureInUrl">true</Param>)"
         R"(<Param name="RestartAfterChange">true</Param>)",
         2, 1000, boost::none, 7000, 2500, 9000, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new camera for each row, because the parameters are taken from the profile that its
        // initialize() loaded.
        auto cam = camera(row.params, 8080);
        STavixEventConnectionOption option;
        // A CError tests true when it holds an error, so ASSERT_FALSE demands success here and in
        // the create calls below.
        ASSERT_FALSE(cam->GetEventConnectionOptions(0, Dry_Contact, option));
        // The URL shows neither the login nor port 8080; the login is held in option.Auth.
        EXPECT_EQ(option.Url, "http://127.0.0.1/events"); // no credentials in it
        EXPECT_EQ(option.Auth.getUserName(), "admin");
        EXPECT_EQ(option.XferType, row.xfer);
        EXPECT_EQ(option.PingInterval, row.ping);
        EXPECT_EQ(option.PollingInterval, row.polling);
        EXPECT_EQ(option.TimeoutData, row.data);
        EXPECT_EQ(option.TimeoutConnect, row.connect);
        EXPECT_EQ(option.TimeoutHeartbeat, row.heartbeat);
        EXPECT_EQ(option.SecureInUrl, row.secureInUrl);
        EXPECT_EQ(option.RestartAfterChange, row.restart);
    }
    // A profile without an event stream.
    kit.dir.write("vx100.xml", Profile("<UnitProperties/>"));
    auto bare = kit.camera<CTestCamera>();
    ASSERT_TRUE(bare->initialize());
    STavixEventConnectionOption option;
    const CError error = bare->GetEventConnectionOptions(0, Dry_Contact, option);
    EXPECT_EQ(error.getCode(), RTN_NOT_SUPPORTED);
    EXPECT_EQ(error.getDetails(), "Could not read Event Stream Profile from xml!");
}

TEST_F(CameraEventsTest, DryContactStreamsThroughTheirControllers) {
    DevSim dev("stream /events\nend\n");
    auto cam = camera(kFastParams, dev.port("http"));
    IStreamController* raw = nullptr;
    // The profile counts two inputs, so 0 and 1 are valid; 2 is the first beyond the end, and -1
    // tests the lower bound.
    EXPECT_EQ(cam->CreateEventStream(raw, 2).getCode(), RTN_OUT_OF_RANGE);
    EXPECT_EQ(cam->CreateEventStream(raw, -1).getCode(), RTN_OUT_OF_RANGE);

    ASSERT_FALSE(cam->CreateEventStream(raw, 1));
    // The caller owns the controller that a create call returns, so it goes into a unique_ptr at
    // once. The raw pointer is then free to be used again for the second stream.
    std::unique_ptr<IStreamController> first(raw);
    StreamDriver firstDriver(*first);
    // Held by pointer, unlike the second probe, because it must be let go before its controller is
    // deleted in the middle of the test.
    auto firstProbe = std::make_unique<PadProbe>(first->getPad());
    ASSERT_TRUE(firstDriver.drive(StreamState_Playing));
    // The report is injected only once the device has the stream open, as it needs a connection to
    // travel on.
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    dev.inject("/events", "dc 1 2");
    // Active when closed: the profile's state "true".
    ASSERT_TRUE(WaitUntil([&] { return DcStates(*firstProbe) == std::vector<int>{1}; }));

    // A second stream of the input tells the first it is no longer valid and takes over.
    ASSERT_FALSE(cam->CreateEventStream(raw, 1));
    std::unique_ptr<IStreamController> second(raw);
    // The notice is posted on the first stream's own bus, so the first driver must still be there
    // to see it.
    EXPECT_TRUE(firstDriver.bus().waitForNoLongerValid(1));
    StreamDriver secondDriver(*second);
    PadProbe secondProbe(second->getPad());
    ASSERT_TRUE(secondDriver.drive(StreamState_Playing));
    // The stale stream goes: the newer one keeps its registration.
    firstProbe.reset();
    first.reset();
    // The pause gives a wrong removal time to take effect. Without it the checks below could pass
    // before the connection had a chance to close.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    dev.inject("/events", "dc 1 1");
    // State 1 is open, which is inactive here, so the event holds 0. The list must be exactly {0}:
    // the second stream sees nothing of the earlier "dc 1 2".
    EXPECT_TRUE(WaitUntil([&] { return DcStates(secondProbe) == std::vector<int>{0}; }));
    EXPECT_EQ(dev.openStreams("/events"), 1u);
    second.reset();
    // The connection is closed some time after the controller has gone, so the count is polled
    // instead of read once.
    EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));
}

// The profile's VideoEventCount of 3 gives the indexes 0 to 2. One addVideoEventType call has to
// cover them all over a single connection, and one removeType call has to take them all away
// again.
TEST_F(CameraEventsTest, MultiEventKindsRegisterEveryVideoEventIndex) {
    DevSim dev("stream /events\nend\n");
    auto cam = camera(kFastParams, dev.port("http"));
    IEventStreamController* raw = nullptr;
    ASSERT_FALSE(cam->CreateMultiEventStream(raw));
    std::unique_ptr<IEventStreamController> controller(raw);
    StreamDriver driver(*controller);
    PadProbe probe(controller->getPad());
    ASSERT_TRUE(driver.drive(StreamState_Playing));

    // The capture starts just before the refused type, whose log line is checked along with the
    // error returned.
    SyslogCapture syslogLines;
    const CError door = controller->addType("Door");
    EXPECT_EQ(door.getCode(), RTN_BAD_PARAMETER);
    EXPECT_EQ(door.getDetails(), "Unsupported Multi Event Type");
    EXPECT_TRUE(syslogLines.lines().contains("[AddMultiEventType] Unsupported Multi Event Type[Door]"));

    // The odd capitals are deliberate: the kind is matched here without regard to case.
    ASSERT_FALSE(controller->addVideoEventType(0, "motion_EVENT"));
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // Two reports in one injection, for the highest and the lowest index. The first carries a box,
    // the second none.
    dev.inject("/events", "motion 2 1 0.25 0.25 0.5 0.5\nmotion 0 1");
    ASSERT_TRUE(WaitUntil([&] { return probe.events().size() >= 2; }));
    std::vector<unsigned> indexes;
    for (const auto& e : probe.events())
        if (auto motion = boost::dynamic_pointer_cast<CVideoEventBase>(e))
            indexes.push_back(motion->getIndex());
    // Sorted, so that the order in which the two events arrive doesn't matter.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<unsigned>{0, 2}));

    ASSERT_FALSE(controller->removeType("Motion_Event"));
    // With the last index removed nothing needs the connection any more, so the device must see it
    // close.
    EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));

    // The controller doesn't keep its camera alive. Once the camera has gone, the controller must
    // answer with an error and not reach for it.
    cam.reset();
    const CError gone = controller->removeType("Motion_Event");
    EXPECT_EQ(gone.getCode(), RTN_INTERNAL_ERROR);
    EXPECT_EQ(gone.getDetails(), "CTavixCamera ojbect not exist");
}

TEST_F(CameraEventsTest, AnalyticsStreamPushesGridsUntilItsControllerGoes) {
    DevSim dev("stream /events\nend\n");
    auto cam = camera(kFastParams, dev.port("http"));
    IStreamController* raw = nullptr;
    // Case matters for this call, unlike for addVideoEventType: "motion_metastream" is refused,
    // while "Motion_MetaStream" is accepted below.
    const CError wrong = cam->CreateVideoAnalyticsStream(raw, "motion_metastream");
    EXPECT_EQ(wrong.getCode(), RTN_BAD_PARAMETER);
    EXPECT_EQ(wrong.getDetails(), "Analytics Stream only supports MOTION_METASTREAM/FACE_METASTREAM");

    ASSERT_FALSE(cam->CreateVideoAnalyticsStream(raw, "Motion_MetaStream"));
    std::unique_ptr<IStreamController> controller(raw);
    auto source = orvane::fakehost::FindElement(controller->getPipeline(), "appsrc");
    ASSERT_TRUE(source);
    // These caps are in place before any grid has come. The call returns a reference of its own,
    // which is released below once the text is made.
    GstCaps* caps = gst_app_src_get_caps(GST_APP_SRC(source.get()));
    ASSERT_TRUE(caps);
    gchar* text = gst_caps_to_string(caps);
    EXPECT_STREQ(text, "video/x-raw, width=(int)40, height=(int)30, framerate=(fraction)0/1, "
                       "format=(string)GRAY8, objecttype=(string)motion");
    g_free(text);
    gst_caps_unref(caps);
    // The host links the stream's pad; a sink stands in.
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // No buffer comes before the first grid, so a sink that waited for one would hold up the
    // change to PLAYING; async=FALSE avoids that. With sync=FALSE it doesn't wait for the clock
    // either.
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    // The bin takes ownership of the sink. It must be added before the link is made, since
    // GStreamer refuses to link pads whose elements don't share a parent.
    gst_bin_add(GST_BIN(controller->getPipeline()), sink);
    ASSERT_EQ(gst_pad_link(controller->getPad(), gst::ref_gptr<GstPad>::take(
                                                     gst_element_get_static_pad(sink, "sink")).get()),
              GST_PAD_LINK_OK);
    StreamDriver driver(*controller);
    PadProbe probe(controller->getPad());
    ASSERT_TRUE(driver.drive(StreamState_Playing));
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // A grid of 3 by 2 for camera 0 needs 6 bytes, and "abcdef" is exactly that, so the whole text
    // must come out as one buffer.
    dev.inject("/events", "grid 0 3 2 abcdef");
    ASSERT_TRUE(probe.waitForBuffers(1));
    EXPECT_EQ(probe.buffers()[0], "abcdef");
    controller.reset();
    EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));
}

// A vendor camera that replaces both removals and counts what reaches them.
class CRemovalCountingCamera : public CTestCamera {
public:
    using CTestCamera::CTestCamera;

    CError RemoveEventDc(int input) override {
        // Counting comes first and the base class still does the work. Without that forward the
        // registration would stay and the device's stream would never close.
        ++dryContactRemovals;
        return CTestCamera::RemoveEventDc(input);
    }
    CError RemoveVideoAnalyticsStream(int camera, const std::string& type) override {
        ++analyticsRemovals;
        return CTestCamera::RemoveVideoAnalyticsStream(camera, type);
    }

    // Atomic, so that the test may read a count while a removal on another thread adds to it.
    std::atomic<int> dryContactRemovals{0};
    std::atomic<int> analyticsRemovals{0};
};

TEST_F(CameraEventsTest, DeletedControllersRemoveThroughTheVendorsOverrideUnlessReplaced) {
    DevSim dev("stream /events\nend\n");
    auto cam = camera<CRemovalCountingCamera>(kFastParams, dev.port("http"));
    // Both kinds of stream go through the same steps. The removals member is a reference to the
    // camera's live counter, not a copy, so the checks in the loop see it change.
    struct Row {
        const char* what;
        std::function<CError(IStreamController*&)> create;
        std::atomic<int>& removals;
    } rows[] = {
        {"dry contact", [&](IStreamController*& c) { return cam->CreateEventStream(c, 1); }, cam->dryContactRemovals},
        {"analytics", [&](IStreamController*& c) { return cam->CreateVideoAnalyticsStream(c, "Face_MetaStream"); },
         cam->analyticsRemovals},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        IStreamController* raw = nullptr;
        ASSERT_FALSE(row.create(raw));
        std::unique_ptr<IStreamController> stale(raw);
        ASSERT_TRUE(dev.waitForStreams("/events", 1));
        // The second stream is created while the first controller still exists; this is what makes
        // the first one stale.
        ASSERT_FALSE(row.create(raw));
        std::unique_ptr<IStreamController> current(raw);
        // The replaced stream's controller goes: the newer stream keeps its registration.
        stale.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Deleting a replaced controller must not reach the override at all. If it did, it would
        // take away the registration that now belongs to the newer stream.
        EXPECT_EQ(row.removals, 0);
        EXPECT_EQ(dev.openStreams("/events"), 1u);
        current.reset();
        // Read without waiting: the override has run by the time the controller's deletion
        // returns. Only the closing of the connection, checked next, comes later.
        EXPECT_EQ(row.removals, 1);
        // The count must be back at 0 before the next row, whose wait for one stream would
        // otherwise be met by this one.
        EXPECT_TRUE(WaitUntil([&] { return dev.openStreams("/events") == 0; }));
    }
}

} // namespace
