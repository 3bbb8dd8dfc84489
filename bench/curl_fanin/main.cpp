// Fan-in of many streaming HTTP transfers: the runtime library's curl engine (CAsioCurl and
// CCurlClient on a two-thread CAsioService) against a minimal plain-libcurl multi-socket epoll
// loop, on the same load from the simulated device. See bench/README.md.
//
// Every transfer holds one GET open on a stream route and receives one 200-byte part a second.
// Most are on a scheduled route; 100 probes sit on injected routes of their own, each with one
// raw observer socket connected first, so the device writes the observer just before the probe.
// Delivery latency is a probe's write callback (CLOCK_REALTIME) minus the kernel receive stamp
// of the same part on the observer (SO_TIMESTAMPNS): on loopback, the moment the device sent.
// Each engine runs in a child process of its own, so its CPU time and resident memory are its
// alone; the parent plays the device's control side.
#include "halden/hdnCurl.h"

#include "benchDevice.h"
#include "benchOptions.h"

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::handler_impl;

namespace {

// One probe per injected route: the device writes the observer and then the probe, so the
// observer's stamp is the probe's send time to within one loopback write.
const int kRoutes = 100;       // injected probe routes, one observer each
// The first kRoutes * kProbesPerRoute transfers become probes, so N = 1000 gives 100 probes and
// 900 transfers on the scheduled route.
const int kProbesPerRoute = 1; // probes per injected route
const int kPartBytes = 200;
const char* const kBoundary = "devsimboundary";

// The framed size of one part: every part of every route is the same 200-byte body.
size_t FramedPart() {
    // The headers take 67 bytes (16 for the boundary line, 26 and 18 for the two header names and
    // values, 3 for "200", 4 for the line ends), so a part is 67 + 200 + 2 = 269 bytes. Part
    // counts come from dividing by this, so it must match the device's framing to the byte.
    static const size_t size = (std::string("--") + kBoundary + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(kPartBytes) + "\r\n\r\n")
                                    .size() +
                                kPartBytes + 2;
    return size;
}

// Wall-clock time, because it is subtracted from kernel receive stamps, which use the same clock,
// and compared between parent and child.
double Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The first two fields of statm are total and resident size in pages; an unreadable file leaves 0.
long RssBytes() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// User plus system time of the whole process, so the engine's threads are counted wherever the
// work runs.
double CpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// The scenario, the observers, the probe URLs and the injections all build the route name here,
// and must agree on it.
std::string ProbeRoute(int r) { return "/probe" + std::to_string(r); }

// Raw connection to an injected route that notes when each part reached it.
class Observer {
public:
    Observer(unsigned short port, const std::string& route) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("observer connect");
        // Stamping is switched on before the request goes out, so the first part already carries a
        // kernel stamp.
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        std::string request = "GET " + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(m_fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("observer write");
    }
    ~Observer() { close(m_fd); }
    int fd() const { return m_fd; }

    // Reads what is there; false when the connection ended.
    bool read() {
        char data[16384];
        char control[256];
        iovec iov = {data, sizeof data};
        msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(m_fd, &msg, 0);
        if (n <= 0)
            return false;
        // Stands in when the message carries no kernel stamp.
        double stamp = Now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                stamp = ts.tv_sec + ts.tv_nsec * 1e-9;
            }
        size_t used = 0;
        // The response header may arrive in pieces and may share its last read with body bytes.
        // With a 120-byte header of which 100 bytes came earlier, a read of 289 makes m_header 389
        // long, so 269 bytes are body and used is 20.
        if (!m_headerDone) {
            m_header.append(data, n);
            size_t end = m_header.find("\r\n\r\n");
            if (end == std::string::npos)
                return true;
            m_headerDone = true;
            used = n - (m_header.size() - (end + 4));
        }
        m_body += n - used;
        // Part k is complete once (k + 1) * 269 body bytes are in. A part split over two reads
        // gets the stamp of the read that completes it, and a read that completes two parts gives
        // both the same stamp.
        while (m_body >= (sent.size() + 1) * FramedPart()) {
            sent.push_back(stamp);
            woken.push_back(Now() - stamp);
        }
        return true;
    }

