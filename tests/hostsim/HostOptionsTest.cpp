// The demo host's command line: the reader alone, and the built program's exit status and
// output streams for help and a usage error.
#include "HostOptions.h"

#include <support/ConfigDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using orvane::fakehost::ConfigDir;
using orvane::hostsim::CommandLine;
using orvane::hostsim::HostOptions;
using orvane::hostsim::ReadHostOptions;

typedef std::vector<std::string> Args;

TEST(HostOptions, ReadsEveryOption) {
    HostOptions options;
    std::string error;
    // One good command line carries all the options for a real device, so a value stored in the
    // wrong field shows up below. The assertion is fatal because the fields mean nothing unless
    // the reader answered Run.
    ASSERT_EQ(ReadHostOptions({"--address", "192.0.2.7", "--user", "admin", "--password", "pw", "--port", "0080",
                               "--config", "/etc/v", "--plugin", "/lib/p.so", "--frame", "f.jpg", "--stream",
                               "0/H264/1", "--input", "3", "--event-wait", "0"},
                              options, error),
              CommandLine::Run)
        << error;
    EXPECT_TRUE(options.realDevice);
    EXPECT_EQ(options.road.address, "192.0.2.7");
    EXPECT_EQ(options.road.user, "admin");
    EXPECT_EQ(options.road.password, "pw");
    EXPECT_EQ(options.road.port, "80"); // read as a number, passed on in its plain form
    EXPECT_EQ(options.road.configDir, "/etc/v");
    EXPECT_EQ(options.road.pluginPath, "/lib/p.so");
    EXPECT_EQ(options.road.framePath, "f.jpg");
    EXPECT_EQ(options.road.videoStream, "0/H264/1");
    EXPECT_EQ(options.road.dryContactInput, 3);
    // 0 is the lowest wait the reader takes; the table in the next test has -5 refused.
    EXPECT_EQ(options.road.eventWait.count(), 0);

    // The same options and error objects go through a refused call and then a good one, so the
    // second result must not depend on what the first left behind. Without --address, --port is
    // refused but --input is allowed.
    HostOptions simulated;
    ASSERT_EQ(ReadHostOptions({"--scenario", "s.scenario", "--port", "1"}, simulated, error), CommandLine::Usage);
    ASSERT_EQ(ReadHostOptions({"--scenario", "s.scenario", "--input", "0"}, simulated, error), CommandLine::Run)
        << error;
    // No --address was given, and that alone makes the device a simulated one.
    EXPECT_FALSE(simulated.realDevice);
    EXPECT_EQ(simulated.scenarioPath, "s.scenario");
}

