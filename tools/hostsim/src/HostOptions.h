// The demo host's command line. Every value is checked before anything is loaded: a number
// must be whole and in its range, and an option the run would ignore is an error, not a guess.
//   HostOptions options;              // defaults filled in by the caller
//   std::string error;
//   switch (ReadHostOptions(args, options, error)) { ... }
#pragma once

#include "DemoRoad.h"

#include <string>
#include <vector>

namespace orvane {
namespace hostsim {

struct HostOptions {
    RoadOptions road;
    std::string scenarioPath;
    // --address given: talk to that device instead of starting the simulated one.
    bool realDevice = false;
};

enum class CommandLine {
    Run,
    Help,
    // `error` holds one line naming the option and its value.
    Usage,
};

// Reads the arguments after the program's name into `options`, left to right; the first
// error or --help ends the reading.
CommandLine ReadHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);

const char* HostUsage();

// The first line printed for a device given by --address. Names the user, never the password.
std::string DeviceLine(const HostOptions& options);

} // namespace hostsim
} // namespace orvane
