/*
 * Builds the two kinds of audio pipeline, one for RTSP and one for multipart HTTP. Each builder
 * brings GStreamer up, makes the outer parts with MakeOuter, picks the elements for the codec,
 * fills and links the bin, and lets Finish expose the parser's output as the bin's "src" pad. One
 * link stays open while building, because the pad it needs appears only when the stream runs: RTSP
 * joins source and time events in a pad-added callback, HTTP joins demultiplexer and parser.
 * Failures are thrown as CError, and the reference-holding pointers then release what was made.
 */
#include "tavixAudioPipeline.h"

#include "leadingNumber.h"

#include "camera/tavixGstContext.h"

#include <dhinterface/Error.h>
#include <ovgst/Elements.h>

#include <climits>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

using device_handler::ORIGIN_HANDLER;
using device_handler::ORIGIN_UNSPECIFIED;
using device_handler::Origin;
using device_handler::RTN_FAILURE;
using device_handler::RTN_TYPE_ERROR;
using device_handler::v1_0::CError;
using handler_impl::AudioCodec;

namespace {

// Holds a reference of its own, so an element that has not reached a bin yet is released when a
// later step throws.
typedef gst::ref_gptr<GstElement> ElementRef;

CError Failure(Origin origin, const char* text) { return CError(RTN_FAILURE, origin, text); }

// Runs when the RTSP source adds a pad. Pads whose caps do not mention audio are left unlinked; an
// audio pad goes to the time event element, the head of the chain that was linked beforehand.
void on_audio_rtsp_pad_added(GstElement*, GstPad* pad, gpointer timeEvents) {
    if (CapsText(pad).find("audio") != std::string::npos)
        LinkToSinkOf(pad, GST_ELEMENT(timeEvents));
}

// Answers TRUE for audio media only. The comparison is exact, and g_strcmp0 accepts a null name,
// which gives FALSE.
gboolean on_audio_sdp_media(GstElement*, const gchar* media, gpointer) { return g_strcmp0(media, "audio") == 0; }

// Multipart parts name their type only; the parsers need caps they can read. Other types stay
// unlinked and their parts are dropped.
void on_audio_demux_pad_added(GstElement*, GstPad* pad, gpointer parser) {
    // The whole caps text is compared, ignoring case, so only a bare type without further fields
    // matches.
    const std::string text = CapsText(pad);
    GstCaps* caps = nullptr;
    if (g_ascii_strcasecmp(text.c_str(), "audio/pcmu") == 0)
        caps = gst_caps_new_simple("audio/x-mulaw", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, nullptr);
    else if (g_ascii_strcasecmp(text.c_str(), "audio/32kadpcm") == 0 ||
             g_ascii_strcasecmp(text.c_str(), "audio/x-adpcm") == 0)
        caps = gst_caps_new_simple("audio/x-adpcm", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, "layout",
                                   G_TYPE_STRING, "g726", "bitrate", G_TYPE_INT, 32000, nullptr);
    if (!caps) {
        DropParts(pad);
        return;
    }
    gst::ref_gptr<GstPad> sink = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(GST_ELEMENT(parser), "sink"));
    SetCapsAndLink(pad, caps, sink.get());
}

// The parts that RTSP and HTTP have in common. MakeOuter only creates them; the builders put the
// time event element into the bin together with their own elements.
struct SOuter {
    ElementRef pipeline, bin, timeEvents;
};

// The origin is stored in each error, so a failure here is reported like the other failures of the
// calling builder: ORIGIN_HANDLER for RTSP and ORIGIN_UNSPECIFIED for HTTP.
SOuter MakeOuter(Origin origin) {
    SOuter outer;
    outer.pipeline = Require(gst_pipeline_new("audio-pipeline"), Failure(origin, "audio pipeline could not be created."));
    outer.bin = Require(gst_bin_new("srcbin"), Failure(origin, "audio source bin could not be created."));
    outer.timeEvents = Require(gst_element_factory_make("ov_timeeventgen", "time_event_gen_filter"),
                               Failure(origin, "audio timeeventgen element could not be created."));
    g_object_set(outer.timeEvents.get(), "event_subtype", "reception_time", nullptr);
    return outer;
}

