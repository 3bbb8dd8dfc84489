/*
 * Turns the RTSP part of a scenario into a running gst-rtsp-server and logs its traffic. start()
 * builds context, loop and server, adds the users and one media factory per mount with the
 * pipeline text from launchLine(), then runs the loop on m_thread. From there signals drive the
 * code: onClientConnected() numbers a client and hooks the handlers that log its answers and its
 * close, and onMediaConfigure() puts the timestamp probes on MPEG-4 pipelines. stop() ends the
 * loop, joins the thread and then releases the objects. The log is held by reference and must
 * outlive the server.
 */
#include "RtspServer.h"

#include "Auth.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>

namespace devsim {
namespace {

// A stream that never starts holds a pool thread; with several, the other mounts still serve.
constexpr int kPoolThreads = 8;
// Bounds the stamp queue if the encoder takes frames without giving any out: at 15 frames a
// second, 64 stamps cover about 4.3 seconds.
constexpr size_t kMaxPendingStamps = 64;

// Returns a pipeline in gst-launch syntax. The library finds the payloader by the name pay0, so a
// new branch needs that name too. A codec without a branch leaves the chain empty, so the codec
// list in Parser::rtspBlock() has to match this one.
std::string launchLine(const std::string& codec) {
    const std::string video = "videotestsrc is-live=true pattern=ball ! "
                              "video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! ";
    const std::string audio = "audiotestsrc is-live=true wave=sine freq=1000 samplesperbuffer=160 ! audioconvert ! "
                              "audioresample ! ";
    std::string chain;
    // key-int-max=15 at 15 frames a second gives at least one key frame a second, so a client
    // joining a running stream soon has a picture to start decoding from.
    if (codec == "h264")
        chain = video + "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
                        "rtph264pay name=pay0 pt=96 config-interval=1";
    else if (codec == "mjpeg")
        chain = video + "jpegenc ! rtpjpegpay name=pay0 pt=26";
    else if (codec == "mpeg4")
        // max-ptime: one frame per packet (the payloader packs small frames together otherwise),
        // so every frame keeps its own timestamp at the client.
        chain = video + "avenc_mpeg4 name=enc ! rtpmp4vpay name=pay0 pt=96 config-interval=1 max-ptime=1000000";
    else if (codec == "pcma")
        chain = audio + "audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay0 pt=8";
    else if (codec == "pcmu")
        chain = audio + "audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay0 pt=0";
    else if (codec == "g726")
        chain = audio + "audio/x-raw,format=S16LE,rate=8000,channels=1 ! avenc_g726 bitrate=32000 ! "
                        "rtpg726pay name=pay0 pt=97";
    else if (codec == "aac")
        chain = audio + "audio/x-raw,rate=16000,channels=1 ! avenc_aac ! rtpmp4gpay name=pay0 pt=96";
    return "( " + chain + " )";
}

// The MPEG-4 encoder's output buffers carry no usable timestamps (G_MAXINT64, which passes as
// valid), and it moves its output segment 1000 hours ahead. The payloader needs real running
// times, so the encoder's input stamps and input segment are copied to its output, in order
// (the encoder makes no B-frames).
struct StampCopy {
    // Guards the fields below: both probes use them, and the two pads need not run on the same
    // thread.
    GMutex lock;
    GstSegment segment;
    // Until the input side has seen a segment, the encoder's own segment events pass unchanged.
    bool haveSegment = false;
    std::deque<std::pair<GstClockTime, GstClockTime>> stamps; // pts, duration
};

void freeStampCopy(gpointer data) {
    auto* s = static_cast<StampCopy*>(data);
    g_mutex_clear(&s->lock);
    delete s;
}

// Sits on the encoder's sink pad and only records. The probe mask admits buffers and downstream
// events, so whatever is not a buffer can be read as an event.
GstPadProbeReturn stampIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* s = static_cast<StampCopy*>(data);
    g_mutex_lock(&s->lock);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (s->stamps.size() >= kMaxPendingStamps) s->stamps.pop_front();
        s->stamps.emplace_back(GST_BUFFER_PTS(buf), GST_BUFFER_DURATION(buf));
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT) {
        const GstSegment* seg = nullptr;
        gst_event_parse_segment(GST_PAD_PROBE_INFO_EVENT(info), &seg);
        // The parsed segment belongs to the event, so its contents are copied to outlive it.
        gst_segment_copy_into(seg, &s->segment);
        s->haveSegment = true;
    }
    g_mutex_unlock(&s->lock);
    return GST_PAD_PROBE_OK;
}

