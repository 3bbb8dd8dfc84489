// Video and audio streams created through the camera against the simulated device and played
// end to end; their element settings, the registry of their sources, and their failures.
#include "MediaTestKit.h"

#include <support/StreamDriver.h>

#include <profiles/httpExecutor.h>

#include <gio/gio.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <thread>

using namespace mediatest;
using namespace orvane;
using namespace orvane::device_handler;
using device_handler::v1_0::CError;
using handler_impl::SAudioStreamId;
using handler_impl::SVideoStreamId;

namespace {

// One row of the codec suite. A null depay doubles as the mark of an HTTP stream: the test derives
// its rtsp flag from it, and with that the expected URL and whether a demultiplexer must be there.
struct StreamCase {
    bool video;
    const char* id;
    const char* mount;  // location path on the device
    const char* depay;  // element name, or none (HTTP)
    const char* parser;
    int timestampSource;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.id; }

// GoogleTest accepts just letters, digits and underscores in a case name and wants each name once
// per suite, so "0/H264/0" becomes "0_H264_0". Two ids that differ in punctuation alone would
// collide.
std::string CaseName(const ::testing::TestParamInfo<StreamCase>& info) {
    std::string name = info.param.id;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// The device saw the digest login of our user on that path.
bool AuthorizedDigest(const fakehost::DevSim& dev, const std::string& path) {
    // One matching entry is enough. A digest login usually starts with a request that is answered
    // by a challenge, so the same path may also have entries without authorization.
    for (const auto& e : dev.requests(path))
        if (e.authorized && e.auth == "digest" && e.user == kUser)
            return true;
    return false;
}

class MediaCodec : public MediaCameraTest, public ::testing::WithParamInterface<StreamCase> {};

// Checks the pipeline in two stages: first its elements and settings as built, before it has run,
// then that it plays and that the device logged the right login.
TEST_P(MediaCodec, CreatedThroughTheCameraAndPlayed) {
    const StreamCase& c = GetParam();
    IStreamController* raw = nullptr;
    const CError error = c.video ? camera->CreateVideoStream(raw, c.id) : camera->CreateAudioStream(raw, c.id);
    // Wrapped before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the bare pointer without an owner.
    Controller controller(raw);
    ASSERT_FALSE(error) << error.getDetails();
    ASSERT_TRUE(controller);

    // Credentials go only to the source's own settings: the location is the device's URL as is.
    const bool rtsp = c.depay != nullptr;
    EXPECT_EQ(StringProperty(*controller, "source", "location"), rtsp ? dev->rtspUrl(c.mount) : dev->httpUrl(c.mount));
    EXPECT_EQ(StringProperty(*controller, "source", "user-id"), kUser);
    EXPECT_EQ(StringProperty(*controller, "source", "user-pw"), kPassword);
    // The whole list is compared, so the test fails if the password is missing and also if it
    // turns up in a second property, such as the location.
    EXPECT_EQ(PropertiesHolding(*controller, kPassword), std::vector<std::string>{"source.user-pw"});

    EXPECT_EQ(GST_OBJECT_NAME(controller->getPipeline()), std::string(c.video ? "video-pipeline" : "audio-pipeline"));
    EXPECT_TRUE(HasElement(*controller, "srcbin"));
    EXPECT_EQ(StringProperty(*controller, "time_event_gen_filter", "event_subtype"), "reception_time");
    // HTTP rows have a null name here, which must not reach HasElement.
    if (rtsp) {
        EXPECT_TRUE(HasElement(*controller, c.depay));
    }
    EXPECT_TRUE(HasElement(*controller, c.parser));
    EXPECT_EQ(HasElement(*controller, "demux"), !rtsp);
    // None of these rows uses the panoramic input; PanoramicCameraGetsACapsSetterWithItsDewarp
    // covers the case where this element is present.
    EXPECT_FALSE(HasElement(*controller, "capssetter"));
    EXPECT_EQ(controller->getTimestampSource(), c.timestampSource);
    // Turned into a string first, since == on two char pointers would compare addresses and not
    // the text.
    if (std::string(c.id) == "0/H264/0") {
        EXPECT_TRUE(BoolProperty(*controller, "videodepay", "set-delta-unit"));
        EXPECT_TRUE(BoolProperty(*controller, "videoparse", "passthru-delta-unit"));
    }

    EXPECT_TRUE(Plays(*controller));
    // Has to follow Plays: the source logs in to the media path when the pipeline runs, not when
    // it is built.
    EXPECT_TRUE(AuthorizedDigest(*dev, c.mount)) << dev->logText();
}

// The expected timestamp source follows the kind of stream: TS_RTSP for video over RTSP, TS_HTTP
// for video over HTTP and TS_UNKNOWN for the audio rows whatever their transport. The element
// names are part of what is tested; AAC has "depay" and "parse" where the other RTSP audio rows
// have "audiodepay" and a parser named after the codec.
INSTANTIATE_TEST_SUITE_P(
    MediaCodecs, MediaCodec,
    ::testing::Values(StreamCase{true, "0/H264/0", "/h264", "videodepay", "videoparse", TS_RTSP},
                      StreamCase{true, "0/MJPEG/0", "/mjpeg", "videodepay", "videoparse", TS_RTSP},
                      StreamCase{true, "0/MP4V/0", "/mpeg4", "videodepay", "videoparse", TS_RTSP},
                      StreamCase{true, "1/MJPEG/0", "/video.mjpg", nullptr, "parser", TS_HTTP},
                      StreamCase{false, "0/G711alaw", "/pcma", "audiodepay", "g711parser", TS_UNKNOWN},
                      StreamCase{false, "0/G711mulaw", "/pcmu", "audiodepay", "g711parser", TS_UNKNOWN},
                      StreamCase{false, "0/G726", "/g726", "audiodepay", "g726parser", TS_UNKNOWN},
                      StreamCase{false, "0/AAC", "/aac", "depay", "parse", TS_UNKNOWN},
                      StreamCase{false, "1/G711mulaw", "/audio.pcmu", nullptr, "g711parser", TS_UNKNOWN}),
    CaseName);

class MediaStream : public MediaCameraTest {};

// The caps of the demultiplexer's first pad once the device's first part came, or "".
std::string DemuxCaps(IStreamController& controller) {
    // The demultiplexer adds its source pads when parts arrive, so this polls: 200 rounds of 50
    // ms, about ten seconds at most. A pipeline without a "demux" element skips the loop and gives
    // the empty result at once.
    fakehost::GstPtr<GstElement> demux = fakehost::FindElement(controller.getPipeline(), "demux");
    for (int i = 0; demux && i < 200; ++i) {
        GstIterator* it = gst_element_iterate_src_pads(demux.get());
        GValue item = G_VALUE_INIT;
        std::string text;
        // No pad yet, or an iterator that must resync because a pad was just added, counts as
        // nothing found; the next round starts with a new iterator.
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            // A pad can exist before its caps are set. The text then stays empty and the loop goes
            // on.
            if (GstCaps* caps = gst_pad_get_current_caps(GST_PAD(g_value_get_object(&item)))) {
                gchar* t = gst_caps_to_string(caps);
                text = t;
                g_free(t);
                gst_caps_unref(caps);
            }
            // The value holds a reference to the pad, so it is released after the last use of the
            // pad and before the iterator is freed.
            g_value_unset(&item);
        }
        gst_iterator_free(it);
        if (!text.empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

TEST_F(MediaStream, HttpVideoParsersTakeTheirSettingsAndReadableCaps) {
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "1/MP4V/0"));
    Controller mpeg4(raw);
    EXPECT_EQ(IntProperty(*mpeg4, "videoparse", "default-profile"), 3);
    EXPECT_TRUE(BoolProperty(*mpeg4, "videoparse", "send-user-data-event"));
    EXPECT_EQ(mpeg4->getTimestampSource(), TS_HTTP);
    fakehost::StreamDriver(*mpeg4).drive(StreamState_Playing);
    // Compared as one string, so the order and the types of the fields count as well as their
    // values.
    EXPECT_EQ(DemuxCaps(*mpeg4), "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false, decode_buf=(int)76800");

    // The part type is compared ignoring case.
    raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "1/H264/0"));
    Controller h264(raw);
    EXPECT_FALSE(BoolProperty(*h264, "videoparse", "access-unit"));
    fakehost::StreamDriver(*h264).drive(StreamState_Playing);
    EXPECT_EQ(DemuxCaps(*h264), "video/x-h264");
}

