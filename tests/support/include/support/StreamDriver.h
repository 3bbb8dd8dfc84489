// Plays the host's part on a stream controller: asks for a state and acknowledges each
// state-changed message of the pipeline, as the host does, until the controller and the pipeline
// are there. Messages read on the way are kept: the no-longer-valid messages and the errors.
//   StreamDriver driver(*controller);
//   ASSERT_TRUE(driver.drive(StreamState_Playing)) << driver.bus().errorText();
//   ... EXPECT_TRUE(driver.bus().waitForNoLongerValid(1));
//   ASSERT_TRUE(driver.drive(StreamState_Null));
// A BusCollector alone reads a bus that no driver reads.
#pragma once

#include <dhinterface/GstBridge.h>
#include <dhinterface/Interfaces.h>

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {
namespace fakehost {

class BusCollector {
public:
    struct NoLongerValid {
        std::string source; // name of the element that posted it
        uint64_t time;
    };

    // Takes its own reference to the bus; a null bus collects nothing.
    explicit BusCollector(GstBus* bus);
    ~BusCollector();
    BusCollector(const BusCollector&) = delete;
    BusCollector& operator=(const BusCollector&) = delete;

    // Takes what the bus holds, waiting up to `wait` for the first message; each message is
    // recorded and then handed to onMessage. Answers how many were taken.
    size_t poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0),
                const std::function<void(GstMessage*)>& onMessage = {});
    // Polls until n no-longer-valid messages were seen in all.
    bool waitForNoLongerValid(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::vector<NoLongerValid> noLongerValid() const;
    // "element: message (debug)" of every error message.
    std::vector<std::string> errors() const;
    std::string errorText() const;
    size_t endOfStreams() const;

private:
    GstBus* m_bus;
    mutable std::mutex m_mutex;
    std::vector<NoLongerValid> m_noLongerValid;
    std::vector<std::string> m_errors;
    size_t m_eos = 0;
};

class StreamDriver {
public:
    // The controller must outlive every drive().
    explicit StreamDriver(device_handler::v1_0::IStreamController& controller);

    // requestState(target), then ackStateChange() on each state-changed message whose source is
    // the pipeline (and whenever the pipeline is quiet short of the target), until lockState()
    // is the target and the pipeline has settled in that state. False on time-out, or at once on
    // a new error message (see bus().errors()). A pipeline whose sink waits for data reaches
    // PLAYING only once data flows.
    bool drive(device_handler::StreamState target, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    BusCollector& bus() { return m_bus; }
    size_t acks() const { return m_acks; }

private:
    bool settled(device_handler::StreamState target);
    bool changing();

    device_handler::v1_0::IStreamController& m_controller;
    BusCollector m_bus;
    size_t m_acks = 0;
};

} // namespace fakehost
} // namespace orvane
