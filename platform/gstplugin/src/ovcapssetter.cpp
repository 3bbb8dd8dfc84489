// ov_capssetter: adds the fields of "defaults" to the stream's caps where the stream does not
// carry them already. The structure names of "defaults" are not looked at, so a caller may
// name it anything ("ANY"). Buffers pass unchanged.
#include "ovcapssetter.h"
#include "ovpassthrough.h"

GST_DEBUG_CATEGORY_STATIC(ov_caps_setter_debug);
#define GST_CAT_DEFAULT ov_caps_setter_debug

struct _OvCapsSetter {
    GstBaseTransform parent;
    // Guarded by the object lock, since the property can be set while the stream negotiates caps.
    // It is not null between init and finalize.
    GstCaps* defaults;
};

enum { PROP_0, PROP_DEFAULTS };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

G_DEFINE_TYPE(OvCapsSetter, ov_caps_setter, GST_TYPE_BASE_TRANSFORM)
GST_ELEMENT_REGISTER_DEFINE(ov_capssetter, "ov_capssetter", GST_RANK_NONE, OV_TYPE_CAPS_SETTER)

static void ov_caps_setter_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec) {
    OvCapsSetter* self = OV_CAPS_SETTER(object);

    switch (prop_id) {
    case PROP_DEFAULTS: {
        // The caps in the value are only borrowed, so they are copied. Null becomes empty caps,
        // which add no field and keep self->defaults fit for gst_caps_ref().
        const GstCaps* caps = gst_value_get_caps(value);
        GstCaps* defaults = caps ? gst_caps_copy(caps) : gst_caps_new_empty();
        GST_OBJECT_LOCK(self);
        // Releases the previous caps and takes over the copy, so the copy is not unreferenced
        // here.
        gst_caps_take(&self->defaults, defaults);
        GST_OBJECT_UNLOCK(self);
        GST_DEBUG_OBJECT(self, "defaults %" GST_PTR_FORMAT, defaults);
        // Asks for the caps to be negotiated again at the next buffer; without it a new value
        // would show only when upstream sends other caps.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void ov_caps_setter_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    OvCapsSetter* self = OV_CAPS_SETTER(object);

    switch (prop_id) {
    case PROP_DEFAULTS:
        GST_OBJECT_LOCK(self);
        gst_value_set_caps(value, self->defaults);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void ov_caps_setter_finalize(GObject* object) {
    OvCapsSetter* self = OV_CAPS_SETTER(object);

    gst_caps_replace(&self->defaults, nullptr);

    G_OBJECT_CLASS(ov_caps_setter_parent_class)->finalize(object);
}

// For caps arriving at the sink pad it gives the caps offered downstream: with defaults "ANY,
// rate=16000, channels=1", a stream of "audio/x-mulaw, rate=8000" becomes "audio/x-mulaw,
// rate=8000, channels=1". The base class also calls it the other way, to learn what upstream may
// send.
static GstCaps* ov_caps_setter_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                              GstCaps* filter) {
    OvCapsSetter* self = OV_CAPS_SETTER(trans);

    // Upstream may send anything: the fields added here never conflict with its own.
    if (direction != GST_PAD_SINK)
        return filter ? gst_caps_ref(filter) : gst_caps_new_any();

    // The reference keeps these caps alive after unlocking; set_property swaps the pointer and
    // does not alter the old caps, so the loops can run without the lock.
    GST_OBJECT_LOCK(self);
    GstCaps* defaults = gst_caps_ref(self->defaults);
    GST_OBJECT_UNLOCK(self);

    // The given caps belong to the caller and may be shared, so the fields go into a copy. ANY and
    // empty caps have no structures and pass the loop unaltered.
    GstCaps* result = gst_caps_copy(caps);
    for (guint i = 0; i < gst_caps_get_size(result); ++i) {
        GstStructure* structure = gst_caps_get_structure(result, i);
        for (guint d = 0; d < gst_caps_get_size(defaults); ++d) {
            const GstStructure* merge = gst_caps_get_structure(defaults, d);
            for (gint f = 0; f < gst_structure_n_fields(merge); ++f) {
                const gchar* field = gst_structure_nth_field_name(merge, f);
                // Tested against the result as it grows, so when two structures of the defaults
                // hold the same field, the first one wins.
                if (!gst_structure_has_field(structure, field))
                    gst_structure_set_value(structure, field, gst_structure_get_value(merge, field));
            }
        }
    }
    gst_caps_unref(defaults);

    result = ov_passthrough_apply_filter(result, filter);
    GST_DEBUG_OBJECT(self, "%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, caps, result);
    return result;
}

static void ov_caps_setter_class_init(OvCapsSetterClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(ov_caps_setter_debug, "ov_capssetter", 0, "caps setter");

    gobject_class->set_property = ov_caps_setter_set_property;
    gobject_class->get_property = ov_caps_setter_get_property;
    gobject_class->finalize = ov_caps_setter_finalize;

    g_object_class_install_property(gobject_class, PROP_DEFAULTS,
                                    g_param_spec_boxed("defaults", "Defaults",
                                                       "Fields added to the caps of the stream where it lacks them",
                                                       GST_TYPE_CAPS,
                                                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element_class, "Caps setter", "Generic",
                                          "Adds default fields to the caps of a stream", "orvane");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    trans_class->transform_caps = GST_DEBUG_FUNCPTR(ov_caps_setter_transform_caps);
    trans_class->transform_size = GST_DEBUG_FUNCPTR(ov_passthrough_transform_size);
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(ov_passthrough_transform_ip);
    // Equal input and output caps switch the element to passthrough. When a field was added the
    // caps differ, and buffers go through the in-place path instead.
    trans_class->passthrough_on_same_caps = TRUE;
}

// Runs before any property is set, so transform_caps finds valid caps even if "defaults" is never
// given.
static void ov_caps_setter_init(OvCapsSetter* self) { self->defaults = gst_caps_new_empty(); }
