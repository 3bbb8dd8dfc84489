/*
 * Passes RTP packets unchanged from any number of request sink pads to one source pad and logs
 * breaks in their headers. CreateRtpDebugSrc registers the element type once per process and makes
 * an instance; each requested pad gets the chain function, which compares a packet's header with
 * the last one seen, logs the differences and pushes the buffer on. The remembered header belongs
 * to the element and not to a pad, so packets from different pads are compared with each other.
 * That state, the pad counter and the property values are guarded by the object lock, which is
 * released before logging or pushing.
 */
#include "camera/GstRtpDebug.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>
#include <mutex>

GST_DEBUG_CATEGORY_STATIC(gst_rtpdebug_debug);

namespace {

// The category is made by whichever comes first: the plug-in or the type.
void gst_rtpdebug_init_category(const char* description) {
    // Only the first caller's description is used. Through CreateRtpDebugSrc that is the
    // plug-in's; the class initialiser's later call then finds the flag set and does nothing. The
    // category has to exist before a message is logged to it.
    static std::once_flag once;
    std::call_once(once, [description] {
        GST_DEBUG_CATEGORY_INIT(gst_rtpdebug_debug, "rtpdebug", 0, description);
    });
}

} // namespace

// Property numbers start at 1 because GObject reserves 0; PROP_0 only holds that place.
enum { PROP_0, PROP_FLAGS, PROP_DEBUGCAPS };

enum GstRTPDebugFlags {
    GST_RTP_DEBUG_SSRC = 1,
    GST_RTP_DEBUG_TIMESTAMP = 2,
    GST_RTP_DEBUG_PAYLOAD = 4,
    GST_RTP_DEBUG_SEQUENCE = 8,
};

// All four bits together: 1 + 2 + 4 + 8.
#define DEFAULT_FLAGS 15

// The instance structure. GObject casts the same pointer between parent and derived type, so the
// GstElement has to stay the first member.
struct GstRtpDebug {
    GstElement element;

    // Borrowed: the element owns the pad once it has been added, and the pointer is valid as long
    // as the pad stays there.
    GstPad* srcpad;
    gint padcount; // under the object lock
    gint flags;
    gboolean debugcaps;

    // Shared by every sink pad; under the object lock, since sink pads may be fed from
    // different streaming threads.
    guint32 last_ssrc;
    guint32 last_timestamp;
    // The PTS of the last buffer in nanoseconds, kept only so that a timestamp report can show it;
    // it takes no part in any comparison.
    guint64 last_buffer_time;
    guint8 last_pt;
    guint16 last_seq;
    // FALSE until one RTP packet has been read. Until then the last_ fields hold start values that
    // must not be compared.
    gboolean first_seen;
};

struct GstRtpDebugClass {
    GstElementClass parent_class;
};

#define GST_TYPE_RTPDEBUG (gst_rtpdebug_get_type())
#define GST_RTPDEBUG(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), GST_TYPE_RTPDEBUG, GstRtpDebug))

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp; application/x-rdt"));
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink_%d", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS("application/x-rtp; application/x-rdt"));

static GType gst_rtpdebug_flags_get_type(void) {
    // GLib keeps the pointer to the value table instead of copying it, so the table has to be
    // static, and the zero entry marks its end. The g_once_init pair lets one thread register the
    // type while others wait for the result, since a type name can be registered only once.
    static gsize type = 0;
    static const GFlagsValue values[] = {
        {GST_RTP_DEBUG_SSRC, "error ssrc output", "ssrc"},
        {GST_RTP_DEBUG_TIMESTAMP, "error timestamp output", "timestamp"},
        {GST_RTP_DEBUG_PAYLOAD, "error pay load type output", "payload"},
        {GST_RTP_DEBUG_SEQUENCE, "error sequence number output", "sequence"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_flags_register_static("GstRTPDebugFlags", values));
    return type;
}

static void gst_rtpdebug_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec);
static void gst_rtpdebug_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec);
static void gst_rtpdebug_dispose(GObject* object);
static GstPad* gst_rtpdebug_request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar* name,
                                            const GstCaps* caps);
static GstFlowReturn gst_rtpdebug_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static void on_pad_linked(GstPad* pad, GstPad* peer, gpointer element);