    std::vector<double> sent;  // per part index: when it reached this socket
    std::vector<double> woken; // per part index: how long until poll() woke this reader

private:
    int m_fd;
    bool m_headerDone = false;
    std::string m_header;
    size_t m_body = 0;
};

// ---- what both engines share ----------------------------------------------------------------

struct Transfer {
    int route = -1; // probe route, or -1 for the scheduled load
    // Body bytes received so far, including an unfinished part.
    size_t body = 0;
    // Set at the end of the response header, so that a transfer counts once in Load::connected.
    bool header = false;
    std::vector<double> done; // probes: when each part was complete
};

// The transfers must not be resized once an engine has started, because libcurl holds pointers to
// the elements. The counters are atomic because engine threads raise them while RunChild reads
// them.
struct Load {
    std::vector<Transfer> transfers;
    std::atomic<long> parts{0};
    std::atomic<int> connected{0};
    std::string loadUrl;
    std::vector<std::string> probeUrls;
};

// The curl callbacks are handed just their Transfer, so they reach the shared counters through
// this. RunChild sets it before the engine starts, and a child process has one load.
Load* g_load = nullptr;

// Counts the part boundaries that this piece of data crosses. With 250 bytes in and 300 more
// arriving, the body goes to 550, before is 0 and after is 2, so two parts are counted and a probe
// records the same time for both.
size_t OnBody(char*, size_t size, size_t count, void* p) {
    Transfer* t = static_cast<Transfer*>(p);
    size_t n = size * count;
    size_t before = t->body / FramedPart();
    t->body += n;
    size_t after = t->body / FramedPart();
    if (after > before) {
        g_load->parts += after - before;
        if (t->route >= 0) {
            double now = Now();
            for (size_t k = before; k < after; ++k)
                t->done.push_back(now);
        }
    }
    // libcurl aborts the transfer if the callback returns anything but the size it was given.
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* p) {
    Transfer* t = static_cast<Transfer*>(p);
    size_t n = size * count;
    // libcurl passes one complete header line per call, so a line of just CR LF is the end of the
    // header.
    if (!t->header && n == 2 && data[0] == '\r' && data[1] == '\n') {
        t->header = true;
        ++g_load->connected;
    }
    return n;
}

