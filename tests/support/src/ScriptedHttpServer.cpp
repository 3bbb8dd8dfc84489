/*
 * Runs an HTTP server on loopback whose replies are written by the caller's script. An acceptor
 * thread starts one worker thread for each connection; the worker reads the request head, hands
 * the script an Exchange and closes the socket once the script returns. Scripts can therefore run
 * on several threads at once. The loops wait in slices of 50 ms and look at m_stopping between
 * them, which lets the destructor join the threads without long delays.
 */
#include "support/ScriptedHttpServer.h"

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orvane {
namespace fakehost {

namespace {

typedef std::chrono::steady_clock Clock;
const std::chrono::milliseconds kSlice(50);
const size_t kMostHead = 16 * 1024;

// Waits up to one slice for the socket to be ready; false on a hang-up or error.
bool Wait(int fd, short events, bool& ready) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(kSlice.count()));
    ready = n > 0 && (p.revents & events);
    // A hang-up counts as failure only when the wanted event is absent, so bytes sent just before
    // a close can still be read. A plain timeout gives true with ready false, and the callers
    // loop.
    return n >= 0 && !(p.revents & (POLLERR | POLLNVAL)) && (ready || !(p.revents & POLLHUP));
}

// The request head up to its empty line, within five seconds and 16 KiB.
bool ReadHead(int fd, const std::atomic<bool>& stopping, std::string& head) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        // The size is tested before each read: 16384 bytes still pass and one read adds up to
        // 1024, so a head can reach 17408.
        if (stopping || Clock::now() >= end || head.size() > kMostHead)
            return false;
        bool ready = false;
        if (!Wait(fd, POLLIN, ready))
            return false;
        if (!ready)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

ScriptedHttpServer::Exchange::Exchange(int fd, const std::atomic<bool>& stopping, std::string head,
                                       std::chrono::milliseconds stall)
    : m_fd(fd), m_stopping(stopping), m_head(std::move(head)), m_stall(stall) {}

std::string ScriptedHttpServer::Exchange::path() const {
    const std::string::size_type start = m_head.find(' ');
    if (start == std::string::npos)
        return std::string();
    const std::string::size_type end = m_head.find(' ', start + 1);
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so this takes 4 characters from 4:
    // "/a?b", query included.
    return m_head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

bool ScriptedHttpServer::Exchange::send(const std::string& bytes) {
    // The deadline moves on after each successful write, so it limits the time without progress,
    // not the whole transfer.
    Clock::time_point stalled = Clock::now() + m_stall;
    size_t done = 0;
    while (done < bytes.size()) {
        if (m_stopping || Clock::now() >= stalled)
            return false;
        bool ready = false;
        if (!Wait(m_fd, POLLOUT, ready))
            return false;
        if (!ready)
            continue;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process; MSG_DONTWAIT keeps a large write from blocking past the slice.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
        m_sent += static_cast<size_t>(n);
        stalled = Clock::now() + m_stall;
    }
    return true;
}

bool ScriptedHttpServer::Exchange::idle(std::chrono::milliseconds time) {
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) {
        if (m_stopping)
            return false;
        // A peer that closes ends the silence too.
        pollfd p{m_fd, POLLRDHUP, 0};
        if (poll(&p, 1, static_cast<int>(kSlice.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
    }
    return !m_stopping;
}

ScriptedHttpServer::ScriptedHttpServer(Script script, std::chrono::milliseconds stall)
    : m_script(std::move(script)), m_stall(stall) {
    m_listener = ListenLoopback(0, 16, m_port, "scripted server");
    // Started last, since the thread uses the listener and the other members at once.
    m_acceptor = std::thread([this] { accept(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_stopping = true;
    // Once the acceptor has ended, no worker can be added behind the swap below and the listener
    // is no longer polled.
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    close(m_listener);
}

std::string ScriptedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void ScriptedHttpServer::accept() {
    while (!m_stopping) {
        bool ready = false;
        if (!Wait(m_listener, POLLIN, ready))
            return;
        if (!ready)
            continue;
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedHttpServer::serve(int fd) {
    std::string head;
    if (ReadHead(fd, m_stopping, head)) {
        Exchange exchange(fd, m_stopping, head, m_stall);
        m_script(exchange);
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

} // namespace fakehost
} // namespace orvane
