// Fan-in of many cameras' streaming event connections through the event service into running
// appsrc pipelines, one dry-contact change per camera per second, beside the plain libcurl
// baseline of curl_fanin (run as its own program in the same run) and the plain event loop of
// plainEvents.cpp (the same work as the service, in one thread; as "handoff", with its pushes
// handed to a thread of their own, as the service must). See bench/README.md.
//
// Every camera has its own connection (its own URL). Most are on a scheduled route whose parts
// alternate the contact's state, a fixed number of them, so every camera must see exactly that
// many events: any fewer is an event lost. 100 probe cameras sit on injected routes of their
// own, each with one raw observer socket connected first, so the device writes the observer
// just before the probe: latency is the push of the event into the pipeline (a probe on the
// appsrc pad, CLOCK_REALTIME) minus the kernel receive stamp of the part on the observer.
// The service runs in a child process, so its CPU time and resident memory are its alone.
#include <camera/tavixCamera.h>
#include <events/tavixEventService.h>

#include "flood.h"
#include "plainEvents.h"

#include <support/FloodServer.h>

#include <benchDevice.h>
#include <benchOptions.h>

#include <dhinterface/GstBridge.h>
#include <dhinterface/Host.h>

#include <boost/make_shared.hpp>
#include <curl/curl.h>
#include <gst/gst.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tu = orvane::tavix_utility::v1_0;
namespace dh = orvane::device_handler;
using orvane::tavix_camera_base::v1_0::CTavixCamera;

namespace {

const int kRoutes = 100; // probe routes, one observer and one probe camera each

double Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

long RssBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double CpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

std::string ProbeRoute(int r) { return "/probe" + std::to_string(r); }

// Runs a program with arguments; its standard output, the process id, its standard input.
// (The device itself is bench::Device; this runs curl_fanin, which takes options of its own.)
struct Child {
    Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + args[0]);
    }
    // Reads standard output up to the text (or the end).
    std::string readUntil(const std::string& end) {
        std::string text;
        char buf[512];
        while (text.find(end) == std::string::npos) {
            const ssize_t n = read(output, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, n);
        }
        return text;
    }
    ~Child() {
        close(input);
        close(output);
        int status;
        for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid_t pid = -1;
    int input = -1, output = -1;
};

// A raw connection to a probe route that notes when each part reached it.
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
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        const std::string request = "GET " + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(m_fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("observer write");
    }
    ~Observer() { close(m_fd); }
    int fd() const { return m_fd; }

    // One receive; every "dc " in it is one part (parts are small and never split on loopback).
    void read() {
        char data[16384], control[256];
        iovec iov = {data, sizeof data};
        msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(m_fd, &msg, 0);
        if (n <= 0)
            return;
        double stamp = Now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                stamp = ts.tv_sec + ts.tv_nsec * 1e-9;
            }
        const std::string text(data, n);
        for (size_t at = text.find("dc 0 "); at != std::string::npos; at = text.find("dc 0 ", at + 1))
            sent.push_back(stamp);
    }

    std::vector<double> sent; // per part: when it reached this socket

private:
    int m_fd;
};

// ---- the child: the event service and the pipelines ---------------------------------------

class BenchContext : public dh::v1_0::IDeviceContext {
public:
    dh::v1_0::CAuthentication getAuthentication() const override { return dh::v1_0::CAuthentication(); }
    dh::v1_0::CIdString<dh::v1_0::CFamily> getFamily() const override {
        return dh::v1_0::CIdString<dh::v1_0::CFamily>();
    }
    void log(int, const char*, ...) override {}
    dh::v1_0::IConfigDbProxy* getDeviceDb() override { return nullptr; }
    dh::v1_0::IConfigDbProxy* getInputDb(dh::InputClass, int) override { return nullptr; }
};

