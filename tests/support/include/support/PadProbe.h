// Watches what flows out of a pad (the appsrc "src" pad of an event stream, say): downstream
// events, the host events among them decoded, and buffers. Custom events reach the probe only
// while the pipeline is PLAYING, linked or not.
//   PadProbe probe(controller->getPad());
//   ... drive to PLAYING, let the handler push ...
//   ASSERT_TRUE(probe.waitForEvents(1));
//   auto dc = boost::dynamic_pointer_cast<CDCStateEvent>(probe.events()[0]);
#pragma once

#include <dhinterface/GstBridge.h>

#include <gst/gst.h>

#include <boost/shared_ptr.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace fakehost {

class PadProbe {
public:
    explicit PadProbe(GstPad* pad);
    // The element's static pad of that name.
    explicit PadProbe(GstElement* element, const char* padName = "src");
    ~PadProbe();
    PadProbe(const PadProbe&) = delete;
    PadProbe& operator=(const PadProbe&) = delete;

    // Host events (CEventBase::FromGstEvent), in the order they passed.
    std::vector<boost::shared_ptr<device_handler::v1_0::CEventBase>> events() const;
    // The type of every downstream event, host events included.
    std::vector<GstEventType> eventTypes() const;
    size_t bufferCount() const;
    // The bytes of the first 256 buffers.
    std::vector<std::string> buffers() const;

    bool waitForEvents(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForEventType(GstEventType type, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForBuffers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct State;

private:
    // Takes the pad's reference.
    void attach(GstPad* pad);

    GstPad* m_pad = nullptr;
    gulong m_id = 0;
    std::shared_ptr<State> m_state;
};

} // namespace fakehost
} // namespace orvane