// Sits on the encoder's source pad and gives each output buffer the oldest waiting stamp: with
// inputs at 0 and 66 ms, the first output gets 0 and the second 66 ms. A buffer that finds the
// queue empty keeps its own stamps.
GstPadProbeReturn stampOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* s = static_cast<StampCopy*>(data);
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        g_mutex_lock(&s->lock);
        GstEvent* replaced = s->haveSegment ? gst_event_new_segment(&s->segment) : nullptr;
        g_mutex_unlock(&s->lock);
        if (replaced) {
            // The replacement keeps the sequence number, so it still counts as part of the same
            // series of events. The probe then drops the old event's reference and puts the new
            // event in its place.
            gst_event_set_seqnum(replaced, gst_event_get_seqnum(ev));
            gst_event_unref(ev);
            GST_PAD_PROBE_INFO_DATA(info) = replaced;
        }
        return GST_PAD_PROBE_OK;
    }
    g_mutex_lock(&s->lock);
    bool have = !s->stamps.empty();
    std::pair<GstClockTime, GstClockTime> stamp;
    if (have) {
        stamp = s->stamps.front();
        s->stamps.pop_front();
    }
    g_mutex_unlock(&s->lock);
    if (!have) return GST_PAD_PROBE_OK;
    // This call may return a copy and give up the old reference, so the result has to be stored
    // back into the probe info below.
    GstBuffer* buf = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buf) = stamp.first;
    // Without B-frames, decoding order is presentation order, so one value serves as both.
    GST_BUFFER_DTS(buf) = stamp.first;
    GST_BUFFER_DURATION(buf) = stamp.second;
    GST_PAD_PROBE_INFO_DATA(info) = buf;
    return GST_PAD_PROBE_OK;
}

// Runs for each media an mpeg4 factory sets up, so every pipeline gets its own stamp queue. The
// element is found by name=enc from launchLine(); the getters used here return references, hence
// the unrefs.
void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* enc = gst_bin_get_by_name(GST_BIN(bin), "enc");
    if (enc) {
        auto* s = new StampCopy;
        g_mutex_init(&s->lock);
        gst_segment_init(&s->segment, GST_FORMAT_TIME);
        // The encoder owns the state; it goes with the element.
        g_object_set_data_full(G_OBJECT(enc), "devsim-stamps", s, freeStampCopy);
        GstPad* sink = gst_element_get_static_pad(enc, "sink");
        GstPad* src = gst_element_get_static_pad(enc, "src");
        auto types = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
        // The probes get no destroy function, because the encoder's object data already frees the
        // state.
        gst_pad_add_probe(sink, types, stampIn, s, nullptr);
        gst_pad_add_probe(src, types, stampOut, s, nullptr);
        gst_object_unref(sink);
        gst_object_unref(src);
        gst_object_unref(enc);
    }
    gst_object_unref(bin);
}

// The log's connection number of a client, kept on the client object.
const char* const kConnKey = "devsim-conn";

// Every answer the server sends, with the request it answers, goes to the log.
void onSendMessage(GstRTSPClient* client, GstRTSPContext* ctx, GstRTSPMessage* msg, gpointer data) {
    // Messages that answer no request have nothing to pair with and are not logged.
    if (!ctx || !ctx->request || gst_rtsp_message_get_type(msg) != GST_RTSP_MESSAGE_RESPONSE) return;
    GstRTSPMethod method;
    const gchar* uri = nullptr;
    GstRTSPStatusCode code;
    if (gst_rtsp_message_parse_request(ctx->request, &method, &uri, nullptr) != GST_RTSP_OK ||
        gst_rtsp_message_parse_response(msg, &code, nullptr, nullptr) != GST_RTSP_OK)
        return;
    RequestRecord r;
    r.conn = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), kConnKey));
    r.listener = "rtsp";
    r.method = gst_rtsp_method_as_text(method);
    std::string target = uri ? uri : "";
    size_t scheme = target.find("://");
    size_t slash = scheme == std::string::npos ? std::string::npos : target.find('/', scheme + 3);
    target = slash == std::string::npos ? std::string() : target.substr(slash);
    size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    // The header text stays owned by the request, so it is not freed; it remains null when the
    // client sent none.
    gchar* auth = nullptr;
    gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION, &auth, 0);
    describeAuthorization(auth ? auth : "", r.auth, r.user);
    r.status = static_cast<int>(code);
    // Anything but 401 counts as authorized, so a 404 is logged as authorized too.
    r.authorized = code != GST_RTSP_STS_UNAUTHORIZED;
    static_cast<RequestLog*>(data)->request(r);
}

void onClientClosed(GstRTSPClient* client, gpointer data) {
    long conn = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), kConnKey));
    static_cast<RequestLog*>(data)->connection("close", conn, "rtsp");
}

void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    auto* log = static_cast<RequestLog*>(data);
    long conn = log->newConnection();
    // The number is stored before the handlers are connected, since both read it back from the
    // client.
    g_object_set_data(G_OBJECT(client), kConnKey, GINT_TO_POINTER(conn));
    log->connection("open", conn, "rtsp");
    g_signal_connect(client, "send-message", G_CALLBACK(onSendMessage), log);
    g_signal_connect(client, "closed", G_CALLBACK(onClientClosed), log);
}

