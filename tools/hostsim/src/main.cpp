// hostsim: a demo host. Loads the built plug-in as a recorder would and takes it down the
// whole road against one device, printing each step with its result and time. Without
// --address it starts the simulated device with the sample scenario and talks to that.
#include "DemoRoad.h"
#include "HostOptions.h"

#include <support/DevSim.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using orvane::hostsim::CommandLine;
using orvane::hostsim::DemoRoad;
using orvane::hostsim::HostOptions;
using orvane::hostsim::RoadOptions;
using orvane::hostsim::StepResult;

namespace {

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
    HostOptions host;
    RoadOptions& options = host.road;
    options.pluginPath = HOSTSIM_PLUGIN_PATH;
    options.configDir = HOSTSIM_CONFIG_DIR;
    host.scenarioPath = HOSTSIM_SCENARIO;
    std::string error;
    switch (orvane::hostsim::ReadHostOptions(std::vector<std::string>(argv + 1, argv + argc), host, error)) {
    case CommandLine::Help:
        std::fputs(orvane::hostsim::HostUsage(), stdout);
        return 0;
    case CommandLine::Usage:
        std::fprintf(stderr, "%s\n%s", error.c_str(), orvane::hostsim::HostUsage());
        return 2;
    case CommandLine::Run:
        break;
    }
    const std::string& scenarioPath = host.scenarioPath;

    std::unique_ptr<orvane::fakehost::DevSim> device;
    try {
        if (host.realDevice) {
            // A real device may see no contact change while we watch: events are shown, not required.
            options.minEvents = 0;
            std::printf("%s\n", orvane::hostsim::DeviceLine(host).c_str());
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