// The stored text is in kbit/s and the property in bit/s: "32" gives 32000. Reading stops at the
// first character that is no digit, so "16k" gives 16000, while an empty or negative text gives 0.
// "3000000" would be 3,000,000,000, past INT_MAX (2,147,483,647), and is held there, as is a
// number too long for 64 bits.
TEST_F(MediaStream, StoredAudioBitRateReachesTheG726ParserClamped) {
    const struct {
        const char* stored;
        int bitrate;
    } cases[] = {
        {"32", 32000}, {"", 0}, {"16k", 16000}, {"-8", 0}, {"3000000", INT_MAX}, {"99999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Seeded before the create, because the parser gets its bit rate while the pipeline is
        // built; nothing is played here.
        device->inputDb(INPUT_AUDIO, 0)->seedString("G726_audio_brate", c.stored);
        IStreamController* raw = nullptr;
        ASSERT_FALSE(camera->CreateAudioStream(raw, "0/G726"));
        Controller controller(raw);
        EXPECT_EQ(IntProperty(*controller, "g726parser", "default-bitrate"), c.bitrate);
    }
}

TEST_F(MediaStream, SecondCreateTellsTheFirstStreamOnceWithoutHoldingTheRegistry) {
    const SVideoStreamId id(0, handler_impl::H264, 0);
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "0/H264/0"));
    Controller first(raw);
    // A host whose bus handler calls back into the camera must not deadlock on the registry.
    bool activeSeen = false;
    // The bus takes a plain C callback, so the lambda can capture nothing and reaches the test's
    // state through this struct. It must outlive the handler's use.
    struct Hook {
        CTavixCamera* camera;
        SVideoStreamId id;
        bool* seen;
    } hook{camera.get(), id, &activeSeen};
    // A sync handler runs in the thread that posts the message, here inside the second
    // CreateVideoStream. If that call held the registry's lock while posting, the query below
    // would wait on its own caller. This is why an ordinary bus poll would not do.
    gst_bus_set_sync_handler(
        first->getBus(),
        [](GstBus*, GstMessage* msg, gpointer data) {
            auto* h = static_cast<Hook*>(data);
            if (device_handler::v1_0::CNoLongerValidMessage::Is(msg))
                *h->seen = h->camera->IsActiveVideoStream(h->id);
            // Passing the message on leaves it in the bus queue, where firstBus collects it for
            // the count below.
            return GST_BUS_PASS;
        },
        &hook, nullptr);
    fakehost::BusCollector firstBus(first->getBus());

    // Cleared before each new create, so that a call which sets nothing cannot hand the previous
    // controller's pointer to a second owner.
    raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "0/H264/0"));
    Controller second(raw);
    fakehost::BusCollector secondBus(second->getBus());
    firstBus.poll(std::chrono::milliseconds(100));
    secondBus.poll();
    ASSERT_EQ(firstBus.noLongerValid().size(), 1u);
    EXPECT_EQ(firstBus.noLongerValid()[0].source, "source");
    EXPECT_TRUE(secondBus.noLongerValid().empty());
    EXPECT_TRUE(activeSeen) << "the first stream stays registered";
    gst_bus_set_sync_handler(first->getBus(), nullptr, nullptr, nullptr);

    // Both sources are registered until their pipelines go.
    first.reset();
    // Both streams share one id, so the registry must tell them apart: the end of the first must
    // not remove the entry of the second. The id becomes inactive when the last of the two goes.
    EXPECT_TRUE(camera->IsActiveVideoStream(id));
    second.reset();
    EXPECT_FALSE(camera->IsActiveVideoStream(id));
}