// The ghost pad on the parser's output, the location, and the bin put together.
SBuiltPipeline Finish(SOuter& outer, const ElementRef& source, const ElementRef& parser, const SMediaLocation& where,
                      Origin origin) {
    // Elements in different bins cannot be linked directly, so the bin needs a ghost pad standing
    // for the parser's output. A parser without a "src" pad leaves the ghost pad null and ends in
    // the same error as a failed creation.
    gst::ref_gptr<GstPad> target = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(parser.get(), "src"));
    gst::ref_gptr<GstPad> ghost =
        target ? gst::ref_gptr<GstPad>::take(gst_ghost_pad_new("src", target.get())) : gst::ref_gptr<GstPad>();
    if (!ghost)
        throw Failure(origin, "ghost pad for parser element could not be created.");
    return Assemble(outer.pipeline, outer.bin, source, ghost, where);
}

} // namespace

// "64" gives 64000, and "64 kbps" does too because reading stops after the digits. A negative
// number gives 0, and "2147484" gives 2147484000, which is above INT_MAX and is clamped to
// 2147483647.
int AudioBitRate(const std::string& kilobits) {
    // In 64 bits: the stored number times 1000 does not fit an int for long.
    const long long bps = static_cast<long long>(LeadingNumber(kilobits)) * 1000;
    return bps < 0 ? 0 : bps > INT_MAX ? INT_MAX : static_cast<int>(bps);
}

// Supports G.711 A-law and mu-law, G.726 and AAC; any other codec is a type error. The bit rate
// text is read for G.726 alone.
SBuiltPipeline BuildRtspAudioPipeline(AudioCodec codec, const SMediaLocation& where, const std::string& bitRate) {
    // Has to come first, because no element can be created before GStreamer is initialised.
    tavix_gstcontext::v1_0::CGstContext::Get();
    SOuter outer = MakeOuter(ORIGIN_HANDLER);
    ElementRef source =
        Require(gst::CreateRtspSource("source"), Failure(ORIGIN_HANDLER, "audio source element could not be created."));

    ElementRef depay, parser;
    // Each codec needs a matching pair: the depayloader takes the audio out of the RTP packets,
    // and the parser cuts it into frames. Both G.711 variants share one parser and differ in the
    // depayloader.
    switch (codec) {
    case handler_impl::G711alaw:
        depay = Require(gst_element_factory_make("rtppcmadepay", "audiodepay"),
                        Failure(ORIGIN_HANDLER, "audio rtppcmadepay element could not be created."));
        parser = Require(gst_element_factory_make("ov_g711parse", "g711parser"),
                         Failure(ORIGIN_HANDLER, "audio ov_g711parse element could not be created."));
        break;
    case handler_impl::G711mulaw:
        depay = Require(gst_element_factory_make("rtppcmudepay", "audiodepay"),
                        Failure(ORIGIN_HANDLER, "audio rtppcmudepay element could not be created."));
        SetIfPresent(depay.get(), "talkspurt-workaround", TRUE);
        parser = Require(gst_element_factory_make("ov_g711parse", "g711parser"),
                         Failure(ORIGIN_HANDLER, "audio ov_g711parse element could not be created."));
        break;
    case handler_impl::G726: {
        const int bps = AudioBitRate(bitRate);
        depay = Require(gst_element_factory_make("rtpg726depay", "audiodepay"),
                        Failure(ORIGIN_HANDLER, "audio rtpg726depay element could not be created."));
        parser = Require(gst_element_factory_make("ov_g726parse", "g726parser"),
                         Failure(ORIGIN_HANDLER, "audio ov_g726parse element could not be created."));
        // g_object_set takes variable arguments, so the value has to be exactly an int, as the
        // property expects; a wider type would be misread.
        g_object_set(parser.get(), "default-bitrate", bps, nullptr);
        break;
    }
    case handler_impl::AAC:
        depay = Require(gst::CreateRtpMp4gDepay("depay"),
                        Failure(ORIGIN_HANDLER, "rtpmp4gdepay element could not be created."));
        parser = Require(gst_element_factory_make("aacparse", "parse"),
                         Failure(ORIGIN_HANDLER, "aacparser element could not be created."));
        break;
    default:
        throw CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "Audio codec is not supported");
    }

    // Connected before the pipeline can start, so the first pad the source adds is not missed.
    ConnectWithRef(source.get(), "pad-added", G_CALLBACK(on_audio_rtsp_pad_added), outer.timeEvents.get());
    g_signal_connect(source.get(), "sdp-media", G_CALLBACK(on_audio_sdp_media), nullptr);

    // The elements must be in the same bin before they can be linked. The source is added here but
    // left out of the link call below, as it has no pad yet.
    gst_bin_add_many(GST_BIN(outer.bin.get()), source.get(), outer.timeEvents.get(), depay.get(), parser.get(),
                     nullptr);
    if (!gst_element_link_many(outer.timeEvents.get(), depay.get(), parser.get(), nullptr))
        throw Failure(ORIGIN_UNSPECIFIED, "error encountered linking pipeline elements.");
    return Finish(outer, source, parser, where, ORIGIN_HANDLER);
}

