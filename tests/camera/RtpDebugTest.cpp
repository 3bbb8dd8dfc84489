// The "rtpdebug" element on crafted packets pushed from an application source: what it reports
// in the debug log, and that every buffer leaves it unchanged.
#include <camera/GstRtpDebug.h>

#include <support/GstTestEnv.h>
#include <support/LogCapture.h>
#include <support/PadProbe.h>

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace orvane;
using fakehost::GstLogCapture;
using fakehost::GstPtr;
using fakehost::GstTestEnv;
using fakehost::PadProbe;
using tavix_gstcontext::v1_0::CGstContext;

namespace {

// The cases fill this by position: {11, 200, kSsrc, 96} is sequence number 11, timestamp 200 and
// payload type 96.
struct Rtp {
    guint16 seq;
    guint32 timestamp;
    guint32 ssrc;
    guint8 pt;
};

// Builds a packet of 16 bytes: the fixed 12-byte RTP header, with no contributing sources or
// padding, and 4 bytes of payload. The setters take care of the network byte order.
std::string RtpBytes(const Rtp& p) {
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(4, 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_seq(&rtp, p.seq);
    gst_rtp_buffer_set_timestamp(&rtp, p.timestamp);
    gst_rtp_buffer_set_ssrc(&rtp, p.ssrc);
    gst_rtp_buffer_set_payload_type(&rtp, p.pt);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), "data", 4);
    // The RTP mapping has to end before the buffer is mapped again to read the finished bytes.
    gst_rtp_buffer_unmap(&rtp);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    // The length is passed explicitly because the header can hold zero bytes, which would
    // otherwise cut the string short.
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return bytes;
}

// The caller has to take ownership of the new element: Play does so by adding it to a bin, the pad
// test by sinking the reference.
GstElement* MakeRtpDebug(const char* name) { return gstrtpdebug::CreateRtpDebugSrc(&CGstContext::Get(), name); }

// Pushes the packets through appsrc ! rtpdebug ! fakesink with the given caps on the source and
// answers the rtpdebug lines logged while they passed and the bytes that came out.
struct Outcome {
    std::vector<std::string> lines;
    std::vector<std::string> out;
};

Outcome Play(const std::vector<std::string>& packets, const char* caps) {
    Outcome outcome;
    // Opened before the element is made and read after the pipeline is gone, so the capture spans
    // the element's whole life.
    GstLogCapture log(GST_LEVEL_ERROR, "rtpdebug");
    GstElement* pipeline = gst_pipeline_new("rtpdebug-test");
    GstElement* src = gst_element_factory_make("appsrc", "src");
    GstElement* debug = MakeRtpDebug("debug");
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    EXPECT_TRUE(src && debug && sink);
    if (!src || !debug || !sink)
        return outcome;
    GstCaps* srcCaps = gst_caps_from_string(caps);
    // The time format makes appsrc announce a time segment, which the timestamps set on the
    // buffers below need; its default counts bytes.
    g_object_set(src, "caps", srcCaps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(srcCaps);
    // From here on the bin owns the three elements, so releasing the pipeline at the end releases
    // them too.
    gst_bin_add_many(GST_BIN(pipeline), src, debug, sink, nullptr);
    EXPECT_TRUE(gst_element_link_many(src, debug, sink, nullptr));
    {
        // The probe sits on the element's output, so it sees what rtpdebug passes on. The inner
        // scope ends its life before the pipeline is released.
        PadProbe probe(debug, "src");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstClockTime pts = 0;
        for (const std::string& bytes : packets) {
            // Each buffer gets its own copy of the bytes, so the strings used for the comparison
            // cannot be altered by the pipeline.
            GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
            GST_BUFFER_PTS(buffer) = pts;
            // Buffers are 40 ms apart, so the second one carries 40000000 ns, the buffer time
            // quoted in the expected timestamp line.
            pts += 40 * GST_MSECOND;
            // The push takes over the buffer, which is why it is not released here.
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        }
        // End of stream queues behind the packets, so its message on the bus shows that all of
        // them have passed through to the sink.
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        GstBus* bus = gst_element_get_bus(pipeline);
        // Without either message the wait returns null after 10 s, and the check below then fails
        // instead of hanging.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_TRUE(msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS);
        if (msg)
            gst_message_unref(msg);
        gst_object_unref(bus);
        outcome.out = probe.buffers();
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_object_unref(pipeline);
    // Only lines logged by the chain function are kept, so messages about linking or caps do not
    // disturb the comparison.
    for (const auto& line : log.lines().lines())
        if (line.function == "gst_rtpdebug_chain")
            outcome.lines.push_back(line.text);
    return outcome;
}

class RtpDebug : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GstTestEnv::Init(); }
};

// The lines are the complete expected report in order, so an empty list means that nothing may be
// reported.
struct ChainCase {
    const char* what;
    const char* caps;
    std::vector<std::string> packets;
    std::vector<std::string> lines;
};

const guint32 kSsrc = 0x11223344;