TEST_F(MediaStream, UninitialisedCameraBuildsOnThePlaceholder) {
    // Replaces the fixture's camera with one that has not been initialised; the device and its log
    // stay the same.
    camera = makeCamera(false);
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "0/H264/0"));
    Controller controller(raw);
    EXPECT_EQ(StringProperty(*controller, "source", "location"), "rtsp://127.0.0.1:5540/force_delay");
    EXPECT_TRUE(device->log().contains("CreateVideoStream: unable to communicate with camera"));

    // Audio gathers nothing and still answers with a pipeline.
    raw = nullptr;
    ASSERT_FALSE(camera->CreateAudioStream(raw, "0/G711mulaw"));
    Controller audio(raw);
    EXPECT_EQ(StringProperty(*audio, "source", "location"), "rtsp:///");
}

// Video takes the RTSP branch, shown by its depayloader, yet reports TS_UNKNOWN where the RTSP
// video rows of MediaCodec report TS_RTSP. Audio with the same input takes the HTTP branch, shown
// by its demultiplexer.
TEST_F(MediaStream, SchemeInCapitalsIsRtspForVideoOnly) {
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "2/H264/0"));
    Controller video(raw);
    EXPECT_TRUE(HasElement(*video, "videodepay"));
    EXPECT_EQ(video->getTimestampSource(), TS_UNKNOWN);

    raw = nullptr;
    ASSERT_FALSE(camera->CreateAudioStream(raw, "2/G711mulaw"));
    Controller audio(raw);
    EXPECT_TRUE(HasElement(*audio, "demux"));
}