// libcurl copies the URL but keeps the address of t, so the Transfer must outlive the handle.
void SetUp(CURL* easy, Transfer& t, const std::string& url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    // Without this libcurl may use signals for timeouts, which does not work in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

const std::string& UrlOf(const Load& load, const Transfer& t) {
    return t.route < 0 ? load.loadUrl : load.probeUrls[t.route];
}

// ---- the two engines, each in a child ---------------------------------------------------------

class Engine {
public:
    virtual ~Engine() {}
    // May return before the transfers are connected; RunChild waits on Load::connected for that.
    virtual void start(Load& load) = 0;
    // Once this returns no callback may run any more, because RunChild then reads the probes'
    // times without a lock.
    virtual void stop() = 0;
};

class OurEngine : public Engine {
public:
    void start(Load& load) override {
        m_service = boost::make_shared<CAsioService>(2, [](const char* text) {
            std::fprintf(stderr, "worker lost: %s\n", text);
        });
        m_curl.reset(new CAsioCurl(m_service));
        // The slots exist before the job is posted, so the job just fills them in.
        m_clients.resize(load.transfers.size());
        std::atomic<bool> posted{false};
        m_curl->post([&] {
            for (size_t i = 0; i < load.transfers.size(); ++i) {
                m_clients[i] = boost::make_shared<CCurlClient>(GetCurlGlobals(), m_curl->getMulti());
                SetUp(m_clients[i]->get(), load.transfers[i], UrlOf(load, load.transfers[i]));
                // The result is dropped: a transfer that fails to connect shows up as a connected
                // count that stays below N.
                m_clients[i]->activate([](CCurlClient::Result) {});
            }
            posted = true;
        });
        // The job refers to locals of this function and to the load, so start must not return
        // before the job has finished with them.
        while (!posted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() override {
        std::atomic<bool> done{false};
        m_curl->post([&] {
            // The clients go first, since they were created on the multi handle of m_curl. The
            // flag is set last, so the wait below covers both releases.
            m_clients.clear();
            m_curl.reset();
            done = true;
        });
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The service is let go after the posted job has run, as the job needs its threads.
        m_service.reset();
    }

private:
    boost::shared_ptr<CAsioService> m_service;
    std::unique_ptr<CAsioCurl> m_curl;
    std::vector<boost::shared_ptr<CCurlClient>> m_clients;
};

// The baseline: libcurl's multi-socket interface on one epoll set and one thread, nothing else.
class PlainEngine : public Engine {
public:
    void start(Load& load) override {
        // The thread keeps a reference to the load, which therefore has to live until stop has
        // joined it.
        m_thread = std::thread([this, &load] { run(load); });
    }
    void stop() override {
        // The loop waits at most 100 ms at a time, so it notices the flag soon even when no data
        // comes.
        m_stop = true;
        m_thread.join();
    }

private:
    // Called by libcurl when its interest in a socket changes; carries that interest over to the
    // epoll set.
    static int Socket(CURL*, curl_socket_t s, int what, void* self, void* known) {
        PlainEngine* e = static_cast<PlainEngine*>(self);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(e->m_epoll, EPOLL_CTL_DEL, s, nullptr);
            return 0;
        }
        epoll_event ev = {};
        ev.events = ((what & CURL_POLL_IN) ? unsigned(EPOLLIN) : 0u) | ((what & CURL_POLL_OUT) ? unsigned(EPOLLOUT) : 0u);
        ev.data.fd = s;
        if (known) {
            epoll_ctl(e->m_epoll, EPOLL_CTL_MOD, s, &ev);
        } else {
            // Any non-null pointer would do here: libcurl passes it back as known on later calls,
            // which tells a change (MOD) from a new socket (ADD).
            curl_multi_assign(e->m_multi, s, e);
            epoll_ctl(e->m_epoll, EPOLL_CTL_ADD, s, &ev);
        }
        return 0;
    }
    // Just notes the delay for the loop's next wait, with -1 meaning no timer. It needs no lock,
    // because libcurl calls it from within calls made on the loop's own thread.
    static int Timer(CURLM*, long ms, void* self) {
        static_cast<PlainEngine*>(self)->m_timeout = ms;
        return 0;
    }

    void run(Load& load) {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &PlainEngine::Socket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &PlainEngine::Timer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        std::vector<CURL*> easies;
        for (Transfer& t : load.transfers) {
            CURL* easy = curl_easy_init();
            SetUp(easy, t, UrlOf(load, t));
            // Adding a handle makes libcurl ask for a timeout through Timer, and the loop's first
            // timeout action then starts the transfers.
            curl_multi_add_handle(m_multi, easy);
            easies.push_back(easy);
        }
        int running = 0;
        epoll_event events[64];
        while (!m_stop) {
            // The cap of 100 ms is there so that m_stop is looked at regularly: with no timer set
            // the wait is 100, with a timer of 20 it is 20.
            int wait = m_timeout < 0 ? 100 : static_cast<int>(std::min(m_timeout, 100L));
            int n = epoll_wait(m_epoll, events, 64, wait);
            if (n == 0 && m_timeout >= 0) {
                // Cleared before the call, because libcurl may set a new timer from inside it and
                // clearing afterwards would lose that one.
                m_timeout = -1;
                curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            for (int i = 0; i < n; ++i) {
                int bits = ((events[i].events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                           ((events[i].events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                           ((events[i].events & EPOLLERR) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(m_multi, events[i].data.fd, bits, &running);
            }
            int left;
            // Empties libcurl's queue of finished transfers. The results are not used, and the
            // handles stay in easies until the loop ends.
            while (curl_multi_info_read(m_multi, &left)) {
            }
        }
        // Easy handles leave the multi handle before either is cleaned up, and the epoll set is
        // closed last because this teardown can still call Socket.
        for (CURL* easy : easies) {
            curl_multi_remove_handle(m_multi, easy);
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(m_multi);
        close(m_epoll);
    }

    std::thread m_thread;
    // Set by the stopping thread and read by the loop; the epoll set, multi handle and timeout
    // below belong to the loop's thread.
    std::atomic<bool> m_stop{false};
    int m_epoll = -1;
    CURLM* m_multi = nullptr;
    long m_timeout = -1;
};

// The defaults of the command line. Each entry of counts is a number of transfers and gets its own
// block in the table; warmup and seconds are both in seconds.
struct Settings {
    std::vector<int> counts = {100, 1000, 2000};
    double warmup = 3;
    double seconds = 10;
    std::string devsim;
    std::string engine = "both";
    int runs = 1;
};

// Child: run one engine on the load and report on `out`, one "key value" per line.
int RunChild(const Settings& s, bool ours, int n, unsigned short httpPort, int out, int go) {
    Load load;
    g_load = &load;
    load.loadUrl = "http://127.0.0.1:" + std::to_string(httpPort) + "/load";
    for (int r = 0; r < kRoutes; ++r)
        load.probeUrls.push_back("http://127.0.0.1:" + std::to_string(httpPort) + ProbeRoute(r));
    load.transfers.resize(n);
    // With N = 100 or less there are just probes and no scheduled load.
    int probes = std::min(n, kRoutes * kProbesPerRoute);
    for (int i = 0; i < probes; ++i) {
        load.transfers[i].route = i % kRoutes;
        // At one part a second the defaults reserve 3 + 10 + 120 = 133 entries, which keeps
        // reallocation out of the measured callbacks.
        load.transfers[i].done.reserve(static_cast<size_t>(s.warmup + s.seconds + 120));
    }

    // Taken after the load's own tables are built and before the engine exists, so the difference
    // later is what the engine and its transfers added.
    long rss0 = RssBytes();
    std::unique_ptr<Engine> engine(ours ? static_cast<Engine*>(new OurEngine) : new PlainEngine);
    engine->start(load);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (load.connected < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FILE* report = fdopen(out, "w");
    if (load.connected < n) {
        // The parent expects "ready" as the first line and puts any other line into its exception.
        std::fprintf(report, "error connected %d of %d\n", load.connected.load(), n);
        std::fclose(report);
        // _exit skips destructors and exit handlers, so the child does not tear down objects it
        // inherited from the parent through fork.
        _exit(1);
    }
    std::fprintf(report, "ready\n");
    // A pipe is fully buffered, so without the flush the parent would wait for this line while the
    // child waits for the go byte.
    std::fflush(report);
    char byte;
    if (read(go, &byte, 1) != 1) // the parent has started injecting
        _exit(1);

    std::this_thread::sleep_for(std::chrono::duration<double>(s.warmup));
    // The window is measured as differences between two snapshots, so connecting and warming up do
    // not count.
    double cpu0 = CpuSeconds();
    long parts0 = load.parts;
    double t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    double cpu1 = CpuSeconds();
    long parts1 = load.parts;
    double t1 = Now();
    // Read while the transfers are still open, since stopping the engine would release the memory
    // being measured.
    long rss1 = RssBytes();

    // One CPU second over 10,000 parts gives 100 us per part. The lower bound of 1 avoids a
    // division by zero when no part arrived.
    std::fprintf(report, "cpu_us_per_part %.3f\n", (cpu1 - cpu0) * 1e6 / std::max(1L, parts1 - parts0));
    std::fprintf(report, "parts_per_second %.1f\n", (parts1 - parts0) / (t1 - t0));
    std::fprintf(report, "rss_per_transfer %.1f\n", double(rss1 - rss0) / n);
    // The window is sent in wall-clock time so that the parent can pick out the probe parts
    // completed within it.
    std::fprintf(report, "window %.6f %.6f\n", t0, t1);
    engine->stop();
    // Only now: the engine wrote the probes' times from its own threads until it stopped.
    for (int i = 0; i < probes; ++i) {
        const Transfer& t = load.transfers[i];
        // k counts parts from the start of the connection. It matches the observer's index because
        // both were connected before the first injection.
        for (size_t k = 0; k < t.done.size(); ++k)
            std::fprintf(report, "done %d %zu %.9f\n", t.route, k, t.done[k]);
    }
    std::fprintf(report, "end\n");
    std::fclose(report);
    _exit(0);
}

// Times are in microseconds and memory is in bytes; the latency figures stay 0 when there are no
// samples.
struct Result {
    double cpuPerPart = 0, partsPerSecond = 0, rssPerTransfer = 0;
    double p50 = 0, p99 = 0, max = 0;
    size_t samples = 0;
    double wake = 0;
};

// Each figure's median over the runs, taken apart from the others.
Result Median(const std::vector<Result>& runs) {
    auto of = [&](double Result::*field) { return bench::MedianOf(runs, field); };
    Result m;
    m.cpuPerPart = of(&Result::cpuPerPart);
    m.partsPerSecond = of(&Result::partsPerSecond);
    m.rssPerTransfer = of(&Result::rssPerTransfer);
    m.p50 = of(&Result::p50);
    m.p99 = of(&Result::p99);
    m.max = of(&Result::max);
    m.wake = of(&Result::wake);
    // Not a median: the sample count of the run in the middle of the list. The list must not be
    // empty.
    m.samples = runs[runs.size() / 2].samples;
    return m;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    // The newline is added here because main prints this text as the end of its heading line.
    return line + "\n";
}

std::string ScenarioText() {
    std::string part(kPartBytes, 'x');
    std::ostringstream s;
    s << "stream /load\n  interval 1000\n  part " << part << "\nend\n";
    // Probe routes get no interval and no part of their own, so what they send is what Inject
    // posts.
    for (int r = 0; r < kRoutes; ++r)
        s << "stream " << ProbeRoute(r) << "\nend\n";
    return s.str();
}

void Inject(CURL* control, unsigned short port, int route) {
    // Static because CURLOPT_POSTFIELDS keeps the pointer and does not copy the data.
    static const std::string body(kPartBytes, 'p');
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/inject?route=" + ProbeRoute(route);
    curl_easy_setopt(control, CURLOPT_URL, url.c_str());
    curl_easy_setopt(control, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(control, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // Swallows the device's answer, which libcurl would otherwise write to standard output, into
    // the table. The plus sign turns the lambda into the plain function pointer that a variadic
    // call needs.
    curl_easy_setopt(control, CURLOPT_WRITEFUNCTION, +[](char*, size_t a, size_t b, void*) { return a * b; });
    curl_easy_perform(control);
}

Result RunOne(const Settings& s, bool ours, int n, const std::string& scenario) {
    // A new device for each run, so part indexes start from zero on both the observers and the
    // probes.
    const bench::Device device(s.devsim, scenario);
    unsigned short http = device.port("http");
    // Observers connect before the child's probes, so the device writes them first.
    std::vector<std::unique_ptr<Observer>> observers;
    for (int r = 0; r < kRoutes; ++r)
        observers.emplace_back(new Observer(http, ProbeRoute(r)));

    int report[2], go[2];
    // The child reports through the first pipe; the second carries the single byte that lets it
    // begin its warm-up.
    if (pipe(report) || pipe(go))
        throw std::runtime_error("pipe");
    pid_t child = fork();
    // The fork comes before the watcher and injector threads are started, as a child gets a copy
    // of the calling thread alone. RunChild ends the process itself, so the child does not reach
    // the code below.
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        RunChild(s, ours, n, http, report[1], go[0]);
    }
    // The parent must give up its copy of the write end, or the reading loop below would not see
    // end of file when the child exits.
    close(report[1]);
    close(go[0]);
    FILE* in = fdopen(report[0], "r");
    char line[256];
    if (!std::fgets(line, sizeof line, in) || std::strcmp(line, "ready\n") != 0)
        throw std::runtime_error(std::string("child: ") + line);

    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        std::vector<pollfd> fds;
        for (auto& o : observers)
            fds.push_back({o->fd(), POLLIN, 0});
        while (!stop) {
            // The 50 ms limit lets the thread notice stop when nothing arrives.
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    observers[i]->read();
        }
    });
    // One route every 1/kRoutes s, so each probe gets one part a second.
    std::thread injector([&] {
        CURL* control = curl_easy_init();
        auto next = std::chrono::steady_clock::now();
        for (int k = 0; !stop; ++k) {
            Inject(control, device.port("control"), k % kRoutes);
            // The next time is advanced from the previous one and not from now, so the time an
            // injection takes does not add up to drift. With 100 routes the step is 10 ms.
            next += std::chrono::milliseconds(1000 / kRoutes);
            std::this_thread::sleep_until(next);
        }
        curl_easy_cleanup(control);
    });
    // Sent once both threads are running, so observers are being read and parts injected
    // throughout the warm-up.
    if (write(go[1], "g", 1) != 1)
        throw std::runtime_error("go");

    Result result;
    double t0 = 0, t1 = 0;
    std::vector<std::tuple<int, size_t, double>> done;
    while (std::fgets(line, sizeof line, in)) {
        char key[64];
        double a = 0, b = 0;
        int route;
        size_t k;
        // The specific patterns are tried first, because the general "key value" one would also
        // match "done" and "window" lines. The closing "end" has no number and matches none.
        if (std::sscanf(line, "done %d %zu %lf", &route, &k, &a) == 3)
            done.emplace_back(route, k, a);
        else if (std::sscanf(line, "window %lf %lf", &a, &b) == 2)
            t0 = a, t1 = b;
        else if (std::sscanf(line, "%63s %lf", key, &a) == 2) {
            std::string name = key;
            if (name == "cpu_us_per_part")
                result.cpuPerPart = a;
            else if (name == "parts_per_second")
                result.partsPerSecond = a;
            else if (name == "rss_per_transfer")
                result.rssPerTransfer = a;
        }
    }
    std::fclose(in);
    int status;
    waitpid(child, &status, 0);
    // Both threads are joined before the observers' vectors are read, since these have no lock.
    stop = true;
    injector.join();
    watcher.join();
    close(go[1]);

    std::vector<double> latency;
    for (auto& d : done) {
        double completed = std::get<2>(d);
        const auto& sent = observers[std::get<0>(d)]->sent;
        size_t k = std::get<1>(d);
        // Leaves out parts completed outside the window and those without an observer stamp to
        // compare with.
        if (completed < t0 || completed > t1 || k >= sent.size())
            continue;
        latency.push_back((completed - sent[k]) * 1e6);
    }
    std::sort(latency.begin(), latency.end());
    result.samples = latency.size();
    if (!latency.empty()) {
        result.p50 = latency[latency.size() / 2];
        // With 1000 sorted samples this is index 990, the tenth largest.
        result.p99 = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
        result.max = latency.back();
    }
    // The same delivery to a thread blocked in poll() on the observer: what waking costs here.
    std::vector<double> woken;
    // Covers the observers' whole run, warm-up included, and not just the window.
    for (auto& o : observers)
        for (double w : o->woken)
            woken.push_back(w * 1e6);
    std::sort(woken.begin(), woken.end());
    if (!woken.empty())
        result.wake = woken[woken.size() / 2];
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    s.devsim = bench::DevsimBinary();
    const bool known = bench::ReadOptions(
        argc, argv, "[--n 100,1000,2000] [--seconds S] [--warmup S] [--runs R] [--engine both|ours|baseline] [--devsim PATH]",
        [&](const std::string& name, const char* value) {
            if (name == "--n") {
                s.counts.clear();
                std::stringstream list(value);
                std::string item;
                while (std::getline(list, item, ','))
                    s.counts.push_back(std::atoi(item.c_str()));
            } else if (name == "--seconds") {
                s.seconds = std::atof(value);
            } else if (name == "--warmup") {
                s.warmup = std::atof(value);
            } else if (name == "--runs") {
                // At least one run, so that zero or text that is not a number still measures
                // something.
                s.runs = std::max(1, std::atoi(value));
            } else if (name == "--engine") {
                s.engine = value;
            } else if (name == "--devsim") {
                s.devsim = value;
            } else {
                return false;
            }
            return true;
        });
    if (!known)
        return 2;
    // Two sockets per transfer on the machine (ours and the device's): lift the limit, which the
    // device inherits.
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    // A write to a closed pipe or socket then fails with an error instead of ending the process;
    // the forked children inherit this.
    signal(SIGPIPE, SIG_IGN);

    // Has to live until the last run, since each run starts a device from its path.
    const bench::ScenarioFile scenarioFile("curl_fanin", ScenarioText());
    const std::string& scenario = scenarioFile.path();

    std::printf("%-6s %-9s %12s %12s %12s %10s %10s %10s %8s %9s\n", "N", "engine", "cpu_us/part", "parts/s",
                "rss_B/xfer", "p50_us", "p99_us", "max_us", "samples", "wake_us");
    auto print = [](int n, const char* name, const Result& r) {
        std::printf("%-6d %-9s %12.2f %12.1f %12.0f %10.1f %10.1f %10.1f %8zu %9.1f\n", n, name, r.cpuPerPart,
                    r.partsPerSecond, r.rssPerTransfer, r.p50, r.p99, r.max, r.samples, r.wake);
        // Shows a row as soon as its run is done, also when the output goes to a file or pipe.
        std::fflush(stdout);
    };
    for (int n : s.counts) {
        std::printf("# N = %d, load average %s", n, LoadAverage().c_str());
        // The engines take turns, so that a change in the machine's load falls on both.
        std::vector<Result> runs[2];
        for (int run = 0; run < s.runs; ++run)
            for (int ours = 0; ours < 2; ++ours) {
                if (s.engine != "both" && s.engine != (ours ? "ours" : "baseline"))
                    continue;
                // Index 0 holds the baseline and index 1 our engine, here and in the medians.
                runs[ours].push_back(RunOne(s, ours == 1, n, scenario));
                print(n, ours ? "ours" : "baseline", runs[ours].back());
            }
        Result median[2];
        for (int ours = 0; ours < 2; ++ours) {
            if (runs[ours].empty())
                continue;
            median[ours] = Median(runs[ours]);
            if (s.runs > 1)
                print(n, ours ? "ours-med" : "base-med", median[ours]);
        }
        if (s.engine != "both")
            continue;
        const Result* r = median;
        // Ours divided by the baseline: 30 us against 20 us per part prints 1.50, and a value
        // below 1 means ours used less.
        std::printf("%-6d %-9s %12.2f %12s %12.2f %10.2f %10.2f %10.2f\n", n, "ratio", r[1].cpuPerPart / r[0].cpuPerPart,
                    "", r[1].rssPerTransfer / r[0].rssPerTransfer, r[1].p50 / r[0].p50, r[1].p99 / r[0].p99,
                    r[1].max / r[0].max);
        std::fflush(stdout);
    }
    return 0;
}