G_DEFINE_TYPE(GstRtpDebug, gst_rtpdebug, GST_TYPE_ELEMENT)

static void gst_rtpdebug_class_init(GstRtpDebugClass* klass) {
    // Needed here too, because the type can be used without the plug-in's init function having
    // run.
    gst_rtpdebug_init_category("rtpdebug element");
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

    gobject_class->set_property = gst_rtpdebug_set_property;
    gobject_class->get_property = gst_rtpdebug_get_property;
    gobject_class->dispose = gst_rtpdebug_dispose;

    // G_PARAM_CONSTRUCT makes GObject call the setter for each new element, after the instance
    // initialiser, with 15 unless the creator passes another value.
    g_object_class_install_property(
        gobject_class, PROP_FLAGS,
        g_param_spec_flags("flags", "debug flags",
                           "to print out first got or error occured of ssrc, timestamp, payloadtype, sequence number",
                           gst_rtpdebug_flags_get_type(), DEFAULT_FLAGS,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));
    // There is no G_PARAM_CONSTRUCT here, so GObject does not write the declared default over the
    // value from the instance initialiser. Adding that flag would turn caps reporting off for new
    // elements.
    g_object_class_install_property(gobject_class, PROP_DEBUGCAPS,
                                    g_param_spec_boolean("debugcaps", "output sink caps",
                                                         "to print out caps input from sink pad", FALSE,
                                                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    element_class->request_new_pad = gst_rtpdebug_request_new_pad;
    gst_element_class_set_static_metadata(element_class, "RtpDebug", "Generic",
                                          "To debug rtp packets, caps from rtspsrc", "Velmora device handler");
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
}

static void gst_rtpdebug_init(GstRtpDebug* self) {
    self->padcount = 0;
    self->flags = DEFAULT_FLAGS;
    // The property's default says FALSE, yet a new element reports caps: both as they always were.
    self->debugcaps = TRUE;
    // The start values are the largest of each type and are also legal header values, so they
    // cannot serve as a mark for "nothing seen yet"; first_seen does that.
    self->last_ssrc = G_MAXUINT32;
    self->last_timestamp = G_MAXUINT32;
    self->last_buffer_time = GST_CLOCK_TIME_NONE;
    self->last_pt = 255;
    self->last_seq = G_MAXUINT16;
    self->first_seen = FALSE;
    // The pad is activated with the element's own state changes.
    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

static void gst_rtpdebug_dispose(GObject* object) {
    G_OBJECT_CLASS(gst_rtpdebug_parent_class)->dispose(object);
}

// An application may set properties while packets flow, so the fields are written under the same
// object lock that guards the packet state.
static void gst_rtpdebug_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec) {
    GstRtpDebug* self = GST_RTPDEBUG(object);
    switch (prop_id) {
    case PROP_FLAGS:
        GST_OBJECT_LOCK(self);
        self->flags = static_cast<gint>(g_value_get_flags(value));
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_DEBUGCAPS:
        GST_OBJECT_LOCK(self);
        self->debugcaps = g_value_get_boolean(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void gst_rtpdebug_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    GstRtpDebug* self = GST_RTPDEBUG(object);
    switch (prop_id) {
    case PROP_FLAGS:
        GST_OBJECT_LOCK(self);
        g_value_set_flags(value, static_cast<guint>(self->flags));
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_DEBUGCAPS:
        GST_OBJECT_LOCK(self);
        g_value_set_boolean(value, self->debugcaps);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

// Makes a sink pad with the next free number: the first three requests give sink_0, sink_1 and
// sink_2, whatever names were asked for. The counter only goes up, so a number is not used again
// within one element.
static GstPad* gst_rtpdebug_request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar* name,
                                            const GstCaps*) {
    GstRtpDebug* self = GST_RTPDEBUG(element);
    GST_INFO_OBJECT(self, "requesting sink pad %s", name ? name : "(NULL)");

    // The name asked for is not used: pads are numbered in the order they are requested.
    GST_OBJECT_LOCK(self);
    gchar* pad_name = g_strdup_printf("sink_%d", self->padcount++);
    // Copied while the lock is held, and read once per pad: changing the property later affects
    // only pads requested after the change. The lock has to be released before
    // gst_element_add_pad, which takes it itself.
    const gboolean debugcaps = self->debugcaps;
    GST_OBJECT_UNLOCK(self);

    GstPad* pad = gst_pad_new_from_template(templ, pad_name);
    // The pad has its own copy of the name, so this one can be freed at once.
    g_free(pad_name);
    // Only the chain function is replaced; events and queries on the pad keep GStreamer's default
    // handling.
    gst_pad_set_chain_function(pad, GST_DEBUG_FUNCPTR(gst_rtpdebug_chain));
    if (debugcaps)
        g_signal_connect(pad, "linked", G_CALLBACK(on_pad_linked), element);
    if (!gst_element_add_pad(element, pad))
        return nullptr; // the pad was sunk and released by the failed add
    return pad;
}

// Logs the caps on both sides of a new link, the peer's first. The peer is asked what it can
// produce, while for this pad only caps already set are shown. These are null when nothing has
// been negotiated yet, which the log format accepts. Both calls return a reference that has to be
// given back.
static void on_pad_linked(GstPad* pad, GstPad* peer, gpointer element) {
    GstCaps* peer_caps = gst_pad_query_caps(peer, nullptr);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_debug_log(gst_rtpdebug_debug, GST_LEVEL_NONE, __FILE__, "on_pad_linked", __LINE__, G_OBJECT(element),
                  "pad: %" GST_PTR_FORMAT " was linked in to pad: %" GST_PTR_FORMAT, peer_caps, caps);
    if (caps)
        gst_caps_unref(caps);
    if (peer_caps)
        gst_caps_unref(peer_caps);
}

// What one packet is to be reported for, worked out under the object lock and logged after it.
struct RtpReport {
    bool ssrc = false, timestamp = false, payload = false, sequence = false;
    guint32 old_ssrc = 0, old_timestamp = 0;
    guint64 old_buffer_time = 0;
    guint old_pt = 0, old_seq = 0;
};

// Tells by the pad's current caps whether it carries RDT. A pad without caps counts as not RDT, so
// its buffers go on to the RTP check. The size is tested first because empty caps have no
// structure 0 to look at.
static bool gst_rtpdebug_is_rdt(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return false;
    const bool rdt = gst_caps_get_size(caps) > 0 &&
                     gst_structure_has_name(gst_caps_get_structure(caps, 0), "application/x-rdt");
    gst_caps_unref(caps);
    return rdt;
}

// Calls gst_debug_log directly at GST_LEVEL_NONE, the lowest level, so the category's threshold
// does not hold these messages back. The function name is fixed text, and the line number is that
// of the place where the macro is used.
#define RTPDEBUG_LOG(self, ...)                                                                                       \
    gst_debug_log(gst_rtpdebug_debug, GST_LEVEL_NONE, __FILE__, "gst_rtpdebug_chain", __LINE__, G_OBJECT(self),      \
                  __VA_ARGS__)

// Runs for each buffer on the streaming thread of the pad it came in on. Whatever the header says,
// the buffer is pushed exactly once and the result of the push is returned, so downstream errors
// and end of stream reach the sender.
static GstFlowReturn gst_rtpdebug_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    GstRtpDebug* self = GST_RTPDEBUG(parent);

    // RDT, and anything too short or malformed to be RTP, passes through unread.
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtpdebug_is_rdt(pad) || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return gst_pad_push(self->srcpad, buffer);
    const guint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const guint32 timestamp = gst_rtp_buffer_get_timestamp(&rtp);
    const guint8 pt = gst_rtp_buffer_get_payload_type(&rtp);
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    // The header values are copied out and the mapping ended before the push, because the push
    // gives the buffer away and downstream may need to write to it.
    gst_rtp_buffer_unmap(&rtp);
    // A buffer without a PTS gives GST_CLOCK_TIME_NONE, which a report prints as
    // 18446744073709551615.
    const guint64 buffer_time = GST_BUFFER_PTS(buffer);

    RtpReport report;
    GST_OBJECT_LOCK(self);
    // The first packet is only remembered, as there is nothing to compare it with. Afterwards the
    // four checks are independent, so one packet can cause up to four messages.
    if (self->first_seen) {
        if (ssrc != self->last_ssrc) {
            report.ssrc = true;
            report.old_ssrc = self->last_ssrc;
        }
        // An equal timestamp is not reported, since the packets of one video frame normally share
        // theirs.
        if (timestamp < self->last_timestamp) {
            report.timestamp = true;
            report.old_timestamp = self->last_timestamp;
            report.old_buffer_time = self->last_buffer_time;
        }
        if (pt != self->last_pt) {
            report.payload = true;
            report.old_pt = self->last_pt;
        }
        // The cast keeps the subtraction in 16 bits, so the wrap counts as continuous: for
        // sequence 0 after 65535, 0 - 1 becomes 65535 and matches. A gap (102 after 100) and a
        // repeat (100 after 100) are both reported.
        if (self->last_seq != static_cast<guint16>(seq - 1)) {
            report.sequence = true;
            report.old_seq = self->last_seq;
        }
    }
    // Updated after every packet, reported or not, so each packet is measured against its direct
    // predecessor and a lasting change, such as a new SSRC, is logged once and not for every
    // packet that follows.
    self->last_ssrc = ssrc;
    self->last_timestamp = timestamp;
    self->last_buffer_time = buffer_time;
    self->last_pt = pt;
    self->last_seq = seq;
    self->first_seen = TRUE;
    GST_OBJECT_UNLOCK(self);

    if (report.ssrc)
        RTPDEBUG_LOG(self, "get different ssrc value 0x%08x(origin 0x%08x), sequence %u", ssrc, report.old_ssrc,
                     static_cast<guint>(seq));
    if (report.timestamp)
        RTPDEBUG_LOG(self,
                     "get timestamp %u (buffer time %" G_GUINT64_FORMAT ") prior to latest one %u (buffer time %"
                     G_GUINT64_FORMAT "), sequence %u",
                     timestamp, buffer_time, report.old_timestamp, report.old_buffer_time, static_cast<guint>(seq));
    if (report.payload)
        RTPDEBUG_LOG(self, "get payload type changed %u(old:%u), sequence %u", static_cast<guint>(pt), report.old_pt,
                     static_cast<guint>(seq));
    if (report.sequence)
        RTPDEBUG_LOG(self, "get sequence number not continuous %u(old:%u)", static_cast<guint>(seq), report.old_seq);

    return gst_pad_push(self->srcpad, buffer);
}

// The result decides whether the plug-in counts as registered. GST_RANK_NONE keeps automatic
// element selection from picking this element, so it has to be created by name.
static gboolean rtpdebug_plugin_init(GstPlugin* plugin) {
    gst_rtpdebug_init_category("rtpdebug Element");
    return gst_element_register(plugin, "rtpdebug", GST_RANK_NONE, GST_TYPE_RTPDEBUG);
}

namespace orvane {
namespace gstrtpdebug {

// Returns a new element with the usual floating reference, or null when registration or creation
// fails. GStreamer must already be initialised; the context parameter is not read, but asking for
// it makes the caller obtain one first. A null name lets GStreamer choose a unique one.
GstElement* CreateRtpDebugSrc(tavix_gstcontext::v1_0::CGstContext*, const char* name) {
    static std::mutex mutex;
    static bool registered = false;
    bool ready;
    {
        // Registration is done under the mutex, so two threads creating their first element cannot
        // both register. A failed attempt leaves the flag false, and the next call tries again.
        std::lock_guard<std::mutex> lock(mutex);
        if (!registered) {
            guint major = 0, minor = 0, micro = 0, nano = 0;
            // GStreamer refuses a plug-in whose declared version does not fit the running library,
            // so the running version itself is declared.
            gst_version(&major, &minor, &micro, &nano);
            registered = gst_plugin_register_static(
                static_cast<gint>(major), static_cast<gint>(minor), "rtpdebug",
                "Element debug rtp header(SSRC,Timestamp,PayloadType,SequenceNumber)", rtpdebug_plugin_init, "0.1",
                "Proprietary", "StreamHandler", "NVR", "https://velmora.invalid/");
        }
        ready = registered;
    }
    return ready ? gst_element_factory_make("rtpdebug", name) : nullptr;
}

} // namespace gstrtpdebug
} // namespace orvane