// Ends with the same location as audio from an uninitialised camera: the create succeeds and the
// source has an address without a host.
TEST_F(MediaStream, AudioWithoutAProfileUrlStillGetsAPipeline) {
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateAudioStream(raw, "5/G711mulaw"));
    Controller controller(raw);
    EXPECT_EQ(StringProperty(*controller, "source", "location"), "rtsp:///");
}

TEST_F(MediaStream, PanoramicCameraGetsACapsSetterWithItsDewarp) {
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "3/H264/0"));
    Controller controller(raw);
    fakehost::GstPtr<GstElement> setter = fakehost::FindElement(controller->getPipeline(), "capssetter");
    ASSERT_TRUE(setter);
    GstCaps* defaults = nullptr;
    g_object_get(setter.get(), "defaults", &defaults, nullptr);
    ASSERT_TRUE(defaults);
    gchar* text = gst_caps_to_string(defaults);
    // Real ANY caps print as "ANY" with no fields. This is an ordinary structure that has ANY as
    // its name, so that it can carry the warp field.
    EXPECT_STREQ(text, "ANY, warp=(string)fisheye");
    g_free(text);
    gst_caps_unref(defaults);
    // The controller's pad is a ghost pad. Its target belonging to the caps setter shows that this
    // element comes last, so what leaves the pipeline has passed through it. The target comes with
    // a reference of its own, dropped below.
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(controller->getPad()));
    EXPECT_EQ(GST_OBJECT_PARENT(target), GST_OBJECT(setter.get()));
    gst_object_unref(target);
    EXPECT_TRUE(Plays(*controller));
}

// Two kinds of failure: an id refused before building, which leaves the log alone, and a pipeline
// that fails while being built, which logs the same text it returns. Either way the caller gets no
// controller.
TEST_F(MediaStream, RefusedRequestsAndMissingElements) {
    struct Case {
        const char* what;
        const char* hidden; // factory taken away, or none
        bool video;
        const char* id;
        RtnCode code;
        Origin origin;
        const char* text;
        bool logged;
    };
    // The id steers each row to the element it hides: input 1 is served over HTTP and needs the
    // demultiplexer, and input 3 is the panoramic one that needs the caps setter.
    const Case cases[] = {
        {"two fields", nullptr, true, "0/H264", RTN_BAD_PARAMETER, ORIGIN_HANDLER, "Bad stream ID specified", false},
        {"an audio codec for video", nullptr, true, "0/G726/0", RTN_BAD_PARAMETER, ORIGIN_HANDLER,
         "Bad stream ID specified", false},
        {"no codec", nullptr, false, "0", RTN_BAD_PARAMETER, ORIGIN_HANDLER, "Bad stream ID specified", false},
        {"negative input", nullptr, false, "-1/G711mulaw", RTN_BAD_PARAMETER, ORIGIN_HANDLER,
         "input parameter is out of range", false},
        {"video time events", "ov_timeeventgen", true, "0/H264/0", RTN_FAILURE, ORIGIN_HANDLER,
         "timeeventgen element could not be created.", true},
        {"video demultiplexer", "multipartdemux", true, "1/MJPEG/0", RTN_FAILURE, ORIGIN_HANDLER,
         "demux element could not be created.", true},
        {"MJPEG parser", "ov_jpegparse", true, "1/MJPEG/0", RTN_FAILURE, ORIGIN_HANDLER,
         "MJPEG parser element could not be created.", true},
        {"caps setter", "ov_capssetter", true, "3/H264/0", RTN_FAILURE, ORIGIN_HANDLER,
         "capssetter element could not be created.", true},
        {"audio time events", "ov_timeeventgen", false, "0/G711mulaw", RTN_FAILURE, ORIGIN_HANDLER,
         "audio timeeventgen element could not be created.", true},
        {"mu-law depayloader", "rtppcmudepay", false, "0/G711mulaw", RTN_FAILURE, ORIGIN_HANDLER,
         "audio rtppcmudepay element could not be created.", true},
        {"AAC parser", "aacparse", false, "0/AAC", RTN_FAILURE, ORIGIN_HANDLER,
         "aacparser element could not be created.", true},
        {"G.711 parser over HTTP", "ov_g711parse", false, "1/G711mulaw", RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "audio ov_g711parse element could not be created.", true},
        {"a-law over HTTP", nullptr, false, "1/G711alaw", RTN_TYPE_ERROR, ORIGIN_HANDLER,
         "Unknown audio codec Type", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, since several rows share a text and an earlier line would satisfy
        // the check.
        device->log().clear();
        // Lives until the end of the iteration, so it covers the create and is gone before the
        // next row hides its own factory. Rows with nothing to hide hold a null pointer.
        std::unique_ptr<HiddenFactory> hidden(c.hidden ? new HiddenFactory(c.hidden) : nullptr);
        IStreamController* raw = nullptr;
        const CError error = c.video ? camera->CreateVideoStream(raw, c.id) : camera->CreateAudioStream(raw, c.id);
        Controller controller(raw);
        EXPECT_EQ(error.getCode(), c.code);
        EXPECT_EQ(error.getOrigin(), c.origin);
        EXPECT_EQ(error.getDetails(), c.text);
        EXPECT_FALSE(controller);
        EXPECT_EQ(device->log().contains(c.text), c.logged) << device->log().str();
        // The logged rows all got past the parsing of their id, so the optional below has a value.
        // For a row such as "0/H264" it would be empty and must not be dereferenced.
        if (c.video && c.logged) {
            const boost::optional<SVideoStreamId> id = SVideoStreamId::FromString(c.id);
            EXPECT_FALSE(camera->IsActiveVideoStream(*id)) << "nothing stays registered";
        }
    }

    // A codec the builders do not know is refused quietly.
    IStreamController* raw = nullptr;
    device->log().clear();
    // Calls the builder directly with a number cast to the codec type, because an id given as text
    // is refused earlier, while it is parsed.
    const CError error = camera->CreateVideoStreamPipeline(raw, SVideoStreamId(0, handler_impl::VideoCodec(7), 0),
                                                           dev->rtspUrl("/h264"));
    EXPECT_EQ(error, CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "Unknown Codec Type"));
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(device->log().size(), 0u);
}

