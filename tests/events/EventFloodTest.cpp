// Hostile devices beside a healthy camera on the event service's one strand: a device that
// sends without end is held to its connection's receive limit, one whose answer header never
// ends is cut off at the header cap, and neither takes the healthy camera's events, its pings
// or the strand's posted work.
#include "EventTestKit.h"

#include <support/FloodServer.h>
#include <support/LogCapture.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <future>
#include <thread>

using namespace eventtest;
using orvane::fakehost::FloodServer;
using orvane::fakehost::SyslogCapture;
using namespace orvane::tavix_utility::v1_0;
using namespace std::chrono_literals;

namespace {

// Counts the bytes its dry-contact parser is given, and finds no report in them: what the
// flood costs the strand is curl's reading, not the test grammar's parse of every line.
class CountingCamera : public CTestCamera {
public:
    using CTestCamera::CTestCamera;
    bool ParseEventDc(tu::CTavixEventHandlerDc*, const std::string& body, tu::DCState&) override {
        parsed += body.size();
        return false;
    }
    std::atomic<size_t> parsed{0};
};

// The service's limits for the connections of one test, and the defaults back afterwards.
struct Limits {
    Limits(CTavixEventService& service, long long receive) : service(service) { service.SetReceiveLimit(receive); }
    ~Limits() {
        service.SetReceiveLimit(CTavixEventService::kDefaultReceiveLimit);
        service.SetHeaderLimit(CTavixEventService::kDefaultHeaderLimit);
    }
    CTavixEventService& service;
};

TEST_F(EventServiceTest, FloodingDevicesAreHeldToTheirShareBesideAHealthyCamera) {
    const long long kReceiveLimit = 256 * 1024;
    struct Row {
        const char* what;
        FloodServer::Kind kind;
        std::string logged;
    };
    const Row rows[] = {
        {"an endless body is held to the receive limit", FloodServer::Body,
         "sends at the receive limit of " + std::to_string(kReceiveLimit) + " bytes/s, held back"},
        {"an endless header ends the transfer at the cap", FloodServer::Headers,
         "over " + std::to_string(CTavixEventService::kDefaultHeaderLimit) + " bytes, transfer ended"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Limits limits(*service, kReceiveLimit);
        SyslogCapture syslogLines;
        // Parts for another input keep the healthy stream within its heartbeat meanwhile.
        DevSim dev(R"(
stream /events
  interval 200
  part dc 1 2
end
)");
        EventSink healthy;
        healthy.play();
        STavixEventDcProperties properties;
        properties.activeState = DC_CLOSED;
        const STavixEventConnectionOption healthyOption = streamOption(dev, "/events");
        service->AddEventDc(camera, healthy.source(), healthyOption, properties, 0);
        ASSERT_TRUE(dev.waitForStreams("/events", 1));

        FloodServer flood(row.kind);
        EventSink flooded;
        flooded.play();
        boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext> context(device->newContext());
        auto floodCamera = boost::make_shared<CountingCamera>(
            context, "127.0.0.1", boost::make_shared<CTavixModelList>("/nonexistent"), "/nonexistent");
        STavixEventConnectionOption floodOption = streamOption(dev, "/flood");
        floodOption.Auth.setPort(flood.port());
        service->AddEventDc(floodCamera, flooded.source(), floodOption, properties, 0);
        ASSERT_TRUE(syslogLines.lines().waitFor(row.logged)) << syslogLines.lines().str();

        // A second of the flood: the healthy camera's every change arrives, its pings go on, and
        // work posted to the strand comes round (a strand held by the flood never answers).
        const size_t parsedBefore = floodCamera->parsed;
        const size_t pingsBefore = healthy.pings();
        const size_t requestsBefore = flood.requests();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            dev.inject("/events", i % 2 ? "dc 0 1" : "dc 0 2");
            std::this_thread::sleep_for(100ms);
            std::promise<void> ran;
            service->getCurl().post([&ran] { ran.set_value(); });
            ASSERT_EQ(std::future_status::ready, ran.get_future().wait_for(1s));
        }
        EXPECT_TRUE(WaitUntil([&] { return healthy.dcStates().size() >= 10; }));
        EXPECT_EQ(healthy.dcStates(), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
        EXPECT_GE(healthy.pings(), pingsBefore + 5);
        EXPECT_EQ(healthy.endOfStreams(), 0u);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        if (row.kind == FloodServer::Body) {
            // Unlimited, loopback gives tens of megabytes a second even here. curl reads up to
            // 100 buffers of 16 KiB in one go before it looks at the speed again, so a device
            // held back still comes in bursts of that size, about one a second at most.
            const double curlBurst = 100 * 16384;
            EXPECT_LE(floodCamera->parsed - parsedBefore,
                      size_t(kReceiveLimit * seconds + curlBurst * (seconds + 2)));
            EXPECT_GT(floodCamera->parsed.load(), 0u);
        } else {
            // Each request ends at the cap, fails, and is made again at the next ping: nothing of
            // it is parsed, curl keeps no endless header, and the failure is an end of stream.
            EXPECT_EQ(floodCamera->parsed.load(), 0u);
            EXPECT_GT(flood.requests(), requestsBefore);
            EXPECT_GE(flooded.endOfStreams(), 1u);
        }
        // Once per connection, however long the device keeps it up.
        EXPECT_EQ(syslogLines.lines().count(row.logged), 1u);
        EXPECT_TRUE(syslogLines.lines().lacks(kPassword));

        service->DelEventDc(floodOption.Url, 0);
        service->DelEventDc(healthyOption.Url, 0);
        EXPECT_TRUE(waitForNoConnection(floodOption));
        EXPECT_TRUE(waitForNoConnection(healthyOption));
    }
}

} // namespace
