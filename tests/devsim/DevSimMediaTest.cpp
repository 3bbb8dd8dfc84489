// The simulated device's media, played by real GStreamer client pipelines: each RTSP mount, and
// MJPEG and G.711 audio over HTTP.
#include <support/DevSim.h>
#include <support/GstTestEnv.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

using orvane::fakehost::DevSim;
using orvane::fakehost::GstTestEnv;

namespace {

struct Played {
    int buffers = 0;
    int unstamped = 0;
    std::string error;
    std::string caps; // of the first buffer reaching the sink
};

// The probe adds to these on the pipeline's streaming thread while play() polls them from the
// test's thread, hence the atomics.
struct Counter {
    std::atomic<int> buffers{0};
    std::atomic<int> unstamped{0};
};

// Runs for each buffer that passes the probed pad. Returning GST_PAD_PROBE_OK lets the buffer
// through and leaves the probe installed for the next one.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* c = static_cast<Counter*>(data);
    // An encoder may stamp G_MAXINT64, which passes as valid.
    GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    // The missing stamp is counted before the buffer itself, so once play() sees the wanted number
    // of buffers, the unstamped ones among them are already in the count.
    if (!GST_CLOCK_TIME_IS_VALID(pts) || pts >= static_cast<GstClockTime>(G_MAXINT64)) ++c->unstamped;
    ++c->buffers;
    return GST_PAD_PROBE_OK;
}

// Runs the description (its last element named "sink") until `want` buffers reached the sink,
// an error, or the time limit.
Played play(const std::string& description, int want, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // An empty error in the result means that neither an error nor an end of stream was taken from
    // the bus. The time limit running out sets no error either, so callers check the buffer count
    // as well.
    Played out;
    GError* err = nullptr;
    // With a null result, err tells why. The parser may also return a pipeline and still set err
    // for something it could recover from, so err is cleared on both paths.
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline) {
        out.error = err ? err->message : "parse failed";
        g_clear_error(&err);
        return out;
    }
    g_clear_error(&err);
    Counter counter;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // The probe goes in before the pipeline starts, so the first buffer is counted too. It holds
    // the address of the local counter, so the streaming threads must have stopped before this
    // function returns.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &counter, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (counter.buffers < want && out.error.empty() && std::chrono::steady_clock::now() < deadline) {
        // A buffer reaching the sink posts no message, so the wait is cut into slices of 20 ms,
        // after each of which the loop looks at the count and the deadline again.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_MSECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (!msg) continue;
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(msg, &e, nullptr);
            out.error = e ? e->message : "error";
            g_clear_error(&e);
        } else {
            // The streams played here are expected to go on, so an end before the wanted count is
            // reported like an error and ends the loop.
            out.error = "end of stream";
        }
        gst_message_unref(msg);
    }
    // The caps are read while the pipeline still runs, since a pad loses them when it is shut
    // down. If nothing was negotiated the pad has none, and out.caps stays empty.
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gchar* text = gst_caps_to_string(caps);
        out.caps = text;
        g_free(text);
        gst_caps_unref(caps);
    }
    // Going to NULL stops the streaming threads. After this the probe can no longer run, so the
    // counts copied next are final, and the pipeline may be released, which must not happen in a
    // running state.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    out.buffers = counter.buffers;
    out.unstamped = counter.unstamped;
    gst_object_unref(bus);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

// One RTSP mount and the client elements that unpack it. The codec word is used three times: in
// the device's configuration, as the printed parameter and as the test's name, so it must keep to
// letters, digits and underscores.
struct Mount {
    const char* codec;
    const char* depay;
    const char* parse;
    bool stamped; // video: every buffer must carry a timestamp
};

const Mount kMounts[] = {
    {"h264", "rtph264depay", "h264parse", true},
    {"mjpeg", "rtpjpegdepay", "jpegparse", true},
    {"mpeg4", "rtpmp4vdepay", "mpeg4videoparse", true},
    {"pcma", "rtppcmadepay", "identity", false},
    {"pcmu", "rtppcmudepay", "identity", false},
    {"g726", "rtpg726depay", "identity", false},
    {"aac", "rtpmp4gdepay", "aacparse", false},
};

// GoogleTest finds this by argument lookup and prints the codec for a failing parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const Mount& m, std::ostream* os) { *os << m.codec; }

class DevSimRtsp : public ::testing::TestWithParam<Mount> {
protected:
    static void SetUpTestSuite() { GstTestEnv::Init(); }
};

