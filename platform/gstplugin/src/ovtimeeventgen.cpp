// ov_timeeventgen: stands where the host stamps the reception time of a stream. Buffers and
// events pass unchanged; "event_subtype" names the kind of time event and is kept.
#include "ovtimeeventgen.h"
#include "ovpassthrough.h"

GST_DEBUG_CATEGORY_STATIC(ov_time_event_gen_debug);
#define GST_CAT_DEFAULT ov_time_event_gen_debug

// The parent instance must stay the first member, since GObject casts between the two. The string
// is owned by the element and guarded by the object lock.
struct _OvTimeEventGen {
    GstBaseTransform parent;
    gchar* event_subtype;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_EVENT_SUBTYPE };

#define DEFAULT_EVENT_SUBTYPE ""

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

G_DEFINE_TYPE(OvTimeEventGen, ov_time_event_gen, GST_TYPE_BASE_TRANSFORM)
GST_ELEMENT_REGISTER_DEFINE(ov_timeeventgen, "ov_timeeventgen", GST_RANK_NONE, OV_TYPE_TIME_EVENT_GEN)

static void ov_time_event_gen_set_property(GObject* object, guint prop_id, const GValue* value,
                                           GParamSpec* pspec) {
    OvTimeEventGen* self = OV_TIME_EVENT_GEN(object);

    switch (prop_id) {
    case PROP_EVENT_SUBTYPE:
        // The application may set the property while another thread reads it; the lock keeps a
        // reader from seeing the string between the free and the new assignment.
        GST_OBJECT_LOCK(self);
        g_free(self->event_subtype);
        // Stores a copy, so the caller's value may go away. A value holding NULL leaves the field
        // NULL, which g_free and the getter both accept.
        self->event_subtype = g_value_dup_string(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void ov_time_event_gen_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    OvTimeEventGen* self = OV_TIME_EVENT_GEN(object);

    switch (prop_id) {
    case PROP_EVENT_SUBTYPE:
        GST_OBJECT_LOCK(self);
        // Copies the string into value, which is why the lock is held until the call returns.
        g_value_set_string(value, self->event_subtype);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void ov_time_event_gen_finalize(GObject* object) {
    OvTimeEventGen* self = OV_TIME_EVENT_GEN(object);

    g_free(self->event_subtype);

    // The parent's finalize comes last because it releases the instance itself; self must not be
    // used afterwards.
    G_OBJECT_CLASS(ov_time_event_gen_parent_class)->finalize(object);
}

static void ov_time_event_gen_class_init(OvTimeEventGenClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(ov_time_event_gen_debug, "ov_timeeventgen", 0, "time event generator");

    gobject_class->set_property = ov_time_event_gen_set_property;
    gobject_class->get_property = ov_time_event_gen_get_property;
    gobject_class->finalize = ov_time_event_gen_finalize;

    // GLib keeps the name as "event-subtype" and finds it under either spelling.
    g_object_class_install_property(
        gobject_class, PROP_EVENT_SUBTYPE,
        g_param_spec_string("event_subtype", "Event subtype", "Kind of time event to generate", DEFAULT_EVENT_SUBTYPE,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_NICK | G_PARAM_STATIC_BLURB)));

    gst_element_class_set_static_metadata(element_class, "Time event generator", "Filter",
                                          "Passes a stream on where the host stamps its time events", "orvane");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    // Giving only the in-place callback, and no transform, makes the base class work on the input
    // buffer instead of allocating an output buffer.
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(ov_passthrough_transform_ip);
    // No caps conversion is installed, so input and output caps agree and negotiation keeps the
    // element in passthrough.
    trans_class->passthrough_on_same_caps = TRUE;
}

static void ov_time_event_gen_init(OvTimeEventGen* self) {
    // A heap copy even of the default, because the setter and finalize free whatever the field
    // holds; a literal must not reach g_free.
    self->event_subtype = g_strdup(DEFAULT_EVENT_SUBTYPE);
    // Turns passthrough on from the start, before any caps have been negotiated.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}
