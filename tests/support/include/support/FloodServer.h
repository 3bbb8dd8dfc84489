// A hostile device on loopback: every GET it accepts is answered with more than any client can
// take, as fast as the socket takes it, until the server goes or its time is up.
//
//   FloodServer flood(FloodServer::Body, "dc 0 2");
//   ... "http://127.0.0.1:" + std::to_string(flood.port()) + "/anything" ...
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orvane {
namespace fakehost {

class FloodServer {
public:
    enum Kind {
        // 200 with a multipart/x-mixed-replace body of endless parts, each holding `part`.
        Body,
        // A status line followed by endless header lines; the header never ends.
        Headers,
    };

    // Floods every connection for at most `limit`, then closes it; nothing outlives the object.
    // Listens at once; serves from start(), at once unless `startNow` is false (a program that
    // forks after making it starts it in the parent only).
    explicit FloodServer(Kind kind, const std::string& part = "dc 0 2",
                         std::chrono::seconds limit = std::chrono::seconds(60), bool startNow = true);
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    void start();
    // For a forked child, which has no use for the listener.
    void closeListener();

    unsigned short port() const { return m_port; }
    std::string url(const std::string& path) const;
    size_t bytesSent() const { return m_sent; }
    size_t requests() const { return m_requests; }
    size_t openConnections() const { return m_open; }

private:
    void run();

    const Kind m_kind;
    const std::string m_block;
    const std::chrono::seconds m_limit;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_sent{0};
    std::atomic<size_t> m_requests{0};
    std::atomic<size_t> m_open{0};
    std::thread m_thread;
};

} // namespace fakehost
} // namespace orvane