// The first certificate of the system's bundle: an authority that did not sign the device's.
std::string AnotherAuthority() {
    // A bundle that cannot be opened reads as empty text, the end marker is then not found and the
    // result is empty. Callers check for that before they use it.
    std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt");
    const std::string text((std::istreambuf_iterator<char>(bundle)), std::istreambuf_iterator<char>());
    const std::string end = "-----END CERTIFICATE-----";
    const std::string::size_type at = text.find(end);
    return at == std::string::npos ? std::string() : text.substr(0, at + end.size()) + "\n";
}

// The file the source's certificate database was read from, or "" without one.
std::string TrustStoreOf(IStreamController& controller) {
    fakehost::GstPtr<GstElement> source = fakehost::FindElement(controller.getPipeline(), "source");
    GTlsDatabase* database = nullptr;
    g_object_get(source.get(), "tls-database", &database, nullptr);
    if (!database)
        return std::string();
    gchar* anchors = nullptr;
    // The anchors property belongs to file databases; asking another kind for it would raise a
    // GLib warning. Such a database gives the same empty result as none at all.
    if (G_IS_TLS_FILE_DATABASE(database))
        g_object_get(database, "anchors", &anchors, nullptr);
    const std::string path = anchors ? anchors : "";
    g_free(anchors);
    g_object_unref(database);
    return path;
}

