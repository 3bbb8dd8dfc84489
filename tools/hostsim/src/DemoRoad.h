// The demo host's road through the plug-in, as a recorder would take it: load the plug-in with
// dlopen, create the handler (interface 1.0), identify the device, test the credentials, create
// a controller, read properties, open a video stream and keep its first frame, open a
// dry-contact event stream and collect its events, move the PTZ head and store a preset, then
// delete everything and unload. The host's objects are the test host's (tests/support).
//   DemoRoad road(options, [](const StepResult& s) { print(s); });
//   bool ok = road.run();
#pragma once

#include <support/FakeDeviceContext.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace hostsim {

struct RoadOptions {
    std::string pluginPath;
    std::string configDir;
    std::string address;
    std::string user;
    std::string password;
    std::string port = "80";
    // Where the first video frame goes (a JPEG file).
    std::string framePath = "hostsim-frame.jpg";
    std::string videoStream = "0/MJPEG/0";
    int dryContactInput = 0;
    // The event step waits this long, and up to stepTimeout for its first minEvents dry-contact
    // events; fewer fail it.
    std::chrono::milliseconds eventWait = std::chrono::seconds(5);
    size_t minEvents = 1;
    // Buffers the video step counts before it closes the stream.
    size_t videoBuffers = 10;
    std::chrono::milliseconds stepTimeout = std::chrono::seconds(20);
    int ptzPan = 30, ptzTilt = -10, ptzZoom = 2;
};

struct StepResult {
    std::string name;
    bool ok = false;
    std::string detail;
    double ms = 0;
};

// What the road saw, for whoever checks it afterwards.
struct RoadOutcome {
    std::string family, serial;
    std::vector<std::pair<std::string, std::string>> properties; // name, value or "error: ..."
    size_t videoBuffers = 0;
    size_t frameBytes = 0;
    std::vector<std::string> events; // "dry-contact active", ...
    int preset = -1;
    // Callbacks answered more or less than once: "<step>: <count> answers".
    std::vector<std::string> callbackFaults;
};

class DemoRoad {
public:
    DemoRoad(RoadOptions options, std::function<void(const StepResult&)> onStep);
    ~DemoRoad();

    // Runs every step (a step whose prerequisite failed is reported as skipped and fails);
    // true when every step succeeded.
    bool run();

    const std::vector<StepResult>& steps() const { return m_steps; }
    const RoadOutcome& outcome() const { return m_outcome; }
    // The host's record of the device: its databases and device log.
    const std::shared_ptr<fakehost::FakeDevice>& device() const { return m_device; }

    struct Session;

private:
    RoadOptions m_options;
    std::function<void(const StepResult&)> m_onStep;
    std::vector<StepResult> m_steps;
    RoadOutcome m_outcome;
    std::shared_ptr<fakehost::FakeDevice> m_device;
};

} // namespace hostsim
} // namespace orvane