std::vector<ChainCase> ChainCases() {
    // Three bytes are less than the 12-byte RTP header. The explicit length keeps the trailing
    // zero byte.
    const std::string runt("\x80\x60\x00", 3);
    // An RDT data packet whose first byte also reads as RTP version 2.
    const std::string rdt("\x80\x00\x05\x00\x00\x00\x10\x00\x00\x00\x00\x01\x02\x03", 14);
    // A change is reported against the previous packet: after 11, 13 is a gap, but 14 then follows
    // 13 quietly. Sequence numbers wrap at 16 bits, so 0 continues 65535. Timestamps are compared
    // as plain numbers: 5 is only 11 ticks after 4294967290 modulo 2^32, yet it is expected as
    // going back. In the runt case number 2 still follows 1, so the short packet must leave the
    // remembered state alone.
    return {
        {"a gap is reported once, with the new and the last number", "application/x-rtp",
         {RtpBytes({10, 100, kSsrc, 96}), RtpBytes({11, 200, kSsrc, 96}), RtpBytes({13, 300, kSsrc, 96}),
          RtpBytes({14, 400, kSsrc, 96})},
         {"get sequence number not continuous 13(old:11)"}},
        {"the wrap from 65535 to 0 is continuous", "application/x-rtp",
         {RtpBytes({65534, 100, kSsrc, 96}), RtpBytes({65535, 200, kSsrc, 96}), RtpBytes({0, 300, kSsrc, 96})},
         {}},
        {"a new SSRC is reported once", "application/x-rtp",
         {RtpBytes({1, 100, kSsrc, 96}), RtpBytes({2, 200, 0xabcdef01, 96}), RtpBytes({3, 300, 0xabcdef01, 96})},
         {"get different ssrc value 0xabcdef01(origin 0x11223344), sequence 2"}},
        {"a timestamp wrapping to a small value goes back, with 64-bit buffer times", "application/x-rtp",
         {RtpBytes({1, 4294967290u, kSsrc, 96}), RtpBytes({2, 5, kSsrc, 96})},
         {"get timestamp 5 (buffer time 40000000) prior to latest one 4294967290 (buffer time 0), sequence 2"}},
        {"a payload type change", "application/x-rtp",
         {RtpBytes({1, 100, kSsrc, 96}), RtpBytes({2, 200, kSsrc, 0})},
         {"get payload type changed 0(old:96), sequence 2"}},
        {"runts pass unread between packets", "application/x-rtp",
         {RtpBytes({1, 100, kSsrc, 96}), runt, RtpBytes({2, 200, kSsrc, 96}), std::string()},
         {}},
        {"RDT passes unread", "application/x-rdt", {rdt, rdt, rdt}, {}},
    };
}

TEST_F(RtpDebug, ReportsHeaderChangesAndPassesEveryBufferUnchanged) {
    for (const ChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sent;
        // Empty packets are not pushed, so the output is compared with what was sent and not with
        // the case's list; the runt case lists four packets and sends three.
        for (const std::string& p : c.packets)
            if (!p.empty())
                sent.push_back(p);
        Outcome outcome = Play(sent, c.caps);
        // Comparing whole vectors checks number and order as well as content, so a lost, repeated
        // or swapped entry fails too.
        EXPECT_EQ(outcome.lines, c.lines);
        EXPECT_EQ(outcome.out, sent);
    }
}

TEST_F(RtpDebug, RequestPadsAreNumberedAndReportTheirCapsOnlyWhileDebugcapsIsSet) {
    GstLogCapture log(GST_LEVEL_ERROR, "rtpdebug");
    // Nothing else owns this element, so its floating reference is sunk to give the smart pointer
    // one it can release.
    GstPtr<GstElement> debug(GST_ELEMENT(gst_object_ref_sink(MakeRtpDebug("debug"))));
    ASSERT_TRUE(debug);
    guint flags = 0;
    gboolean debugcaps = FALSE;
    g_object_get(debug.get(), "flags", &flags, "debugcaps", &debugcaps, nullptr);
    // The defaults are checked before anything is changed: 15 has the four lowest bits set.
    EXPECT_EQ(flags, 15u);
    EXPECT_TRUE(debugcaps);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(debug.get()), "GstRtpDebug");

    // Neither this source nor the debug element is put in a bin; having no parent on both sides
    // satisfies the hierarchy check of the pad link.
    GstPtr<GstElement> src(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesrc", nullptr))));
    GstPtr<GstPad> first(gst_element_request_pad_simple(debug.get(), "sink_7"));
    ASSERT_TRUE(first);
    // The number in the requested name is not honoured: asking for sink_7 yields sink_0, and the
    // next request gets sink_1.
    EXPECT_STREQ(GST_PAD_NAME(first.get()), "sink_0");
    GstPtr<GstPad> srcPad(gst_element_get_static_pad(src.get(), "src"));
    EXPECT_EQ(gst_pad_link(srcPad.get(), first.get()), GST_PAD_LINK_OK);
    EXPECT_EQ(log.lines().count("was linked in to pad"), 1u);

    g_object_set(debug.get(), "debugcaps", FALSE, nullptr);
    GstPtr<GstPad> second(gst_element_request_pad_simple(debug.get(), "sink_%d"));
    ASSERT_TRUE(second);
    EXPECT_STREQ(GST_PAD_NAME(second.get()), "sink_1");
    GstPtr<GstElement> src2(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesrc", nullptr))));
    GstPtr<GstPad> srcPad2(gst_element_get_static_pad(src2.get(), "src"));
    EXPECT_EQ(gst_pad_link(srcPad2.get(), second.get()), GST_PAD_LINK_OK);
    // The count still stands at 1 from the first link, so linking the second pad with debugcaps
    // off has logged nothing.
    EXPECT_EQ(log.lines().count("was linked in to pad"), 1u);

    // The links are undone before the pads are given back. Releasing a request pad does not drop
    // the caller's own reference, which the smart pointers still do.
    gst_pad_unlink(srcPad.get(), first.get());
    gst_pad_unlink(srcPad2.get(), second.get());
    gst_element_release_request_pad(debug.get(), first.get());
    gst_element_release_request_pad(debug.get(), second.get());
}

} // namespace
