// hostsim: a demo host. Loads the built plug-in as a recorder would and takes it down the
// whole road against one device, printing each step with its result and time. Without
// --address it starts the simulated device with the sample scenario and talks to that.
#include "DemoRoad.h"

#include <support/DevSim.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

using orvane::hostsim::DemoRoad;
using orvane::hostsim::RoadOptions;
using orvane::hostsim::StepResult;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: hostsim [--address HOST --user NAME --password TEXT [--port N]] [--config DIR]\n"
                 "               [--plugin FILE] [--frame FILE] [--stream ID] [--input N] [--event-wait MS]\n"
                 "               [--scenario FILE]\n"
                 "  Without --address: starts the simulated device with the sample scenario.\n"
                 "  --port: the device's HTTP port (80); --stream: the video stream (0/MJPEG/0);\n"
                 "  --input: the dry-contact input (0); --frame: the JPEG file (hostsim-frame.jpg).\n");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first "user NAME PASSWORD" account of a scenario: the demo logs in with it.
bool ScenarioAccount(const std::string& scenario, std::string& user, std::string& password) {
    std::istringstream lines(scenario);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string directive;
        if (words >> directive && directive == "user" && words >> user >> password)
            return true;
    }
    return false;
}

void Print(const StepResult& step) {
    std::printf("[%s] %-32s %8.1f ms  %s\n", step.ok ? " OK " : "FAIL", step.name.c_str(), step.ms,
                step.detail.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    RoadOptions options;
    options.pluginPath = HOSTSIM_PLUGIN_PATH;
    options.configDir = HOSTSIM_CONFIG_DIR;
    std::string scenarioPath = HOSTSIM_SCENARIO;
    bool real = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--address") {
            options.address = value();
            real = true;
        } else if (a == "--user") {
            options.user = value();
        } else if (a == "--password") {
            options.password = value();
        } else if (a == "--port") {
            options.port = value();
        } else if (a == "--config") {
            options.configDir = value();
        } else if (a == "--plugin") {
            options.pluginPath = value();
        } else if (a == "--frame") {
            options.framePath = value();
        } else if (a == "--stream") {
            options.videoStream = value();
        } else if (a == "--input") {
            options.dryContactInput = std::atoi(value().c_str());
        } else if (a == "--event-wait") {
            options.eventWait = std::chrono::milliseconds(std::atol(value().c_str()));
        } else if (a == "--scenario") {
            scenarioPath = value();
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }

    std::unique_ptr<orvane::fakehost::DevSim> device;
    try {
        if (real) {
            // A real device may see no contact change while we watch: events are shown, not required.
            options.minEvents = 0;
            std::printf("device: %s, user %s, configuration %s\n", options.address.c_str(), options.user.c_str(),
                        options.configDir.c_str());
        } else {
            const std::string scenario = ReadFile(scenarioPath);
            if (!ScenarioAccount(scenario, options.user, options.password)) {
                std::fprintf(stderr, "hostsim: %s has no \"user\" line\n", scenarioPath.c_str());
                return 2;
            }
            device.reset(new orvane::fakehost::DevSim(scenario));
            options.address = device->host();
            options.port = std::to_string(device->port("http"));
            std::printf("simulated device: %s:%s (scenario %s), configuration %s\n", options.address.c_str(),
                        options.port.c_str(), scenarioPath.c_str(), options.configDir.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostsim: %s\n", e.what());
        return 2;
    }

    DemoRoad road(options, Print);
    const bool ok = road.run();
    size_t failed = 0;
    for (const StepResult& step : road.steps())
        failed += step.ok ? 0 : 1;
    std::printf("%s: %zu of %zu steps succeeded\n", ok ? "demo passed" : "demo FAILED", road.steps().size() - failed,
                road.steps().size());
    return ok ? 0 : 1;
}
