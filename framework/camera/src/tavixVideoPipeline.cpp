/*
 * Builds the GStreamer pipeline that turns a camera's RTSP or HTTP stream into parsed video on a
 * ghost pad named "src". Both builders get the common elements from MakeOuter, choose a parser by
 * codec, and let Finish add the optional caps setter and expose the last source pad. RTSP runs
 * from source through time events and depayloader to parser; HTTP has a multipart demultiplexer in
 * place of the depayloader. One link in each chain is left to a pad-added handler, since that pad
 * appears only while the stream starts. Failed steps throw, and the smart references release what
 * was already made.
 */
#include "tavixVideoPipeline.h"

#include "camera/tavixGstContext.h"

#include <ovgst/Elements.h>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

using handler_impl::VideoCodec;

namespace {

typedef gst::ref_gptr<GstElement> ElementRef;

CPipelineStepError Step(const char* text) { return CPipelineStepError(text); }

void on_rtsp_pad_added(GstElement*, GstPad* pad, gpointer timeEvents) { LinkToSinkOf(pad, GST_ELEMENT(timeEvents)); }

// Accepts only the "video" media of a session. A null name compares as different and is refused.
gboolean on_sdp_media(GstElement*, const gchar* media, gpointer) { return g_strcmp0(media, "video") == 0; }

// Multipart parts name their type only; the parsers need caps they can read. The whole caps
// text is compared: caps that carry any field stay as they are. A part the parser does not
// take (a device's text page before its pictures) is dropped.
void on_demux_pad_added(GstElement*, GstPad* pad, gpointer parserSink) {
    // Caps text "video/mpeg4" becomes video/mpeg with mpegversion 4, while "video/h264, width=640"
    // matches neither name and keeps its caps. With caps left null, SetCapsAndLink links the pad
    // with what it has.
    const std::string text = CapsText(pad);
    GstCaps* caps = nullptr;
    if (g_ascii_strcasecmp(text.c_str(), "video/mpeg4") == 0)
        caps = gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream", G_TYPE_BOOLEAN, FALSE,
                                   "decode_buf", G_TYPE_INT, 76800, nullptr);
    else if (g_ascii_strcasecmp(text.c_str(), "video/h264") == 0)
        caps = gst_caps_new_empty_simple("video/x-h264");
    SetCapsAndLink(pad, caps, GST_PAD(parserSink));
}

// Pipeline, bin and time events: the part both builders start with.
struct SOuter {
    // Counted references, so a throw in the middle of a build frees the elements created before
    // it.
    ElementRef pipeline, bin, timeEvents;
};

SOuter MakeOuter() {
    SOuter outer;
    outer.pipeline = Require(gst_pipeline_new("video-pipeline"), Step("Pipeline could not be created."));
    outer.bin = Require(gst_bin_new("srcbin"), Step("source bin could not be created."));
    outer.timeEvents = Require(gst_element_factory_make("ov_timeeventgen", "time_event_gen_filter"),
                               Step("timeeventgen element could not be created."));
    g_object_set(outer.timeEvents.get(), "event_subtype", "reception_time", nullptr);
    return outer;
}

// Logs the location alone, never the user or password held beside it.
void LogStart(VideoCodec codec, const SMediaLocation& where) {
    TAVIX_MEDIA_LOG("osid->codec = %d, sURL=%s", static_cast<int>(codec), where.location.c_str());
}

// The end both builders share: the caps setter behind the parser, the ghost pad, the location,
// and the bin put together.
SBuiltPipeline Finish(SOuter& outer, const ElementRef& source, const ElementRef& parser,
                      const CapsSetterMaker& capsSetter, const SMediaLocation& where, const char* ghostError) {
    // Expects the parser to be in the bin already, because the setter is linked to it here.
    GstBin* bin = GST_BIN(outer.bin.get());
    // An empty maker and a maker that returns nothing have the same effect: the parser stays the
    // last element and the ghost pad targets its source pad.
    ElementRef setter = capsSetter ? capsSetter() : ElementRef();
    GstElement* last = parser.get();
    if (setter) {
        // Added before linking, since elements have to share a parent bin to be linked directly.
        gst_bin_add(bin, setter.get());
        gst_element_link(parser.get(), setter.get());
        last = setter.get();
    }
    gst::ref_gptr<GstPad> target = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(last, "src"));
    if (!target)
        throw Step("source pad for parse element could not be created.");
    gst::ref_gptr<GstPad> ghost = gst::ref_gptr<GstPad>::take(gst_ghost_pad_new("src", target.get()));
    if (!ghost)
        throw Step(ghostError);

    return Assemble(outer.pipeline, outer.bin, source, ghost, where);
}

} // namespace