// A camera whose parser reads "dc 0 STATE" lines.
class BenchCamera : public CTavixCamera {
public:
    using CTavixCamera::CTavixCamera;
    bool ParseEventDc(tu::CTavixEventHandlerDc*, const std::string& body, tu::DCState& state) override {
        int digit;
        if (!bench::ParseDcLine(body, digit))
            return false;
        state = tu::DCState(digit);
        return true;
    }
};

struct Camera {
    GstElement* pipeline = nullptr;
    GstElement* appsrc = nullptr;
    int route = -1; // probe route, or -1
    std::atomic<long> events{0};
    std::atomic<long> pings{0};
    std::mutex mutex;
    std::vector<double> pushed; // probes: when each event reached the pad
};

GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_OOB)
        return GST_PAD_PROBE_OK;
    const GstStructure* s = gst_event_get_structure(event);
    Camera& camera = *static_cast<Camera*>(data);
    if (s && gst_structure_has_name(s, "OvPingEvent"))
        ++camera.pings;
    if (!s || !gst_structure_has_name(s, "OvDCStateEvent"))
        return GST_PAD_PROBE_OK;
    ++camera.events;
    if (camera.route >= 0) {
        const double now = Now();
        std::lock_guard<std::mutex> lock(camera.mutex);
        camera.pushed.push_back(now);
    }
    return GST_PAD_PROBE_OK;
}

long OpenStreams(unsigned short control) {
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(control) + "/streams";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t a, size_t b, void* s) {
        static_cast<std::string*>(s)->append(d, a * b);
        return a * b;
    });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    const size_t eq = body.find('=');
    return eq == std::string::npos ? -1 : std::atol(body.c_str() + eq + 1);
}

struct Settings {
    std::vector<int> counts = {100, 1000, 2000};
    double warmup = 3;
    double seconds = 10;
    int ping = 1000; // each connection's PingInterval
    int flood = 0;   // flooding devices beside the N cameras
    std::string devsim, curlFanin;
    int runs = 1;
    std::string engines = "events,plain,curl";
    std::string samples; // a file that gets every latency sample, or none
};

enum class Engine { Service, Plain, PlainHandOff };

