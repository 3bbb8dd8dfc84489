// devsim-streamload: opens N streaming GETs to a running devsim, injects events through its
// control port and reports how many connections received each one and how fast. A manual
// check of the simulator's scale, not a benchmark of the system.
//
//   devsim SCENARIO --ports-file ports.txt &      # SCENARIO has "stream /events ... end"
//   devsim-streamload ports.txt /events 2000 5
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One streaming connection. An fd of -1 means it was not opened or has been closed; its entry
// stays in the vector, because epoll events refer to entries by index.
struct Conn {
    int fd = -1;
    std::string data;
    size_t seen = 0; // the last event found
};

int connectTo(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& s) {
    size_t sent = 0;
    while (sent < s.size()) {
        // A send may take only part of the text, so the loop goes on from the first unsent byte.
        // The sockets are still blocking when this is called.
        ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Makes one request on a fresh connection and returns the reply's body. It reads until the peer
// closes, which HTTP/1.0 lets mark the end. An empty result can mean no connection, no complete
// head or an empty body.
std::string control(unsigned short port, const std::string& method, const std::string& target,
                    const std::string& body) {
    int fd = connectTo(port);
    if (fd < 0) return {};
    // Applies to each recv, not to the whole reply. A timeout ends the read loop just as a close
    // does, and what has arrived so far is used.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sendAll(fd, method + " " + target + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t head = out.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : out.substr(head + 4);
}

} // namespace

// Exits with 2 for missing arguments or ports, 1 when a connection or an event fell short, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: devsim-streamload PORTS-FILE ROUTE CONNECTIONS [EVENTS]\n");
        return 2;
    }
    std::map<std::string, unsigned short> ports;
    std::ifstream pf(argv[1]);
    std::string line;
    while (std::getline(pf, line)) {
        size_t eq = line.find('=');
        // A line "http=8080" has its '=' at 4, giving the key "http" and the port 8080. Lines
        // without '=' are skipped.
        if (eq != std::string::npos) ports[line.substr(0, eq)] = static_cast<unsigned short>(std::atoi(line.c_str() + eq + 1));
    }
    if (!ports.count("http") || !ports.count("control")) {
        std::fprintf(stderr, "no http or control port in %s\n", argv[1]);
        return 2;
    }
    std::string route = argv[2];
    int want = std::atoi(argv[3]);
    int events = argc > 4 ? std::atoi(argv[4]) : 5;

    // Each connection takes a descriptor, and a common soft limit of 1024 would stop a run with
    // 2000. A refusal is ignored here and shows up as a failed connection below.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }

    auto t0 = Clock::now();
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Conn> conns(static_cast<size_t>(want));
    int opened = 0;
    for (int i = 0; i < want; ++i) {
        int fd = connectTo(ports["http"]);
        if (fd < 0 || !sendAll(fd, "GET " + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
            std::fprintf(stderr, "connection %d failed: %s\n", i, std::strerror(errno));
            if (fd >= 0) ::close(fd);
            // The first failure ends the opening; the run goes on with the connections made so
            // far, but is already marked as failed.
            break;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        conns[static_cast<size_t>(i)].fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN;
        // The index leads from an event back to its Conn.
        ev.data.u32 = static_cast<uint32_t>(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        ++opened;
    }

    // Reads whatever arrived until every open connection has event `target`, none is open any
    // more, or the deadline; returns how many have it.
    auto pump = [&](size_t target, Clock::time_point deadline) {
        auto count = [&](size_t& done, size_t& open) {
            done = open = 0;
            for (auto& c : conns) {
                if (c.fd >= 0) ++open;
                // Connections that closed after receiving the event still count, as seen outlives
                // the descriptor.
                if (c.seen >= target) ++done;
            }
        };
        size_t done = 0, open = 0;
        count(done, open);
        epoll_event evs[256];
        while (open > 0 && done < static_cast<size_t>(opened) && Clock::now() < deadline) {
            // Waits at most 50 ms at a time, so the deadline is noticed when nothing arrives.
            int n = ::epoll_wait(ep, evs, 256, 50);
            for (int k = 0; k < n; ++k) {
                Conn& c = conns[evs[k].data.u32];
                char buf[4096];
                ssize_t got;
                while ((got = ::recv(c.fd, buf, sizeof buf, 0)) > 0) c.data.append(buf, static_cast<size_t>(got));
                // The semicolon keeps numbers apart: a search for event 1 does not match
                // "devsim-load-event 10;". The search runs before the trimming, so a marker
                // anywhere in the new bytes is found.
                if (c.data.find("devsim-load-event " + std::to_string(target) + ";") != std::string::npos)
                    c.seen = target;
                // Keep only a tail that may hold the start of a split marker.
                if (c.data.size() > 64) c.data.erase(0, c.data.size() - 64);
                // EAGAIN only means that the socket is drained. A result of 0 or another error
                // ends the connection, and the -1 takes it out of the open count.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            count(done, open);
        }
        return done;
    };

    // Wait (30 s at most) for the device to count them all as open streams.
    std::string open;
    for (int i = 0; i < 1500; ++i) {
        open = control(ports["control"], "GET", "/streams?route=" + route, "");
        // Reads the number after the first '='. Without one, find returns npos and adding 1 wraps
        // to 0, so atoi starts at the beginning and an empty reply counts as 0.
        if (std::atoi(open.c_str() + open.find('=') + 1) >= opened) break;
        ::usleep(20000);
    }
    auto tOpen = Clock::now();
    std::printf("opened %d of %d connections in %lld ms; device: %s", opened, want,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(tOpen - t0).count()),
                open.c_str());

    int failures = opened < want ? 1 : 0;
    // Numbering starts at 1 because seen starts at 0; a target of 0 would be met before anything
    // arrived.
    for (int e = 1; e <= events; ++e) {
        // Taken before the injection, so the reported time and the ten-second deadline include the
        // control request.
        auto sent = Clock::now();
        std::string r = control(ports["control"], "POST", "/inject?route=" + route, "devsim-load-event " + std::to_string(e) + ";");
        if (r.empty()) {
            std::printf("event %d: the control port does not answer\n", e);
            failures++;
            break;
        }
        size_t done = pump(static_cast<size_t>(e), sent + std::chrono::seconds(10));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        std::printf("event %d: %s  received by %zu of %d in %lld ms\n", e,
                    r.empty() ? "(no answer) " : r.substr(0, r.size() - 1).c_str(), done, opened,
                    static_cast<long long>(ms));
        // A missed event does not stop the run, unlike a silent control port; later events are
        // still tried.
        if (done < static_cast<size_t>(opened)) failures++;
    }
    for (auto& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    ::close(ep);
    std::printf(failures ? "FAILED\n" : "OK\n");
    return failures ? 1 : 0;
}
