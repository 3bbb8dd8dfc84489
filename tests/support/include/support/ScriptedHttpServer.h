// A small HTTP server on loopback whose answers the test writes by hand, to misbehave where a
// device might: the request head of every connection is read, then the script writes what it
// likes, as fast or as slowly as it likes, or goes silent.
//   ScriptedHttpServer server([](ScriptedHttpServer::Exchange& x) {
//       x.send("HTTP/1.0 200 OK\r\n\r\n");
//       x.idle(std::chrono::seconds(30)); // silence, cut short when the server goes
//   });
//   ... server.url("/video") ...
// Scripts run one thread per connection and must bound their own loops: send() and idle()
// answer false once the peer is gone or the server is being destroyed, and send() gives up on a
// peer that has read nothing for the stall limit.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace fakehost {

class ScriptedHttpServer {
public:
    class Exchange {
    public:
        Exchange(int fd, const std::atomic<bool>& stopping, std::string head, std::chrono::milliseconds stall);

        // The request head as read, and its path (the second word of its first line).
        const std::string& head() const { return m_head; }
        std::string path() const;

        // Writes all of bytes; false when it could not.
        bool send(const std::string& bytes);
        // Waits for time; false when the server goes first.
        bool idle(std::chrono::milliseconds time);
        // What send() wrote so far.
        size_t sent() const { return m_sent; }

    private:
        int m_fd;
        const std::atomic<bool>& m_stopping;
        std::string m_head;
        std::chrono::milliseconds m_stall;
        size_t m_sent = 0;
    };

    typedef std::function<void(Exchange&)> Script;

    // Listens on an ephemeral port of 127.0.0.1 at once.
    explicit ScriptedHttpServer(Script script, std::chrono::milliseconds stall = std::chrono::seconds(10));
    // Ends every script (their send() and idle() answer false) and waits for them.
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    unsigned short port() const { return m_port; }
    std::string url(const std::string& path) const;
    // Connections accepted so far.
    size_t connections() const { return m_connections; }

private:
    void accept();
    void serve(int fd);

    Script m_script;
    std::chrono::milliseconds m_stall;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

} // namespace fakehost
} // namespace orvane