// Child: N cameras through the service (or the plain loop), and K flooding devices beside them
// when asked; reports "key value" lines on `out`.
int RunChild(const Settings& s, Engine engine, int n, int parts, const bench::Device& device, unsigned short floodPort,
             int out, int go) {
    gst_init(nullptr, nullptr);
    const bool plain = engine != Engine::Service;
    FILE* report = fdopen(out, "w");
    const long rss0 = RssBytes();
    auto service = plain ? nullptr : tu::CTavixEventService::GetService();
    boost::shared_ptr<dh::v1_0::IDeviceContext> context(new BenchContext);
    auto camera = boost::make_shared<BenchCamera>(
        context, "127.0.0.1", boost::make_shared<tu::CTavixModelList>("/nonexistent"), "/nonexistent");
    std::vector<std::unique_ptr<Camera>> cameras;
    const int probes = std::min(n, kRoutes);
    // The host's pipelines first, so that their share (elements, and the streaming thread of
    // every running appsrc with its stack and allocator arena) is measured apart.
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<Camera> c(new Camera);
        c->route = i < probes ? i : -1;
        c->pipeline = gst_pipeline_new("event-pipeline");
        c->appsrc = gst_element_factory_make("appsrc", "appsrc");
        gst_bin_add(GST_BIN(c->pipeline), c->appsrc);
        GstPad* pad = gst_element_get_static_pad(c->appsrc, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnEvent, c.get(), nullptr);
        gst_object_unref(pad);
        gst_element_set_state(c->pipeline, GST_STATE_PLAYING);
        cameras.push_back(std::move(c));
    }
    for (auto& c : cameras)
        gst_element_get_state(c->pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every streaming thread parked
    const long rssPipelines = RssBytes();
    std::vector<bench::PlainEventLoop::Stream> streams;
    for (int i = 0; i < n; ++i) {
        Camera* c = cameras[i].get();
        tu::STavixEventConnectionOption option;
        option.Url = c->route >= 0 ? "http://127.0.0.1" + ProbeRoute(c->route)
                                   : "http://127.0.0.1/load?camera=" + std::to_string(i);
        option.Auth.setPort(device.port("http"));
        option.PingInterval = s.ping;
        option.Auth.setSecure(orvane::tavix_http_utility::v1_0::CHandlerAuth::LOW);
        tu::STavixEventDcProperties properties;
        properties.activeState = tu::DC_CLOSED;
        if (plain) { // the same URL, with the port the service takes from the option
            std::string url = option.Url;
            url.insert(url.find('/', 7), ":" + std::to_string(device.port("http")));
            streams.push_back({url, c->appsrc, properties.state, properties.activeState});
            continue;
        }
        service->AddEventDc(camera, tu::CTavixEventService::SourceRef(c->appsrc), option, properties, 0);
    }
    std::unique_ptr<flood::Cameras> floods;
    if (s.flood > 0 && !plain) // the flood is the service's to bear; the plain loop has none
        floods.reset(new flood::Cameras(service, context, s.flood, floodPort, s.ping));
    std::unique_ptr<bench::PlainEventLoop> loop(plain ? new bench::PlainEventLoop(streams, s.ping, engine == Engine::PlainHandOff)
                                                                : nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (OpenStreams(device.port("control")) < n + kRoutes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fprintf(report, "ready\n");
    std::fflush(report);
    char byte;
    if (read(go, &byte, 1) != 1)
        _exit(1);

    auto count = [&] {
        long total = 0;
        for (auto& c : cameras)
            total += c->events;
        return total;
    };
    std::this_thread::sleep_for(std::chrono::duration<double>(s.warmup));
    std::vector<long> pings0;
    for (auto& c : cameras)
        pings0.push_back(c->pings);
    const size_t flood0 = floods ? floods->parsedBytes() : 0;
    const double cpu0 = CpuSeconds();
    const long events0 = count();
    const double t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    const double cpu1 = CpuSeconds();
    const long events1 = count();
    const double t1 = Now();
    const long rss1 = RssBytes();
    long pingsMin = -1;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (pingsMin < 0 || cameras[i]->pings - pings0[i] < pingsMin)
            pingsMin = cameras[i]->pings - pings0[i];
    const size_t flood1 = floods ? floods->parsedBytes() : 0;
    // The scheduled parts run out; then every load camera must have seen each of them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long lost = 0;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lost = 0;
        for (auto& c : cameras)
            if (c->route < 0)
                lost += std::max(0L, parts - c->events.load());
    } while (lost > 0 && std::chrono::steady_clock::now() < end);

    std::fprintf(report, "cpu_us_per_event %.3f\n", (cpu1 - cpu0) * 1e6 / std::max(1L, events1 - events0));
    std::fprintf(report, "events_per_second %.1f\n", (events1 - events0) / (t1 - t0));
    std::fprintf(report, "rss_per_connection %.1f\n", double(rss1 - rss0) / n);
    std::fprintf(report, "rss_pipelines_per_connection %.1f\n", double(rssPipelines - rss0) / n);
    std::fprintf(report, "lost %ld\n", lost);
    std::fprintf(report, "pings_min %ld\n", pingsMin);
    std::fprintf(report, "flood_bytes_per_second %.0f\n", (flood1 - flood0) / (t1 - t0));
    std::fprintf(report, "window %.6f %.6f\n", t0, t1);
    for (auto& c : cameras) {
        if (c->route < 0)
            continue;
        std::lock_guard<std::mutex> lock(c->mutex);
        for (size_t k = 0; k < c->pushed.size(); ++k)
            std::fprintf(report, "done %d %zu %.9f\n", c->route, k, c->pushed[k]);
    }
    std::fprintf(report, "end\n");
    std::fclose(report);
    _exit(0); // the process ends with its connections: nothing to tear down
}

struct Result {
    double cpu = 0, rate = 0, rss = 0, rssPipelines = 0, p50 = 0, p99 = 0, max = 0;
    size_t samples = 0;
    long lost = -1;
    long pingsMin = -1;
    double floodRate = 0;
};

void Inject(CURL* control, unsigned short port, int route, int state) {
    const std::string body = "dc 0 " + std::to_string(state);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/inject?route=" + ProbeRoute(route);
    curl_easy_setopt(control, CURLOPT_URL, url.c_str());
    curl_easy_setopt(control, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(control, CURLOPT_WRITEFUNCTION, +[](char*, size_t a, size_t b, void*) { return a * b; });
    curl_easy_perform(control);
}

// Each figure's median over the runs, apart from the others; lost: the most of any run.
Result Median(const std::vector<Result>& runs) {
    auto of = [&](double Result::*field) { return bench::MedianOf(runs, field); };
    Result m;
    for (double Result::*field : {&Result::cpu, &Result::rate, &Result::rss, &Result::rssPipelines, &Result::p50,
                                  &Result::p99, &Result::max})
        m.*field = of(field);
    m.floodRate = of(&Result::floodRate);
    m.samples = runs[runs.size() / 2].samples;
    m.pingsMin = runs[0].pingsMin;
    for (const Result& r : runs)
        m.pingsMin = std::min(m.pingsMin, r.pingsMin);
    for (const Result& r : runs)
        m.lost = std::max(m.lost, r.lost);
    return m;
}

Result RunOne(const Settings& s, Engine engine, int n) {
    // Scheduled parts for the whole run: connection ramp, warm-up, window and some slack.
    const int parts = static_cast<int>(s.warmup + s.seconds) + 8 + n / 250;
    std::ostringstream text;
    text << "stream /load\n  interval 1000\n  part dc 0 2\n  part dc 0 1\n  scheduled " << parts << "\nend\n";
    for (int r = 0; r < kRoutes; ++r)
        text << "stream " << ProbeRoute(r) << "\nend\n";
    const bench::ScenarioFile scenario("event_fanin", text.str());
    const bench::Device device(s.devsim, scenario.path());
    std::vector<std::unique_ptr<Observer>> observers;
    for (int r = 0; r < kRoutes; ++r)
        observers.emplace_back(new Observer(device.port("http"), ProbeRoute(r)));

    std::unique_ptr<orvane::fakehost::FloodServer> floodServer;
    if (s.flood > 0)
        floodServer.reset(new orvane::fakehost::FloodServer(orvane::fakehost::FloodServer::Body, "dc 0 2",
                                                                std::chrono::hours(1), false));
    int report[2], go[2];
    if (pipe(report) || pipe(go))
        throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        if (floodServer)
            floodServer->closeListener();
        RunChild(s, engine, n, parts, device, floodServer ? floodServer->port() : 0, report[1], go[0]);
    }
    close(report[1]);
    close(go[0]);
    if (floodServer)
        floodServer->start();
    FILE* in = fdopen(report[0], "r");
    char line[256];
    if (!std::fgets(line, sizeof line, in) || std::strcmp(line, "ready\n") != 0)
        throw std::runtime_error("child did not connect");

    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        std::vector<pollfd> fds;
        for (auto& o : observers)
            fds.push_back({o->fd(), POLLIN, 0});
        while (!stop) {
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    observers[i]->read();
        }
    });
    // One probe route every 10 ms, its state flipping each time: one event a second per probe.
    std::thread injector([&] {
        CURL* control = curl_easy_init();
        auto next = std::chrono::steady_clock::now();
        for (int k = 0; !stop; ++k) {
            Inject(control, device.port("control"), k % kRoutes, (k / kRoutes) % 2 ? 1 : 2);
            next += std::chrono::milliseconds(1000 / kRoutes);
            std::this_thread::sleep_until(next);
        }
        curl_easy_cleanup(control);
    });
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
        if (std::sscanf(line, "done %d %zu %lf", &route, &k, &a) == 3)
            done.emplace_back(route, k, a);
        else if (std::sscanf(line, "window %lf %lf", &a, &b) == 2)
            t0 = a, t1 = b;
        else if (std::sscanf(line, "%63s %lf", key, &a) == 2) {
            const std::string name = key;
            if (name == "cpu_us_per_event")
                result.cpu = a;
            else if (name == "events_per_second")
                result.rate = a;
            else if (name == "rss_per_connection")
                result.rss = a;
            else if (name == "rss_pipelines_per_connection")
                result.rssPipelines = a;
            else if (name == "lost")
                result.lost = static_cast<long>(a);
            else if (name == "pings_min")
                result.pingsMin = static_cast<long>(a);
            else if (name == "flood_bytes_per_second")
                result.floodRate = a;
        }
    }
    std::fclose(in);
    int status;
    waitpid(child, &status, 0);
    stop = true;
    injector.join();
    watcher.join();
    close(go[1]);

    std::vector<double> latency;
    for (auto& d : done) {
        const double pushed = std::get<2>(d);
        const auto& sent = observers[std::get<0>(d)]->sent;
        const size_t k = std::get<1>(d);
        if (pushed < t0 || pushed > t1 || k >= sent.size())
            continue;
        latency.push_back((pushed - sent[k]) * 1e6);
    }
    if (!s.samples.empty()) {
        // One line per sample, so that runs can be pooled: a run's p99 is only its tenth worst.
        if (FILE* f = std::fopen(s.samples.c_str(), "a")) {
            const char* name = engine == Engine::Service ? "events" : engine == Engine::Plain ? "plain" : "handoff";
            for (double us : latency)
                std::fprintf(f, "%d %s %.1f\n", n, name, us);
            std::fclose(f);
        }
    }
    std::sort(latency.begin(), latency.end());
    result.samples = latency.size();
    if (!latency.empty()) {
        result.p50 = latency[latency.size() / 2];
        result.p99 = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
        result.max = latency.back();
    }
    return result;
}

