/*
 * Runs a loopback HTTP server whose answers never end by themselves, either as multipart body
 * parts or as header lines. The constructor opens the listener and prepares one block of filler;
 * start() launches a single thread that accepts clients, reads each request up to its blank line
 * and then sends the block again and again. A connection ends when the client goes away, an error
 * occurs, the time limit passes or the server stops. The destructor sets m_stop and joins the
 * thread before it closes the listener, because the thread polls that descriptor.
 */
#include "support/FloodServer.h"

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace fakehost {

namespace {

const size_t kBlock = 64 * 1024;

// Repeats whole parts or lines until the block has at least kBlock bytes, so blocks can follow one
// another without cutting a unit. A filler line has 10 + 54 + 2 = 66 bytes, so 993 of them make
// 65538 bytes.
std::string MakeBlock(FloodServer::Kind kind, const std::string& part) {
    std::string one = kind == FloodServer::Body
                          ? "--flood\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(part.size()) +
                                "\r\n\r\n" + part + "\r\n"
                          : "X-Filler: " + std::string(54, 'f') + "\r\n";
    std::string block;
    while (block.size() < kBlock)
        block += one;
    return block;
}

struct Connection {
    int fd;
    std::chrono::steady_clock::time_point started;
    std::string request; // until the blank line that ends it
    std::string pending; // the answer's start, then the current block's rest
    bool answering = false;
};

} // namespace

FloodServer::FloodServer(Kind kind, const std::string& part, std::chrono::seconds limit, bool startNow)
    : m_kind(kind), m_block(MakeBlock(kind, part)), m_limit(limit) {
    m_listen = ListenLoopback(SOCK_NONBLOCK, 64, m_port, "FloodServer");
    if (startNow)
        start();
}

FloodServer::~FloodServer() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    closeListener();
}

// Call at most once: assigning to m_thread while it is still joinable would terminate the program.
void FloodServer::start() { m_thread = std::thread([this] { run(); }); }

void FloodServer::closeListener() {
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
}

std::string FloodServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void FloodServer::run() {
    std::vector<Connection> connections;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
        // The 20 ms timeout bounds how long an idle loop takes to notice m_stop or an expired
        // connection.
        if (poll(fds.data(), fds.size(), 20) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back({fd, std::chrono::steady_clock::now(), std::string(), std::string()});
                ++m_open;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            // fds was built before the accept above, so a connection added in this round has no
            // entry yet and counts as having no events. Entry 0 is the listener, hence the offset
            // of one.
            const short revents = i + 1 < fds.size() && fds[i + 1].fd == c.fd ? fds[i + 1].revents : 0;
            bool done = now - c.started > m_limit || (revents & (POLLERR | POLLHUP));
            if (!done && !c.answering && (revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = read(c.fd, buf, sizeof buf);
                done = n <= 0;
                if (n > 0)
                    c.request.append(buf, n);
                if (c.request.find("\r\n\r\n") != std::string::npos) {
                    ++m_requests;
                    c.answering = true;
                    // The header answer stops after the status line without a blank line, so the
                    // filler lines that follow keep the client inside the headers.
                    c.pending = m_kind == Body ? "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                                                 "boundary=flood\r\nConnection: close\r\n\r\n"
                                               : "HTTP/1.1 200 OK\r\n";
                } else if (c.request.size() > kBlock) {
                    // A request that passes 64 KiB without a blank line is given up, which bounds
                    // the memory it takes.
                    done = true;
                }
            }
            // Write until the socket is full, as fast as the client reads, never blocking; a
            // bounded number of blocks per round so that the others and the stop get their turn.
            for (int k = 0; k < 16 && !done && c.answering && (revents & POLLOUT); ++k) {
                if (c.pending.empty())
                    c.pending = m_block;
                const ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    // A full socket is no error: the rest stays in pending for the next POLLOUT.
                    done = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
                m_sent += n;
                // send() may take just a part, so the unsent rest has to stay in front of the next
                // block.
                c.pending.erase(0, n);
            }
            if (done) {
                close(c.fd);
                --m_open;
                connections.erase(connections.begin() + i);
                --i;
                // fds no longer lines up with connections after this index; the next round
                // polls again.
                break;
            }
        }
    }
    for (const Connection& c : connections)
        close(c.fd);
    m_open = 0;
}

} // namespace fakehost
} // namespace orvane