// Accepts G.711 mu-law and G.726 only, the two formats on_audio_demux_pad_added can give caps for.
// There is no depayloader, since HTTP parts carry the audio without RTP headers.
SBuiltPipeline BuildHttpAudioPipeline(AudioCodec codec, const SMediaLocation& where, const std::string& bitRate) {
    tavix_gstcontext::v1_0::CGstContext::Get();
    SOuter outer = MakeOuter(ORIGIN_UNSPECIFIED);
    ElementRef source = Require(gst::CreateHttpSource("source"),
                                Failure(ORIGIN_UNSPECIFIED, "HTTP source element could not be created."));

    ElementRef parser;
    switch (codec) {
    case handler_impl::G711mulaw:
        parser = Require(gst_element_factory_make("ov_g711parse", "g711parser"),
                         Failure(ORIGIN_UNSPECIFIED, "audio ov_g711parse element could not be created."));
        break;
    case handler_impl::G726: {
        const int bps = AudioBitRate(bitRate);
        parser = Require(gst_element_factory_make("ov_g726parse", "g726parser"),
                         Failure(ORIGIN_UNSPECIFIED, "audio ov_g726parse element could not be created."));
        g_object_set(parser.get(), "default-bitrate", bps, nullptr);
        break;
    }
    default:
        throw CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "Unknown audio codec Type");
    }
    ElementRef demux = Require(gst_element_factory_make("multipartdemux", "demux"),
                               Failure(ORIGIN_UNSPECIFIED, "demux element could not be created."));
    GuardParts(demux.get(), GetPartLimit());
    LimitHttpSource(source.get());
    // The demultiplexer adds a pad when it meets a new part type, so the parser is handed to the
    // callback and linked there.
    ConnectWithRef(demux.get(), "pad-added", G_CALLBACK(on_audio_demux_pad_added), parser.get());

    gst_bin_add_many(GST_BIN(outer.bin.get()), source.get(), outer.timeEvents.get(), demux.get(), parser.get(),
                     nullptr);
    // The time event element sits before the demultiplexer, so it sees the multipart stream as
    // received and not the separate parts. The chain ends at the demultiplexer; the parser is in
    // the bin but not linked yet.
    gst_element_link_many(source.get(), outer.timeEvents.get(), demux.get(), nullptr);
    return Finish(outer, source, parser, where, ORIGIN_UNSPECIFIED);
}

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