// Each row runs one command line through the reader and compares both the answer and the exact
// error text. Arguments are taken from left to right: in the last row the bad --input is met
// before --help, so the answer is Usage, while a help request after good options still gives Help.
TEST(HostOptions, WrongCommandLinesNameTheOptionAndValue) {
    struct Row {
        const char* what;
        Args args;
        CommandLine expected;
        const char* error; // the whole line
    };
    // The large numbers catch a range check made after narrowing. 4294967296 is 2 to the power 32
    // and would become input 0 in a 32-bit int; 99999 would become port 34463 in 16 bits. Both
    // must be refused, with the text quoted as it was typed.
    const Row rows[] = {
        {"port above range", {"--address", "h", "--port", "99999"}, CommandLine::Usage,
         "hostsim: --port \"99999\" is not a port from 1 to 65535"},
        {"port 0", {"--address", "h", "--port", "0"}, CommandLine::Usage,
         "hostsim: --port \"0\" is not a port from 1 to 65535"},
        {"port not a number", {"--address", "h", "--port", "abc"}, CommandLine::Usage,
         "hostsim: --port \"abc\" is not a port from 1 to 65535"},
        {"port with trailing text", {"--address", "h", "--port", "80x"}, CommandLine::Usage,
         "hostsim: --port \"80x\" is not a port from 1 to 65535"},
        {"port with white space", {"--address", "h", "--port", " 80"}, CommandLine::Usage,
         "hostsim: --port \" 80\" is not a port from 1 to 65535"},
        {"empty port", {"--address", "h", "--port", ""}, CommandLine::Usage,
         "hostsim: --port \"\" is not a port from 1 to 65535"},
        {"input not a number", {"--input", "abc"}, CommandLine::Usage,
         "hostsim: --input \"abc\" is not an input number (0 or more)"},
        {"negative input", {"--input", "-1"}, CommandLine::Usage,
         "hostsim: --input \"-1\" is not an input number (0 or more)"},
        {"input beyond an int", {"--input", "4294967296"}, CommandLine::Usage,
         "hostsim: --input \"4294967296\" is not an input number (0 or more)"},
        {"negative wait", {"--event-wait", "-5"}, CommandLine::Usage,
         "hostsim: --event-wait \"-5\" is not a time in milliseconds (0 or more)"},
        {"fractional wait", {"--event-wait", "1.5"}, CommandLine::Usage,
         "hostsim: --event-wait \"1.5\" is not a time in milliseconds (0 or more)"},
        {"unknown option", {"--verbose"}, CommandLine::Usage, "hostsim: unknown option \"--verbose\""},
        {"stray argument", {"--frame", "a.jpg", "b.jpg"}, CommandLine::Usage, "hostsim: unknown option \"b.jpg\""},
        {"missing value", {"--address", "h", "--port"}, CommandLine::Usage, "hostsim: --port needs a value"},
        {"missing text value", {"--address"}, CommandLine::Usage, "hostsim: --address needs a value"},
        // The simulated device brings its own port and account; the password is never repeated.
        {"port without an address", {"--port", "8080"}, CommandLine::Usage,
         "hostsim: --port needs --address (the simulated device has its own)"},
        {"password without an address", {"--password", "s3cret"}, CommandLine::Usage,
         "hostsim: --password needs --address (the simulated device has its own)"},
        {"scenario with an address", {"--address", "h", "--scenario", "x.scenario"}, CommandLine::Usage,
         "hostsim: --scenario \"x.scenario\" is for the simulated device, not with --address"},
        {"help", {"--help"}, CommandLine::Help, ""},
        {"help after good options", {"--address", "h", "-h"}, CommandLine::Help, ""},
        {"the first error wins over help", {"--input", "x", "--help"}, CommandLine::Usage,
         "hostsim: --input \"x\" is not an input number (0 or more)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh objects for each row keep an earlier error text from reaching the help rows, which
        // expect an empty one.
        HostOptions options;
        std::string error;
        EXPECT_EQ(ReadHostOptions(row.args, options, error), row.expected);
        EXPECT_EQ(error, row.error);
    }
}

// The line tells whether a password was given but does not show it. The rows cover the four
// combinations of user and password. No port is set here, so the :80 they expect is a default.
TEST(HostOptions, DeviceLineSaysWhichCredentialsWereGiven) {
    const struct {
        const char* user;
        const char* password;
        const char* line;
    } rows[] = {
        {"", "", "device: 192.0.2.7:80, no credentials given, configuration /etc/v"},
        {"admin", "", "device: 192.0.2.7:80, user admin, no password given, configuration /etc/v"},
        {"", "pw", "device: 192.0.2.7:80, a password but no user given, configuration /etc/v"},
        {"admin", "pw", "device: 192.0.2.7:80, user admin, configuration /etc/v"},
    };
    for (const auto& row : rows) {
        HostOptions options;
        options.road.address = "192.0.2.7";
        options.road.configDir = "/etc/v";
        options.road.user = row.user;
        options.road.password = row.password;
        EXPECT_EQ(orvane::hostsim::DeviceLine(options), row.line);
    }
}

// Returns the whole file byte for byte. A file that can't be opened gives an empty string, the
// same as an empty file, so a caller can't tell the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program itself: help on standard output with status 0; a usage error on standard error,
// one line and then the usage, status 2, and nothing run.
TEST(HostOptions, ProgramExitStatusAndStreams) {
    // An empty out or errLine is a check too: that stream must then hold nothing at all.
    const struct {
        const char* args;
        int status;
        const char* out;       // what standard output begins with
        const char* errLine;   // standard error's first line
    } rows[] = {
        {"--help", 0, "usage: hostsim ", ""},
        {"--address 127.0.0.1 --port 99999", 2, "", "hostsim: --port \"99999\" is not a port from 1 to 65535"},
        {"--event-wait", 2, "", "hostsim: --event-wait needs a value"},
    };
    ConfigDir scratch;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        // The rows share these two files; the shell's > empties them before each run, so a row
        // reads just its own output.
        const std::string out = scratch.file("out"), err = scratch.file("err");
        // The pieces are joined without quoting and the shell splits them at spaces. The arguments
        // and paths used here must therefore hold no spaces or shell characters of their own.
        const std::string command =
            std::string(HOSTSIM_PROGRAM) + " " + row.args + " >" + out + " 2>" + err;
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: on Linux, exit status 2 arrives as
        // 512. WEXITSTATUS gives a meaningful number only after WIFEXITED holds. A program the
        // shell can't find ends with 127 and fails the status check below.
        ASSERT_TRUE(WIFEXITED(raw)) << raw;
        EXPECT_EQ(WEXITSTATUS(raw), row.status);
        const std::string stdoutText = ReadFile(out), stderrText = ReadFile(err);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with";
        // the rest of the usage text is left open.
        if (*row.out)
            EXPECT_EQ(stdoutText.rfind(row.out, 0), 0u) << stdoutText;
        else
            EXPECT_EQ(stdoutText, "");
        if (*row.errLine) {
            // Splits the text at the first newline. For "hostsim: --event-wait needs a value" the
            // newline is at 35, so the usage must begin at 36. The fatal check matters: npos + 1
            // wraps to 0, and the last comparison would then look at the error line itself.
            const size_t end = stderrText.find('\n');
            ASSERT_NE(end, std::string::npos) << stderrText;
            EXPECT_EQ(stderrText.substr(0, end), row.errLine);
            EXPECT_EQ(stderrText.substr(end + 1).rfind("usage: hostsim ", 0), 0u) << stderrText;
        } else {
            EXPECT_EQ(stderrText, "");
        }
    }
}

} // namespace