TEST_P(DevSimRtsp, MountPlaysWithDigest) {
    const Mount& m = GetParam();
    // Each codec gets a device of its own. For "h264" the mount line becomes "mount /stream h264".
    DevSim dev(std::string("user admin secret\nrtsp\n  auth digest\n  mount /stream ") + m.codec + "\nend\n");
    // The string ends at "user-pw=" on purpose: each run below appends its own password, and then
    // the chain, which starts with a space.
    std::string src = "rtspsrc location=" + dev.rtspUrl("/stream") + " latency=0 user-id=admin user-pw=";
    // With sync=false the sink takes buffers as they come and doesn't wait for their presentation
    // time, so the count rises as fast as the device sends.
    std::string chain = std::string(" ! ") + m.depay + " ! " + m.parse + " ! fakesink name=sink sync=false";

    Played ok = play(src + "secret" + chain, 5);
    EXPECT_EQ(ok.error, "");
    EXPECT_GE(ok.buffers, 5);
    if (m.stamped) {
        EXPECT_EQ(ok.unstamped, 0) << "video buffers without timestamps";
    }

    // One buffer is enough to end this run, so a stream that plays despite the wrong password
    // shows up at once; otherwise the refusal ends it with an error.
    Played refused = play(src + "wrong" + chain, 1);
    EXPECT_EQ(refused.buffers, 0);
    EXPECT_NE(refused.error, "") << "a wrong password must not play";

    // The log holds the RTSP requests too: the refused ones and the answered ones.
    bool answered = false, refusedLogged = false;
    // Both flags latch over the whole log, so the order of the entries and the number of attempts
    // don't matter. Digest needs a challenge from the server first, so a 401 is normal even on the
    // way to a 200.
    for (const auto& e : dev.requests("/stream")) {
        if (e.listener != "rtsp" || e.method != "DESCRIBE") continue;
        answered = answered || (e.status == 200 && e.auth == "digest" && e.user == "admin" && e.authorized);
        refusedLogged = refusedLogged || (e.status == 401 && !e.authorized);
    }
    EXPECT_TRUE(answered) << dev.logText();
    EXPECT_TRUE(refusedLogged) << dev.logText();
    EXPECT_EQ(dev.logText().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Mounts, DevSimRtsp, ::testing::ValuesIn(kMounts),
                         [](const ::testing::TestParamInfo<Mount>& p) { return std::string(p.param.codec); });

TEST(DevSimRtspAuth, BasicAndOpenMounts) {
    GstTestEnv::Init();
    const char* chain = " ! rtph264depay ! h264parse ! fakesink name=sink sync=false";
    {
        DevSim dev("user admin secret\nrtsp\n  auth basic\n  mount /h264 h264\nend\n");
        Played p = play("rtspsrc location=" + dev.rtspUrl("/h264") + " user-id=admin user-pw=secret" + chain, 3);
        EXPECT_EQ(p.error, "");
        EXPECT_GE(p.buffers, 3);
        // The same mount without a login: what counts is that no buffer arrives.
        Played none = play("rtspsrc location=" + dev.rtspUrl("/h264") + chain, 1);
        EXPECT_EQ(none.buffers, 0);
    }
    {
        // Neither a user nor an auth line is given here, so the mount must play without a login.
        DevSim dev("rtsp\n  mount /a h264\n  mount /b pcmu\nend\n");
        Played p = play("rtspsrc location=" + dev.rtspUrl("/a") + chain, 3);
        EXPECT_EQ(p.error, "");
        EXPECT_GE(p.buffers, 3);
        Played missing = play("rtspsrc location=" + dev.rtspUrl("/nothing") + chain, 1);
        EXPECT_NE(missing.error, "");
    }
}

TEST(DevSimHttpMedia, MjpegAndMulawOverHttp) {
    GstTestEnv::Init();
    // The audio part takes 400 bytes every 50 ms, which is 8000 bytes a second, the rate of G.711
    // at 8 kHz. At 20 frames a second the five video buffers wanted below take about a quarter of
    // a second.
    DevSim dev(R"(
user admin secret
mjpeg /video.mjpg
  auth digest
  size 160x120
  fps 20
end
audio /audio.cgi
  part-bytes 400
  interval 50
end
)");
    Played video = play("souphttpsrc location=" + dev.httpUrl("/video.mjpg") +
                            " user-id=admin user-pw=secret ! multipartdemux ! jpegparse ! fakesink name=sink sync=false",
                        5);
    EXPECT_EQ(video.error, "");
    EXPECT_GE(video.buffers, 5) << dev.logText();
    EXPECT_NE(video.caps.find("image/jpeg"), std::string::npos) << video.caps;
    // The width has to match the 160 of "size 160x120"; jpegparse reads it from the picture
    // itself.
    EXPECT_NE(video.caps.find("width=(int)160"), std::string::npos) << video.caps;

    // The HTTP audio pipeline recognises the part type "audio/pcmu".
    Played audio = play("souphttpsrc location=" + dev.httpUrl("/audio.cgi") +
                            " ! multipartdemux ! fakesink name=sink sync=false",
                        3);
    EXPECT_EQ(audio.error, "");
    EXPECT_GE(audio.buffers, 3) << dev.logText();
    // No parser stands between the demuxer and the sink, so these are the caps the demuxer made
    // from the part's content type, and they must match whole.
    EXPECT_EQ(audio.caps, "audio/pcmu");

    auto reqs = dev.requests("/video.mjpg");
    ASSERT_FALSE(reqs.empty());
    // The last request is the one to look at, since a digest login may begin with a request that
    // is refused with the challenge.
    EXPECT_EQ(reqs.back().auth, "digest");
    EXPECT_TRUE(reqs.back().authorized);
}

} // namespace