SBuiltPipeline BuildRtspVideoPipeline(VideoCodec codec, const SMediaLocation& where,
                                      const CapsSetterMaker& capsSetter) {
    // Must come first: it initialises GStreamer, and no element can be created before that.
    tavix_gstcontext::v1_0::CGstContext::Get();
    LogStart(codec, where);
    SOuter outer = MakeOuter();
    ElementRef source = Require(gst::CreateRtspSource("source"), Step("RTSP source element could not be created."));

    ElementRef depay, parser;
    // Built once because several codecs report the same text; Require throws a copy only when the
    // element is null.
    const CPipelineStepError noDepay = Step("video depayload element could not be created.");
    const CPipelineStepError noParser = Step("video parse element could not be created.");
    switch (codec) {
    case handler_impl::MJPEG:
        depay = Require(gst::CreateRtpJpegDepay("videodepay"), noDepay);
        parser = Require(gst_element_factory_make("ov_jpegparse", "videoparse"), noParser);
        break;
    case handler_impl::MP4V:
        depay = Require(gst::CreateRtpMp4vDepay("videodepay"), noDepay);
        parser = Require(gst::CreateMpeg4VideoParse("videoparse"),
                         Step("video parse eletimeStampSourcement could not be created."));
        break;
    case handler_impl::H264:
        depay = Require(gst::CreateRtpH264Depay("videodepay"), noDepay);
        g_object_set(depay.get(), "set-delta-unit", TRUE, nullptr);
        parser = Require(gst::CreateH264Parse("videoparse"), noParser);
        g_object_set(parser.get(), "passthru-delta-unit", TRUE, nullptr);
        break;
    // Any other codec ends the build here, before signals are connected or elements added to the
    // bin.
    default:
        throw CUnknownVideoCodec();
    }

    // The source cannot be linked now, as its pads appear once the session is set up. The handler
    // then links them to the time event element, which the connection keeps alive.
    ConnectWithRef(source.get(), "pad-added", G_CALLBACK(on_rtsp_pad_added), outer.timeEvents.get());
    g_signal_connect(source.get(), "sdp-media", G_CALLBACK(on_sdp_media), nullptr);

    gst_bin_add_many(GST_BIN(outer.bin.get()), source.get(), outer.timeEvents.get(), depay.get(), parser.get(),
                     nullptr);
    // The source is absent from this chain; on_rtsp_pad_added completes it.
    gst_element_link_many(outer.timeEvents.get(), depay.get(), parser.get(), nullptr);
    return Finish(outer, source, parser, capsSetter, where, "ghost pad for parse element could not be created.");
}

SBuiltPipeline BuildHttpVideoPipeline(VideoCodec codec, const SMediaLocation& where,
                                      const CapsSetterMaker& capsSetter) {
    tavix_gstcontext::v1_0::CGstContext::Get();
    LogStart(codec, where);
    SOuter outer = MakeOuter();
    ElementRef source = Require(gst::CreateHttpSource("source"), Step("HTTP source element could not be created."));

    ElementRef parser;
    switch (codec) {
    case handler_impl::MJPEG:
        parser = Require(gst_element_factory_make("ov_jpegparse", "parser"),
                         Step("MJPEG parser element could not be created."));
        break;
    case handler_impl::MP4V:
        parser = Require(gst::CreateMpeg4VideoParse("videoparse"), Step("MPEG4 parse element could not be created."));
        g_object_set(parser.get(), "default-profile", 3, "send-user-data-event", TRUE, nullptr);
        break;
    case handler_impl::H264:
        parser = Require(gst::CreateH264Parse("videoparse"), Step("H264 parse element could not be created."));
        g_object_set(parser.get(), "access-unit", FALSE, nullptr);
        break;
    default:
        throw CUnknownVideoCodec();
    }
    ElementRef demux =
        Require(gst_element_factory_make("multipartdemux", "demux"), Step("demux element could not be created."));
    // The limit is read once per build and fixed in the guard. The probe is in place before any
    // data can flow, so the scanner sees the stream from its first boundary.
    GuardParts(demux.get(), GetPartLimit());
    LimitHttpSource(source.get());
    // Fetched in advance so that the handler receives the pad itself; the connection holds its own
    // reference after this one goes out of scope.
    gst::ref_gptr<GstPad> parserSink = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(parser.get(), "sink"));
    if (!parserSink)
        throw Step("sink pad for parse element could not be created.");

    ConnectWithRef(demux.get(), "pad-added", G_CALLBACK(on_demux_pad_added), parserSink.get());

    gst_bin_add_many(GST_BIN(outer.bin.get()), source.get(), outer.timeEvents.get(), demux.get(), parser.get(),
                     nullptr);
    // The chain ends at the demultiplexer, whose source pads come with the parts. The parser is
    // only added to the bin here and is linked in on_demux_pad_added.
    gst_element_link_many(source.get(), outer.timeEvents.get(), demux.get(), nullptr);
    return Finish(outer, source, parser, capsSetter, where, "ghost pad for parser element could not be created.");
}

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