// curl_fanin's baseline line for N: cpu_us/part, rss_B/xfer, p50, p99, max.
std::vector<double> Baseline(const Settings& s, int n) {
    Child run({s.curlFanin, "--engine", "baseline", "--n", std::to_string(n), "--seconds",
               std::to_string(s.seconds), "--warmup", std::to_string(s.warmup), "--devsim", s.devsim});
    std::istringstream lines(run.readUntil("\x04"));
    std::string line;
    while (std::getline(lines, line)) {
        int count;
        char engine[32];
        double cpu, rate, rss, p50, p99, max;
        if (std::sscanf(line.c_str(), "%d %31s %lf %lf %lf %lf %lf %lf", &count, engine, &cpu, &rate, &rss, &p50,
                        &p99, &max) == 8 &&
            std::string(engine) == "baseline")
            return {cpu, rss, p50, p99, max};
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    s.devsim = bench::DevsimBinary();
#ifdef CURL_FANIN_BIN
    s.curlFanin = CURL_FANIN_BIN;
#endif
    const bool known = bench::ReadOptions(
        argc, argv,
        "[--n 100,1000,2000] [--seconds S] [--warmup S] [--ping MS] [--flood K] [--runs R] [--engine events,plain,handoff,curl] "
        "[--samples FILE]",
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
            } else if (name == "--samples") {
                s.samples = value;
            } else if (name == "--ping") {
                s.ping = std::atoi(value);
            } else if (name == "--flood") {
                s.flood = std::atoi(value);
            } else if (name == "--runs") {
                s.runs = std::max(1, std::atoi(value));
            } else if (name == "--engine") {
                s.engines = value;
            } else {
                return false;
            }
            return true;
        });
    if (!known)
        return 2;
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    signal(SIGPIPE, SIG_IGN);

    // rss_B/conn counts the whole process; pipe_B/conn the host's pipelines alone, svc_B/conn
    // the rest (the service, its connections and curl), the part the curl baseline compares with.
    std::printf("%-6s %-9s %12s %10s %12s %12s %12s %10s %10s %10s %8s %6s\n", "N", "engine", "cpu_us/evt",
                "events/s", "rss_B/conn", "pipe_B/conn", "svc_B/conn", "p50_us", "p99_us", "max_us", "samples",
                "lost");
    auto print = [](int n, const char* name, const Result& r) {
        std::printf("%-6d %-9s %12.2f %10.1f %12.0f %12.0f %12.0f %10.1f %10.1f %10.1f %8zu %6ld\n", n, name, r.cpu,
                    r.rate, r.rss, r.rssPipelines, r.rss - r.rssPipelines, r.p50, r.p99, r.max, r.samples, r.lost);
        std::fflush(stdout);
    };
    auto ratio = [](int n, const char* name, const Result& a, const Result& b) {
        std::printf("%-6d %-9s %12.2f %10s %12.2f %12s %12.2f %10.2f %10.2f %10.2f\n", n, name, a.cpu / b.cpu, "",
                    a.rss / b.rss, "", (a.rss - a.rssPipelines) / (b.rss - b.rssPipelines), a.p50 / b.p50,
                    a.p99 / b.p99, a.max / b.max);
        std::fflush(stdout);
    };
    const bool events = s.engines.find("events") != std::string::npos;
    const bool plain = s.engines.find("plain") != std::string::npos;
    const bool handOff = s.engines.find("handoff") != std::string::npos;
    const bool curl = s.engines.find("curl") != std::string::npos;
    for (int n : s.counts) {
        std::string load;
        std::getline(std::ifstream("/proc/loadavg"), load);
        std::printf("# N = %d, load average %s\n", n, load.c_str());
        // The engines take turns, so that a change in the machine's load falls on all of them.
        std::vector<Result> ours, loop, handed, base;
        for (int run = 0; run < s.runs; ++run) {
            if (events) {
                ours.push_back(RunOne(s, Engine::Service, n));
                print(n, "events", ours.back());
                if (s.flood > 0)
                    std::printf("%-6d %-9s K=%d, fewest pings of a camera in the window %ld (one per %d ms), flood "
                                "parsed %.1f MB/s\n",
                                n, "flood", s.flood, ours.back().pingsMin, s.ping, ours.back().floodRate / 1e6);
            }
            if (plain) {
                loop.push_back(RunOne(s, Engine::Plain, n));
                print(n, "plain", loop.back());
            }
            if (handOff) {
                handed.push_back(RunOne(s, Engine::PlainHandOff, n));
                print(n, "handoff", handed.back());
            }
            const std::vector<double> b = curl ? Baseline(s, n) : std::vector<double>();
            if (b.size() == 5) {
                // curl alone has no pipelines: its whole process is its "service" share.
                Result r;
                r.cpu = b[0], r.rss = b[1], r.p50 = b[2], r.p99 = b[3], r.max = b[4];
                base.push_back(r);
                print(n, "curl", r);
            }
        }
        Result m[4];
        const std::vector<Result>* all[4] = {&ours, &loop, &base, &handed};
        const char* names[4] = {"events-med", "plain-med", "curl-med", "handoff-med"};
        for (int k = 0; k < 4; ++k)
            if (!all[k]->empty()) {
                m[k] = Median(*all[k]);
                if (s.runs > 1)
                    print(n, names[k], m[k]);
            }
        if (!ours.empty() && !loop.empty())
            ratio(n, "/plain", m[0], m[1]);
        if (!ours.empty() && !handed.empty())
            ratio(n, "/handoff", m[0], m[3]);
        if (!ours.empty() && !base.empty())
            ratio(n, "/curl", m[0], m[2]);
    }
    return 0;
}