TEST_F(MediaStream, SourcesVerifyAgainstTheExecutorsTrustStore) {
    // The bundle is a static setting shared by the whole process, so the test first makes sure
    // that it starts without one.
    EXPECT_TRUE(tavix_http_utility::v1_0::CHttpExecutor::GetCaBundle().empty());
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "0/H264/0"));
    Controller systemStore(raw);
    EXPECT_EQ(TrustStoreOf(*systemStore), "");

    const std::string authority = AnotherAuthority();
    ASSERT_FALSE(authority.empty()) << "no system certificate bundle";
    dir.write("ca.pem", authority);
    tavix_http_utility::v1_0::CHttpExecutor::SetCaBundle(dir.file("ca.pem"));
    raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "0/H264/0"));
    Controller rtsp(raw);
    raw = nullptr;
    ASSERT_FALSE(camera->CreateAudioStream(raw, "1/G711mulaw"));
    Controller http(raw);
    // Cleared before the checks on purpose: both sources must still show the store that was set
    // when they were created.
    tavix_http_utility::v1_0::CHttpExecutor::SetCaBundle("");

    EXPECT_EQ(TrustStoreOf(*rtsp), dir.file("ca.pem"));
    EXPECT_EQ(TrustStoreOf(*http), dir.file("ca.pem"));
    fakehost::GstPtr<GstElement> rtspSource = fakehost::FindElement(rtsp->getPipeline(), "source");
    GTlsCertificateFlags flags = GTlsCertificateFlags(0);
    // The two source elements express strictness differently: rtspsrc through validation flags,
    // where all checks must be on, and souphttpsrc through ssl-strict.
    g_object_get(rtspSource.get(), "tls-validation-flags", &flags, nullptr);
    EXPECT_EQ(flags, G_TLS_CERTIFICATE_VALIDATE_ALL);
    EXPECT_TRUE(BoolProperty(*http, "source", "ssl-strict"));
}

class MediaTls : public MediaCameraTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp.
    MediaTls() { withHttps = true; }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT or a skip, so the process-wide bundle never
        // reaches the next test from here.
        tavix_http_utility::v1_0::CHttpExecutor::SetCaBundle("");
        MediaCameraTest::TearDown();
    }
};

// The source's session thread may log its refusal after the pipeline already failed.
bool WaitForCount(fakehost::LogLines& lines, const std::string& part, size_t n) {
    // Waits up to about ten seconds for the count to reach n, then demands exactly n: a surplus
    // refusal makes the result false as well.
    for (int i = 0; i < 200 && lines.count(part) < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return lines.count(part) == n;
}

// Three starts in a fixed order: an authority that did not sign the certificate, the right
// authority, and the right authority with a certificate for another name. The refusals add up in
// one log, so the expected count goes from 1 to 1 to 2.
TEST_F(MediaTls, HttpsMediaIsVerifiedAgainstTheExecutorsTrustStore) {
    const std::string other = AnotherAuthority();
    ASSERT_FALSE(other.empty()) << "no system certificate bundle";
    dir.write("other-ca.pem", other);
    // Made before the first stream, so that it sees every refusal the counts rely on.
    fakehost::GstLogCapture soup(GST_LEVEL_DEBUG, "souphttpsrc");
    const char* const refused = "Sending message failed: Unacceptable TLS certificate";
    // Under the sanitizers every allocation of a handshake is unwound, which makes one take
    // seconds; on a loaded machine the device gives up on it after ten. A start that neither
    // plays nor is refused for its certificate shows only that.
    const char* const slow = "TLS handshakes too slow on this machine for the device's limit";

    // Each listener is met first with the store under test: a TLS session resumed from an
    // earlier handshake would not be verified again.
    tavix_http_utility::v1_0::CHttpExecutor::SetCaBundle(dir.file("other-ca.pem"));
    IStreamController* raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "4/MJPEG/0"));
    Controller untrusted(raw);
    ASSERT_FALSE(Plays(*untrusted, 1)) << "an authority outside the store was trusted";
    // Not playing does not yet prove a refusal, as a slow handshake looks the same. The log line
    // tells them apart; without it the test is skipped and not passed.
    if (!WaitForCount(soup.lines(), refused, 1))
        GTEST_SKIP() << slow;

    tavix_http_utility::v1_0::CHttpExecutor::SetCaBundle(dev->caFile());
    raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "4/MJPEG/0"));
    Controller trusted(raw);
    const testing::AssertionResult played = Plays(*trusted);
    // A count still at 1 means this start was not refused, just too slow. At 2 the right authority
    // was turned down, so the skip is passed over and the check below fails.
    if (!played && soup.lines().count(refused) == 1)
        GTEST_SKIP() << slow;
    EXPECT_TRUE(played);

    // The other listener's certificate is signed by the same authority for another name.
    raw = nullptr;
    ASSERT_FALSE(camera->CreateVideoStream(raw, "5/MJPEG/0"));
    Controller wrongHost(raw);
    // The device's own authority is still the store in use here, so the name is what must cause
    // the refusal.
    ASSERT_FALSE(Plays(*wrongHost, 1)) << "a certificate for another name was trusted";
    if (!WaitForCount(soup.lines(), refused, 2))
        GTEST_SKIP() << slow;
}

} // namespace
