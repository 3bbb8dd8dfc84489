// Time from asking a video stream for PLAYING to its first buffer: the camera's RTSP pipeline,
// moved one state at a time by its stream controller as the host does, against a hand-written
// gst_parse_launch pipeline of the same elements, on the same mount of the simulated device.
// The two alternate within each round; per codec the program prints the medians and their ratio.
#include <camera/tavixCamera.h>

#include <dhinterface/Host.h>
#include <halden/hdnStreamId.h>
#include <ovgst/Elements.h>

#include <gst/gst.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the device
// runs with the bench's own environment.
extern char** environ;

namespace {

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using handler_impl::SVideoStreamId;
using handler_impl::VideoCodec;
using Clock = std::chrono::steady_clock;

// This pair goes into the device's scenario, the host context's answer and the launch line's
// rtspsrc properties; the digest login works only while all three agree.
const char* const kUser = "admin";
const char* const kPassword = "bench-pw";

// ---- the simulated device -------------------------------------------------------------------

class Device {
public:
    // Blocks until the device has printed its ready line, so the ports are known once the
    // constructor returns. End of file or a read error before that line throws with the text read
    // so far.
    Device(const std::string& binary, const std::string& scenario) {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/pipeline_start-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp");
        m_dir = dir;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the child is started to read it.
        std::ofstream(m_dir + "/scenario.txt") << scenario;
        int in[2], out[2];
        // Close-on-exec keeps the four raw descriptors out of the child; the copies that dup2
        // makes on 0 and 1 lose the flag and stay open. If the child inherited in[1], closing
        // m_stdin could never show it an end of file.
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string scenarioFile = m_dir + "/scenario.txt";
        std::string program = binary;
        char* argv[] = {&program[0], &scenarioFile[0], nullptr};
        const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop the child's ends. With out[1] still open here, read would not
        // return 0 when the child dies, and the loop below would hang.
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        if (rc != 0)
            throw std::runtime_error("cannot start " + binary);
        std::string text;
        char buf[256];
        // The whole text is searched, not the latest chunk, because a pipe may deliver "rea" in
        // one read and "dy\n" in the next.
        while (text.find("ready\n") == std::string::npos) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                throw std::runtime_error("devsim did not start: " + text);
            text.append(buf, n);
        }
        close(out[0]);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // A line "rtsp=8554" becomes m_ports["rtsp"] = 8554. Lines without '=', such as
            // "ready", are skipped, and a repeated name keeps its last port.
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                m_ports[line.substr(0, eq)] = static_cast<unsigned short>(std::atoi(line.c_str() + eq + 1));
        }
    }
    ~Device() {
        close(m_stdin);
        int status;
        // Polls without blocking, 500 times 10 ms, so about five seconds at most; a non-zero
        // answer from waitpid ends the loop early.
        for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        // The file goes first, since rmdir removes only an empty directory.
        std::remove((m_dir + "/scenario.txt").c_str());
        rmdir(m_dir.c_str());
    }
    // The mount is appended as it stands, so the caller supplies its leading slash. at() throws if
    // the device announced no "rtsp" port.
    std::string rtspUrl(const std::string& mount) const {
        return "rtsp://127.0.0.1:" + std::to_string(m_ports.at("rtsp")) + mount;
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::map<std::string, unsigned short> m_ports;
};

// ---- the host's side --------------------------------------------------------------------------

// Credentials only; the bench never logs through it nor opens a database.
class BenchDeviceContext : public IDeviceContext {
public:
    CAuthentication getAuthentication() const override { return CAuthentication(kUser, kPassword, "0", "0"); }
    CIdString<CFamily> getFamily() const override { return CIdString<CFamily>(); }
    void log(int, const char*, ...) override {}
    IConfigDbProxy* getDeviceDb() override { return nullptr; }
    IConfigDbProxy* getInputDb(InputClass, int) override { return nullptr; }
};

// First buffer through a pad, stamped once.
struct FirstBuffer {
    // Publishes `at`: the time is written before the release store and read only after an acquire
    // load has seen true, so the plain field needs no lock.
    std::atomic<bool> seen{false};
    Clock::time_point at;
};

// Runs on the streaming thread that pushes the buffer, so the stamp does not depend on how soon
// the measuring thread wakes. Returning REMOVE takes the probe off and lets the buffer go on;
// later buffers pay nothing.
GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* first = static_cast<FirstBuffer*>(data);
    if (!first->seen.load(std::memory_order_acquire)) {
        first->at = Clock::now();
        first->seen.store(true, std::memory_order_release);
    }
    return GST_PAD_PROBE_REMOVE;
}

// The longest wait for one measurement, the same for both pipelines. A run that exceeds it counts
// as having no buffer.
const auto kLimit = std::chrono::seconds(20);

