// Event streams made through the device controller while the host calls back in from a
// synchronous bus handler, and host calls on a camera whose profile cannot be read.
#include "ControllerKit.h"

#include <support/DevSim.h>
#include <support/GstTestEnv.h>
#include <support/StreamDriver.h>

#include <dhinterface/GstBridge.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace controllertest;
using orvane::fakehost::BusCollector;
using orvane::fakehost::CallbackProbe;
using orvane::fakehost::DevSim;

namespace {

const char kEventProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Camera version="2.0">
  <DryContactInputProperties>
    <DryContactInputCount><DefaultValue>1</DefaultValue></DryContactInputCount>
    <DryContactInputState><DefaultValue>true</DefaultValue></DryContactInputState>
  </DryContactInputProperties>
  <EventStream>
    <ValidValues><URL><Protocol>http</Protocol><Base>events</Base></URL><ExtParams/></ValidValues>
  </EventStream>
</Camera>
)";

// A host call that does not return cannot be cleaned up after: the program ends at once.
void ReturnsWithin(std::chrono::milliseconds limit, const char* what, std::function<void()> call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    if (returned.wait_for(limit) == std::future_status::ready)
        return;
    std::fprintf(stderr, "%s did not return within %lld ms\n", what, static_cast<long long>(limit.count()));
    std::_Exit(1);
}

// The host's side of the first stream: its synchronous bus handler makes the input's stream
// again, on the thread that posts, when told the first one is no longer valid.
struct RecreatingHost {
    IDeviceController* controller = nullptr;
    std::atomic<int> told{0};
    IStreamController* again = nullptr;
    CallbackProbe againAnswer;

    static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* host = static_cast<RecreatingHost*>(data);
        if (CNoLongerValidMessage::Is(message) && host->told++ == 0)
            host->controller->createEventStream(host->again, 0, host->againAnswer.make());
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

size_t StaleCount(IStreamController& stream) {
    BusCollector bus(stream.getBus());
    bus.poll(std::chrono::milliseconds(200));
    return bus.noLongerValid().size();
}

} // namespace

// The camera posts the no-longer-valid message outside its locks so that the host may call
// straight back in; the controller's event lock must not be held then either, whether the stream
// went stale through a second creation or through a write of the input's active state.
TEST(ControllerEventStream, BusHandlerMayCreateTheStreamAgain) {
    orvane::fakehost::GstTestEnv::Init();
    struct Row {
        const char* what;
        bool byCreation; // otherwise by the active-state write, on the worker
    } rows[] = {{"a second creation on another host thread", true},
                {"an active-state write", false}};
    DevSim dev(ControllerKit::scenario() + "stream /events\nend\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerKit kit;
        kit.dir.write("vx100.xml", kEventProfile);
        kit.setUpCamera = [](TestCamera& camera) {
            camera.activeState = [](int, const CString&) { return CError::Success(); };
        };
        std::unique_ptr<IDeviceController> c(kit.controller(dev.port("http")));
        IStreamController* raw = nullptr;
        ASSERT_EQ(Await([&](const CCallback& cb) { return c->createEventStream(raw, 0, cb); }), CError::Success());
        std::unique_ptr<IStreamController> first(raw);
        RecreatingHost host;
        host.controller = c.get();
        gst_bus_set_sync_handler(first->getBus(), &RecreatingHost::OnMessage, &host, nullptr);

        IStreamController* second = nullptr;
        CallbackProbe answer;
        ReturnsWithin(std::chrono::seconds(1), row.what, [&] {
            if (row.byCreation) {
                c->createEventStream(second, 0, answer.make());
            } else {
                CVector<CPropertyResponse> responses;
                c->setProperties(CVector<CValueProperty>{Write("DryContactInputActiveState", "true", {{"input", "0"}})},
                                 responses, answer.make());
                answer.waitFor(1, std::chrono::seconds(2));
            }
        });
        std::unique_ptr<IStreamController> secondOwner(second);
        std::unique_ptr<IStreamController> again(host.again);
        EXPECT_EQ(answer.only(), CError::Success());
        // An invalidated stream stays the input's until a new one replaces it, so the write's
        // stream may hear it twice: once from the write, once from the handler's creation.
        EXPECT_GE(host.told.load(), 1);
        EXPECT_EQ(host.againAnswer.only(), CError::Success());
        ASSERT_TRUE(again);
        // The handler's stream is the newest: every other one has been told it is stale.
        EXPECT_EQ(StaleCount(*again), 0u);
        if (row.byCreation) {
            ASSERT_TRUE(secondOwner);
            EXPECT_EQ(StaleCount(*secondOwner), 1u);
        }
        gst_bus_set_sync_handler(first->getBus(), nullptr, nullptr, nullptr);
    }
}

// A profile that cannot be read makes the camera's first initialisation throw: host calls on
// their own thread answer as for a camera that cannot be initialised, queued ones as a body that
// failed, and nothing is thrown into the host.
TEST(ControllerEventStream, UnreadableProfileIsAnAnswerNotAnException) {
    orvane::fakehost::GstTestEnv::Init();
    struct Row {
        const char* what;
        const char* profile; // none: the file is missing
        const char* thrown;
    } rows[] = {{"missing profile", nullptr, "xmlReadFile error"},
                {"malformed profile", "not a profile", "m_doc does not has root node"}};
    DevSim dev(ControllerKit::scenario());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerKit kit;
        if (row.profile)
            kit.dir.write("vx100.xml", row.profile);
        else
            kit.dir.remove("vx100.xml");
        std::unique_ptr<IDeviceController> c(kit.controller(dev.port("http")));
        IStreamController* stream = nullptr;
        CError answer;
        try {
            answer = Await([&](const CCallback& cb) { return c->createEventStream(stream, 0, cb); });
        } catch (...) {
            ADD_FAILURE() << "createEventStream threw";
        }
        EXPECT_EQ(answer, CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed"));
        EXPECT_EQ(stream, nullptr);
        COptional<CError> error;
        IPtzController* ptz = nullptr;
        try {
            ptz = c->createPtzController(0, error);
        } catch (...) {
            ADD_FAILURE() << "createPtzController threw";
        }
        EXPECT_EQ(ptz, nullptr);
        ASSERT_TRUE(error.hasValue());
        EXPECT_EQ(*error, CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Unable to communicate with the camera"));
        bool supported = true;
        EXPECT_EQ(Await([&](const CCallback& cb) { return c->queryFeature(CTL_AUDIO, supported, cb); }),
                  CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Operation resulted in a problem"));
        EXPECT_FALSE(supported);
        EXPECT_TRUE(kit.device->log().contains(std::string("createEventStream: initialization failed (") + row.thrown +
                                               ")"))
            << kit.device->log().str();
        EXPECT_TRUE(kit.device->noPasswordLogged());
    }
}
