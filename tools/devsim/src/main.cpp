// devsim: the simulated device. Serves a scenario on 127.0.0.1 (HTTP, HTTPS, RTSP and a control
// port), reports its ports on standard output and runs until standard input closes or SIGTERM.
#include "HttpServer.h"
#include "Media.h"
#include "RequestLog.h"
#include "RtspServer.h"
#include "Scenario.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>

#include <gst/gst.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;

namespace {

// One --tls option. The name is both what http.listen gets and the NAME of the reported NAME=PORT
// line; cert and key are file paths that makeTls loads.
struct TlsListener {
    std::string name;
    std::string cert;
    std::string key;
};

struct Options {
    std::string scenario;
    std::string portsFile;
    std::vector<TlsListener> tls;
    bool watchStdin = true;
};

void usage() {
    std::fprintf(stderr,
                 "usage: devsim SCENARIO [--ports-file FILE] [--tls NAME CERT KEY]... [--no-stdin]\n"
                 "  Serves the scenario on 127.0.0.1 and prints NAME=PORT lines, then \"ready\".\n");
}

// Returns false for anything it cannot place: an unknown option, a second scenario or an option
// short of values. In the last case the count check fails and the argument, starting with a dash,
// falls through to the final else. For "devsim --tls a b", argc is 4 and i is 1, so i + 3 < argc
// is false and the usage text follows.
bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ports-file" && i + 1 < argc) {
            o.portsFile = argv[++i];
        } else if (a == "--tls" && i + 3 < argc) {
            o.tls.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
            // Leaves i on KEY; the loop's own ++i then moves to the next option.
            i += 3;
        } else if (a == "--no-stdin") {
            o.watchStdin = false;
        } else if (!a.empty() && a[0] != '-' && o.scenario.empty()) {
            o.scenario = a;
        } else {
            return false;
        }
    }
    return !o.scenario.empty();
}

// Every streaming event connection is a descriptor; the benchmark holds thousands at once.
void raiseDescriptorLimit() {
    rlimit lim{};
    // A process may raise its soft limit as far as the hard limit without extra privileges, so
    // nothing higher is tried.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// The loading calls throw when a file cannot be read or parsed. main calls this inside the try
// block around the listeners, so a bad certificate ends the run with status 1 and a message.
std::shared_ptr<asio::ssl::context> makeTls(const TlsListener& t) {
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3);
    ctx->use_certificate_chain_file(t.cert);
    ctx->use_private_key_file(t.key, asio::ssl::context::pem);
    return ctx;
}

// The ports in one block, so a reader sees all of them or none.
bool report(const Options& o, const std::vector<std::pair<std::string, unsigned short>>& ports) {
    std::string text;
    for (const auto& p : ports) text += p.first + "=" + std::to_string(p.second) + "\n";
    text += "ready\n";
    if (!o.portsFile.empty()) {
        // The text goes to a neighbouring file first and rename then puts it in place in one step,
        // so a reader polling for the ports file never finds it half written.
        std::string tmp = o.portsFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << text;
            if (!out) return false;
        }
        if (std::rename(tmp.c_str(), o.portsFile.c_str()) != 0) return false;
    }
    std::fputs(text.c_str(), stdout);
    // Standard output is block-buffered when it is a pipe; without the flush a parent waiting for
    // "ready" could wait forever.
    std::fflush(stdout);
    return true;
}

// Reads standard input only to notice its end: data is thrown away, and end of file arrives as an
// error code, which calls onClosed. The handler captures this, so the object must stay alive while
// the io_context runs.
class StdinWatch {
public:
    // The stream descriptor closes what it holds, so it gets a duplicate and descriptor 0 stays
    // open.
    explicit StdinWatch(asio::io_context& ioc) : m_in(ioc, ::dup(STDIN_FILENO)) {}
    template <class F>
    void start(F onClosed) {
        m_in.async_read_some(asio::buffer(m_buf), [this, onClosed](boost::system::error_code ec, size_t) {
            if (ec) return onClosed();
            // The next read starts only after the last one finished, so m_buf never serves two
            // reads.
            start(onClosed);
        });
    }

private:
    asio::posix::stream_descriptor m_in;
    char m_buf[256];
};

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        usage();
        return 2;
    }
    // A client that hangs up during a write must give that write an error; the default action of
    // SIGPIPE would end the process.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    devsim::Scenario scenario;
    try {
        scenario = devsim::loadScenario(opt.scenario);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devsim: %s: %s\n", opt.scenario.c_str(), e.what());
        return 2;
    }

    // GStreamer only when the scenario has media, so an HTTP-only device starts fast.
    bool useGst = !scenario.rtspMounts.empty();
    for (const auto& r : scenario.routes) useGst = useGst || r.kind == devsim::RouteKind::Mjpeg;
    if (useGst) gst_init(nullptr, nullptr);
    {
        // The objects below live in an inner block so that they are gone before gst_deinit. The
        // servers come after the objects they are given and are therefore destroyed before them.
        asio::io_context ioc(1);
        devsim::RequestLog log;
        devsim::MediaSource media;
        devsim::HttpServer http(ioc, scenario, log, media);
        devsim::RtspServer rtsp(scenario, log);
        // JPEG frames made before the ports are reported, so the io thread never waits on an encoder.
        for (const auto& r : scenario.routes)
            if (r.kind == devsim::RouteKind::Mjpeg && media.jpegFrames(r.width, r.height).empty()) return 1;
        std::vector<std::pair<std::string, unsigned short>> ports;
        try {
            ports.emplace_back("http", http.listen("http", nullptr));
            for (const auto& t : opt.tls) ports.emplace_back(t.name, http.listen(t.name, makeTls(t)));
            ports.emplace_back("control", http.listenControl());
            // The condition is one of those that made useGst true, so GStreamer is initialised
            // before the RTSP server starts. Without mounts no rtsp line is reported.
            if (!scenario.rtspMounts.empty()) ports.emplace_back("rtsp", rtsp.start());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "devsim: cannot listen: %s\n", e.what());
            return 1;
        }

        asio::signal_set signals(ioc, SIGTERM, SIGINT);
        // Shared by the signal handler and the stdin watch. Cancelling the signal wait completes
        // it with an error, which the handler below checks so that it does not stop a second time.
        auto stop = [&] {
            http.stop();
            signals.cancel();
            ioc.stop();
        };
        signals.async_wait([&](boost::system::error_code ec, int) {
            if (!ec) stop();
        });
        std::unique_ptr<StdinWatch> stdinWatch;
        if (opt.watchStdin) {
            stdinWatch = std::make_unique<StdinWatch>(ioc);
            stdinWatch->start(stop);
        }
        // Reported after the signal set exists, so a parent that sends SIGTERM as soon as it reads
        // "ready" gets an orderly stop.
        if (!report(opt, ports)) {
            std::fprintf(stderr, "devsim: cannot write %s\n", opt.portsFile.c_str());
            return 1;
        }
        ioc.run();
        rtsp.stop();
        // Sessions still held by pending handlers are dropped with the io_context, last; they
        // do not touch the server on the way out.
    }
    if (useGst) gst_deinit();
    return 0;
}