void ReportError(const char* which, GstMessage* msg) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    // Both results are copies that the caller frees, and the debug text may be null.
    gst_message_parse_error(msg, &error, &debug);
    std::fprintf(stderr, "%s: %s (%s)\n", which, error ? error->message : "?", debug ? debug : "");
    g_clear_error(&error);
    g_free(debug);
}

// The consumer the host would link behind the stream's pad.
void AddSink(GstElement* pipeline, GstPad* pad) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without sync the sink takes buffers as they come instead of waiting for their clock time.
    g_object_set(sink, "sync", FALSE, nullptr);
    // The bin takes over the new element's floating reference, so the sink is not unreferenced
    // here; the pad fetched below is a counted reference and is.
    gst_bin_add(GST_BIN(pipeline), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Milliseconds from requestState(PLAYING) to the first buffer on the ghost pad "src"; the
// controller is stepped on each state change of the pipeline, as the host does. Negative: none.
double TimeOurs(tavix_camera_base::v1_0::CTavixCamera& camera, VideoCodec codec, const std::string& url) {
    IStreamController* controller = nullptr;
    const CError error = camera.CreateVideoStreamPipeline(controller, SVideoStreamId(0, codec, 0), url);
    if (error || !controller) {
        std::fprintf(stderr, "our pipeline: %s\n", error.getDetails().c_str());
        return -1;
    }
    GstElement* pipeline = GST_ELEMENT(controller->getPipeline());
    AddSink(pipeline, controller->getPad());
    FirstBuffer first;
    // Installed before PLAYING is requested, so the first buffer cannot slip past. The probe keeps
    // the address of `first` on this stack frame, so the pipeline has to be stopped before the
    // function returns.
    gst_pad_add_probe(controller->getPad(), GST_PAD_PROBE_TYPE_BUFFER, OnBuffer, &first, nullptr);
    GstBus* bus = controller->getBus();

    // The clock starts after building, linking and probing, here as in TimeHandBuilt, so neither
    // figure contains construction time.
    const Clock::time_point start = Clock::now();
    controller->requestState(StreamState_Playing);
    while (!first.seen.load(std::memory_order_acquire) && Clock::now() - start < kLimit) {
        // A message ends the wait at once; on a silent bus the flag and the limit are looked at
        // again after 1 ms. This polling does not blur the result, because the probe takes the
        // stamp.
        GstMessage* msg = gst_bus_timed_pop(bus, GST_MSECOND);
        if (!msg)
            continue;
        // Elements inside the pipeline post state changes on the same bus. Only the pipeline's own
        // may step the controller, or it would be told of a step that is not complete.
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STATE_CHANGED && GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline))
            controller->ackStateChange();
        const bool failed = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
        if (failed)
            ReportError("ours", msg);
        gst_message_unref(msg);
        if (failed)
            break;
    }
    // Read again after the loop, so a buffer that came just as the limit or an error ended the
    // wait still counts.
    const bool seen = first.seen.load(std::memory_order_acquire);
    delete controller; // stops the pipeline
    return seen ? std::chrono::duration<double, std::milli>(first.at - start).count() : -1;
}

// Anything other than H264 and MP4V is taken as JPEG, here and in Parser; a new entry in main's
// codec list needs its own case in both.
const char* Depayloader(VideoCodec codec) {
    return codec == handler_impl::H264 ? "rtph264depay" : codec == handler_impl::MP4V ? "rtpmp4vdepay" : "rtpjpegdepay";
}
const char* Parser(VideoCodec codec) {
    return codec == handler_impl::H264 ? "h264parse" : codec == handler_impl::MP4V ? "mpeg4videoparse" : "ov_jpegparse";
}

// The same elements in one launch line, set to PLAYING at once.
double TimeHandBuilt(VideoCodec codec, const std::string& url) {
    // The name "parse" is how the parser is found again below, to put the probe on its source pad.
    const std::string line = "rtspsrc location=" + url + " user-id=" + kUser + " user-pw=" + kPassword +
                             " ! ov_timeeventgen event_subtype=reception_time ! " + Depayloader(codec) + " ! " +
                             Parser(codec) + " name=parse ! fakesink sync=false";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(line.c_str(), &err);
    if (!pipeline) {
        std::fprintf(stderr, "hand-built pipeline: %s\n", err ? err->message : "?");
        g_clear_error(&err);
        return -1;
    }
    // gst_parse_launch can return a pipeline and still set an error for a recoverable problem, so
    // the error is cleared on success too.
    g_clear_error(&err);
    GstElement* parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse");
    GstPad* src = gst_element_get_static_pad(parse, "src");
    FirstBuffer first;
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, OnBuffer, &first, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);

    const Clock::time_point start = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (!first.seen.load(std::memory_order_acquire) && Clock::now() - start < kLimit) {
        // Nothing has to be stepped here, so the pop waits for errors alone and discards other
        // messages on the way.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, GST_MSECOND, GST_MESSAGE_ERROR);
        if (msg) {
            ReportError("hand-built", msg);
            gst_message_unref(msg);
            break;
        }
    }
    const bool seen = first.seen.load(std::memory_order_acquire);
    // An element must be in NULL before its last reference goes. This also ends the streaming
    // threads, after which no probe can touch `first`.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(parse);
    gst_object_unref(pipeline);
    return seen ? std::chrono::duration<double, std::milli>(first.at - start).count() : -1;
}

