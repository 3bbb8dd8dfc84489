/*
 * Turns the command line into HostOptions and describes the chosen device in one line. Each option
 * name first selects where its value goes; the value is then stored as text or, for numbers,
 * parsed and checked against a range. Combinations that do not fit together are refused after the
 * loop, when all options are known.
 */
#include "HostOptions.h"

#include <halden/hdnParse.h>

#include <climits>

namespace orvane {
namespace hostsim {

namespace {

// The quotes make an empty value visible: --port "" is reported as --port "" is not a port from 1
// to 65535.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

// Stops at the first problem, with error set and options possibly half filled, so options are for
// use only after Run. Help also returns at once, ahead of any later mistake. An option given twice
// keeps its last value.
CommandLine ReadHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
    RoadOptions& road = options.road;
    // Options that only one of the two devices uses, for the check after the loop.
    std::string deviceOption, simulatorOption;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h")
            return CommandLine::Help;
        // Stays null for the numeric options; that is how the code below tells them from text.
        std::string* text = nullptr;
        if (name == "--address") {
            text = &road.address;
            options.realDevice = true;
        } else if (name == "--user" || name == "--password") {
            text = name == "--user" ? &road.user : &road.password;
            deviceOption = name;
        } else if (name == "--port") {
            // Remembered as a device option like --user, but without a text target, since its
            // value must pass the range check.
            deviceOption = name;
        } else if (name == "--config") {
            text = &road.configDir;
        } else if (name == "--plugin") {
            text = &road.pluginPath;
        } else if (name == "--frame") {
            text = &road.framePath;
        } else if (name == "--stream") {
            text = &road.videoStream;
        } else if (name == "--scenario") {
            text = &options.scenarioPath;
            simulatorOption = name;
        } else if (name != "--input" && name != "--event-wait") {
            error = "hostsim: unknown option " + Quoted(name);
            return CommandLine::Usage;
        }
        // Comes after the name check, so an unknown option at the end is called unknown and not
        // short of a value.
        if (i + 1 >= args.size()) {
            error = "hostsim: " + name + " needs a value";
            return CommandLine::Usage;
        }
        // The next argument is the value whatever it looks like: "--user --port" sets the user to
        // "--port".
        const std::string& value = args[++i];
        if (text) {
            *text = value;
            continue;
        }
        // The numeric options: the whole text, within the option's range.
        int number = 0;
        auto read = [&](int low, int high, const char* what) {
            // The range is tested only once parsing succeeded. For --port, 70000 parses but
            // exceeds 65535 and is refused with the option, the value and the expected range.
            if (handler_impl::ParseStrictInt(value, number) && number >= low && number <= high)
                return true;
            error = "hostsim: " + name + " " + Quoted(value) + " is not " + what;
            return false;
        };
        if (name == "--port") {
            if (!read(1, 65535, "a port from 1 to 65535"))
                return CommandLine::Usage;
            road.port = std::to_string(number);
        } else if (name == "--input") {
            if (!read(0, INT_MAX, "an input number (0 or more)"))
                return CommandLine::Usage;
            road.dryContactInput = number;
        } else {
            // Only --event-wait is left here, because other names were refused or handled above. A
            // new numeric option needs its own branch before this one.
            if (!read(0, INT_MAX, "a time in milliseconds (0 or more)"))
                return CommandLine::Usage;
            road.eventWait = std::chrono::milliseconds(number);
        }
    }
    // The simulated device brings its own port and account, and a real one has no scenario:
    // an option the run would drop is refused rather than ignored.
    if (!options.realDevice && !deviceOption.empty()) {
        // Testing after the loop makes the order of options irrelevant: --user before --address is
        // accepted.
        error = "hostsim: " + deviceOption + " needs --address (the simulated device has its own)";
        return CommandLine::Usage;
    }
    if (options.realDevice && !simulatorOption.empty()) {
        error = "hostsim: " + simulatorOption + " " + Quoted(options.scenarioPath) +
                " is for the simulated device, not with --address";
        return CommandLine::Usage;
    }
    return CommandLine::Run;
}

// The defaults in parentheses repeat the initial values in RoadOptions as plain text; change both
// together.
const char* HostUsage() {
    return "usage: hostsim [--address HOST [--user NAME] [--password TEXT] [--port N]] [--config DIR]\n"
           "               [--plugin FILE] [--frame FILE] [--stream ID] [--input N] [--event-wait MS]\n"
           "               [--scenario FILE] [--help]\n"
           "  Without --address: starts the simulated device with the sample scenario (or --scenario)\n"
           "  and logs in with its first account.\n"
           "  --port: the device's HTTP port, 1 to 65535 (80); --stream: the video stream (0/MJPEG/0);\n"
           "  --input: the dry-contact input, 0 or more (0); --event-wait: how long the event step\n"
           "  watches, in milliseconds (5000); --frame: the JPEG file (hostsim-frame.jpg).\n"
           "  Exit status: 0 when every step succeeded, 1 when a step failed, 2 on a usage error.\n";
}

// The password itself is never printed, only whether one was given. User "demo" without a password
// on host "cam" gives "device: cam:80, user demo, no password given, configuration " and the
// directory.
std::string DeviceLine(const HostOptions& options) {
    const RoadOptions& road = options.road;
    std::string credentials;
    if (road.user.empty() && road.password.empty())
        credentials = "no credentials given";
    else if (road.user.empty())
        credentials = "a password but no user given";
    else
        credentials = "user " + road.user + (road.password.empty() ? ", no password given" : "");
    return "device: " + road.address + ":" + road.port + ", " + credentials + ", configuration " + road.configDir;
}

} // namespace hostsim
} // namespace orvane
