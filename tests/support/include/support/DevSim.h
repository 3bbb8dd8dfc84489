// Starts the simulated device (tools/devsim) as its own process for one test and talks to its
// control channel. The scenario format is described in tools/devsim/README.md.
//
//   DevSim dev(R"(
//       user admin secret
//       auth digest
//       route /cgi-bin/info.cgi
//         body model=VX-100
//       end)");
//   curl ... dev.httpUrl("/cgi-bin/info.cgi") ...
//   EXPECT_EQ(dev.requests("/cgi-bin/info.cgi").back().auth, "digest");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace fakehost {

// One line of the device's log: a request, a connection "open" or "close", or an "inject".
struct DevSimLogEntry {
    long seq = 0;
    long ms = 0; // since the device started
    std::string event;
    long conn = 0;
    std::string listener; // "http", "https", "https-wronghost"
    std::string method;
    std::string path;
    std::string query;
    std::string auth; // scheme the client sent: none, basic, digest, other
    std::string user;
    bool authorized = false;
    int status = 0; // 0: not answered (black hole)
    long count = 0; // inject: connections reached
};

class DevSim {
public:
    struct Options {
        // Adds the listeners "https" (certificate for 127.0.0.1) and "https-wronghost" (a
        // certificate for another name), both signed by a test CA made with openssl; see caFile().
        bool https = false;
        std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
    };

    // Starts the device with the scenario text; throws std::runtime_error when it does not start.
    explicit DevSim(const std::string& scenario);
    DevSim(const std::string& scenario, const Options& options);
    // Stops the device; a non-zero exit (a bad scenario, a sanitizer report) fails the test.
    ~DevSim();
    DevSim(const DevSim&) = delete;
    DevSim& operator=(const DevSim&) = delete;

    // Ports by listener name: "http", "control", and when present "https", "https-wronghost", "rtsp".
    unsigned short port(const std::string& name) const;
    std::string httpUrl(const std::string& pathAndQuery = "") const;
    std::string httpsUrl(const std::string& pathAndQuery = "") const;
    std::string wrongHostUrl(const std::string& pathAndQuery = "") const;
    std::string rtspUrl(const std::string& mount) const;
    std::string host() const { return "127.0.0.1"; }
    // PEM file of the test CA that signed both HTTPS certificates (Options::https only).
    std::string caFile() const;

    // Control channel. inject sends one part now to every open connection of the stream route
    // and returns how many it reached; type overrides the route's part content type.
    int inject(const std::string& route, const std::string& body, const std::string& type = "");
    size_t openStreams(const std::string& route = "") const;
    bool waitForStreams(const std::string& route, size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Ends the streaming answers of a route (every route when empty); returns how many.
    int closeStreams(const std::string& route = "");
    // Empties the log and restarts every route's answer sequence.
    void reset();
    std::vector<DevSimLogEntry> log() const;
    // The request entries, only those of path when given.
    std::vector<DevSimLogEntry> requests(const std::string& path = "") const;
    std::string logText() const;
    // Waits until the log holds at least n requests of path.
    bool waitForRequests(const std::string& path, size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Stops the process now (closes its standard input, then signals); idempotent.
    void stop();
    pid_t pid() const { return m_pid; }

private:
    void start(const std::string& scenario, const Options& options);
    void halt(bool report);
    std::string readStderr() const;
    void makeCertificates();
    std::string control(const std::string& method, const std::string& target, const std::string& body = "",
                        int* status = nullptr) const;

    std::string m_dir; // scenario, certificates
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::map<std::string, unsigned short> m_ports;
};

} // namespace fakehost
} // namespace orvane