// Half a second after every measurement: the default 20 rounds of two measurements spend 20
// seconds per codec on pauses alone.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

// Takes a copy, so the caller's order stays. The values 9, 1, 4, 2 give (2 + 4) / 2 = 3; an odd
// count gives the middle one, and an empty list gives 0.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Codec {
    // Without the slash. The same word names the scenario's mount and its stream, selects the
    // entry for --codec and labels the printed row.
    const char* mount;
    VideoCodec codec;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    std::string devsim;
#ifdef DEVSIM_BIN
    // The built-in default; --devsim replaces it, as the arguments are read afterwards.
    devsim = DEVSIM_BIN;
#endif
    std::vector<Codec> codecs = {{"h264", handler_impl::H264}, {"mjpeg", handler_impl::MJPEG}, {"mpeg4", handler_impl::MP4V}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value fails this test, falls through to the usage text and ends
        // the program with 2.
        if (a == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which max raises to one round.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--devsim" && i + 1 < argc) {
            devsim = argv[++i];
        } else if (a == "--codec" && i + 1 < argc) {
            const std::string only = argv[++i];
            // Keeps the entry whose mount equals the word. An unknown word leaves the list empty,
            // and the table is then just its heading.
            codecs.erase(std::remove_if(codecs.begin(), codecs.end(), [&](const Codec& c) { return only != c.mount; }),
                         codecs.end());
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--codec h264|mjpeg|mpeg4] [--devsim PATH]\n", argv[0]);
            return 2;
        }
    }

    // GStreamer has to be initialised before any other call to it, and the plug-in directory added
    // before the first pipeline looks up its elements.
    gst_init(nullptr, nullptr);
    gst::AddPluginDirectory(GST_STANDIN_PLUGIN_DIR);

    std::string scenario = std::string("user ") + kUser + " " + kPassword + "\nrtsp\n  auth digest\n";
    for (const Codec& c : codecs)
        scenario += std::string("  mount /") + c.mount + " " + c.mount + "\n";
    scenario += "end\n";
    // Declared before the camera and its context, so it is destroyed after them and the device
    // outlives its client.
    Device device(devsim, scenario);

    boost::shared_ptr<IDeviceContext> context(new BenchDeviceContext);
    boost::shared_ptr<tavix_utility::v1_0::CTavixModelList> models(new tavix_utility::v1_0::CTavixModelList("/nonexistent"));
    boost::shared_ptr<tavix_camera_base::v1_0::CTavixCamera> camera(
        new tavix_camera_base::v1_0::CTavixCamera(context, "127.0.0.1", models, "/nonexistent"));

    std::printf("%-6s %6s %12s %12s %8s\n", "codec", "rounds", "ours_ms", "hand_ms", "ratio");
    for (const Codec& c : codecs) {
        const std::string url = device.rtspUrl(std::string("/") + c.mount);
        std::vector<double> ours, hand;
        TimeHandBuilt(c.codec, url); // warms the mount and the plug-in loading
        Settle();
        for (int r = 0; r < rounds; ++r) {
            // The device answers 503 to a client that comes while the mount's last session is
            // still being torn down; each measurement starts on a settled mount.
            // Alternate who goes first, so that neither always meets a warmer device.
            double o, h;
            if (r % 2) {
                h = TimeHandBuilt(c.codec, url);
                Settle();
                o = TimeOurs(*camera, c.codec, url);
            } else {
                o = TimeOurs(*camera, c.codec, url);
                Settle();
                h = TimeHandBuilt(c.codec, url);
            }
            Settle();
            // Failed runs are left out of the medians rather than counted as a time, so the two
            // lists may differ in length; the row shows both counts, such as 19/20.
            if (o >= 0)
                ours.push_back(o);
            if (h >= 0)
                hand.push_back(h);
        }
        const double mo = Median(ours), mh = Median(hand);
        // A ratio above 1 means the controller's pipeline is slower: 120 ms against 100 ms prints
        // 1.200. With no hand-built result the median is 0, and the test avoids dividing by it.
        std::printf("%-6s %3zu/%-3zu %12.2f %12.2f %8.3f\n", c.mount, ours.size(), hand.size(), mo, mh,
                    mh > 0 ? mo / mh : 0.0);
        // Shows each row as soon as its codec is done, even when the output is a pipe and
        // therefore fully buffered.
        std::fflush(stdout);
    }
    return 0;
}