GstRTSPFilterResult removeClient(GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

RtspServer::RtspServer(const Scenario& scenario, RequestLog& log) : m_scenario(scenario), m_log(log) {}

RtspServer::~RtspServer() { stop(); }

// Needs GStreamer to be initialized. If it throws, the objects made so far stay in the members and
// stop() releases them.
unsigned short RtspServer::start() {
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(m_server, "127.0.0.1");
    // Port 0 lets the system choose a free port, which is known only after the attach below.
    gst_rtsp_server_set_service(m_server, "0");
    GstRTSPThreadPool* pool = gst_rtsp_server_get_thread_pool(m_server);
    gst_rtsp_thread_pool_set_max_threads(pool, kPoolThreads);
    g_object_unref(pool);

    if (m_scenario.rtspAuth != AuthMode::None) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_realm(auth, m_scenario.realm.c_str());
        // Bit mask of the offered schemes; Both sets the two bits, and each user is then
        // registered once per scheme.
        int methods = 0;
        if (m_scenario.rtspAuth == AuthMode::Basic || m_scenario.rtspAuth == AuthMode::Both)
            methods |= GST_RTSP_AUTH_BASIC;
        if (m_scenario.rtspAuth == AuthMode::Digest || m_scenario.rtspAuth == AuthMode::Both)
            methods |= GST_RTSP_AUTH_DIGEST;
        gst_rtsp_auth_set_supported_methods(auth, static_cast<GstRTSPAuthMethod>(methods));
        for (const auto& u : m_scenario.users) {
            // The token's role "user" must equal the role added to the factories below, or a
            // correct login would still be refused.
            GstRTSPToken* token =
                gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
            if (methods & GST_RTSP_AUTH_BASIC) {
                gchar* basic = gst_rtsp_auth_make_basic(u.first.c_str(), u.second.c_str());
                gst_rtsp_auth_add_basic(auth, basic, token);
                g_free(basic);
            }
            if (methods & GST_RTSP_AUTH_DIGEST) gst_rtsp_auth_add_digest(auth, u.first.c_str(), u.second.c_str(), token);
            gst_rtsp_token_unref(token);
        }
        gst_rtsp_server_set_auth(m_server, auth);
        g_object_unref(auth);
    }

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_server);
    for (const auto& m : m_scenario.rtspMounts) {
        GstRTSPMediaFactory* f = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(f, launchLine(m.codec).c_str());
        // Clients of one mount share a single pipeline instead of starting an encoder each.
        gst_rtsp_media_factory_set_shared(f, TRUE);
        // Interleaved TCP only: the device opens no UDP ports beside its loopback listener.
        gst_rtsp_media_factory_set_protocols(f, GST_RTSP_LOWER_TRANS_TCP);
        if (m.codec == "mpeg4") g_signal_connect(f, "media-configure", G_CALLBACK(onMediaConfigure), nullptr);
        if (m_scenario.rtspAuth != AuthMode::None)
            gst_rtsp_media_factory_add_role(f, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                            GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
        gst_rtsp_mount_points_add_factory(mounts, m.path.c_str(), f); // takes f
    }
    g_object_unref(mounts);

    // Connected before the loop runs, so the first client is numbered and logged as well.
    g_signal_connect(m_server, "client-connected", G_CALLBACK(onClientConnected), &m_log);
    m_source = gst_rtsp_server_attach(m_server, m_context);
    if (m_source == 0) throw std::runtime_error("RTSP server cannot listen");
    int port = gst_rtsp_server_get_bound_port(m_server);
    // The lambda copies the loop pointer and does not touch the object's members from the new
    // thread.
    m_thread = std::thread([loop = m_loop] { g_main_loop_run(loop); });
    return static_cast<unsigned short>(port);
}

// Can be called repeatedly, since m_server is null after the first time. It joins the loop's
// thread, so it must not be called from there. When start() failed to listen there is no thread,
// and only the release steps run.
void RtspServer::stop() {
    if (!m_server) return;
    if (m_thread.joinable()) {
        // Stop accepting and drop the clients on the loop's own thread, then leave the loop.
        GSource* s = g_main_context_find_source_by_id(m_context, m_source);
        // Comes before the filter, because a client accepted after the filter would not be
        // dropped.
        if (s) g_source_destroy(s);
        gst_rtsp_server_client_filter(m_server, removeClient, nullptr);
        // Quitting through a source also works when the thread has not yet entered
        // g_main_loop_run(); a direct quit at that moment would be lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, quitLoop, m_loop, nullptr);
        g_source_attach(quit, m_context);
        g_source_unref(quit);
        m_thread.join();
    }
    g_object_unref(m_server);
    m_server = nullptr;
    // Acts on the library's shared pool threads, not on this server's alone.
    gst_rtsp_thread_pool_cleanup();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    m_loop = nullptr;
    m_context = nullptr;
}

} // namespace devsim
