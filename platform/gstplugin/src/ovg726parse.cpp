// ov_g726parse: passes G.726 audio on. Caps that do not say their bit rate get
// "default-bitrate" (bits per second) as "bitrate", when that is set.
#include "ovg726parse.h"
#include "ovpassthrough.h"

GST_DEBUG_CATEGORY_STATIC(ov_g726_parse_debug);
#define GST_CAT_DEFAULT ov_g726_parse_debug

struct _OvG726Parse {
    GstBaseTransform parent;
    // Guarded by the object lock, because set_property and transform_caps can run in different
    // threads. At 0 the bit rate in the caps is left alone in both directions.
    gint default_bitrate;
};

enum { PROP_0, PROP_DEFAULT_BITRATE };

#define DEFAULT_DEFAULT_BITRATE 0

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

G_DEFINE_TYPE(OvG726Parse, ov_g726_parse, GST_TYPE_BASE_TRANSFORM)
GST_ELEMENT_REGISTER_DEFINE(ov_g726parse, "ov_g726parse", GST_RANK_NONE, OV_TYPE_G726_PARSE)

static void ov_g726_parse_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec) {
    OvG726Parse* self = OV_G726_PARSE(object);

    switch (prop_id) {
    case PROP_DEFAULT_BITRATE:
        GST_OBJECT_LOCK(self);
        self->default_bitrate = g_value_get_int(value);
        GST_OBJECT_UNLOCK(self);
        // A running stream has its caps negotiated again before the next buffer, so the new rate
        // reaches downstream without new caps from upstream.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void ov_g726_parse_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    OvG726Parse* self = OV_G726_PARSE(object);

    switch (prop_id) {
    case PROP_DEFAULT_BITRATE:
        GST_OBJECT_LOCK(self);
        g_value_set_int(value, self->default_bitrate);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

// With a default of 32000, sink caps "audio/x-adpcm, rate=8000" gain bitrate=32000, while caps
// with bitrate=24000 keep 24000. In the other direction bitrate=32000 asked for downstream is
// dropped, so that a source naming no bit rate can still match.
static GstCaps* ov_g726_parse_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                             GstCaps* filter) {
    OvG726Parse* self = OV_G726_PARSE(trans);

    GST_OBJECT_LOCK(self);
    // Read once, so that the structures all get the same rate even if the property changes
    // meanwhile, and the lock is not held during the caps work.
    const gint bitrate = self->default_bitrate;
    GST_OBJECT_UNLOCK(self);

    // The caller keeps its caps, and they may be shared, so the edits are made on a copy that this
    // function owns.
    GstCaps* result = gst_caps_copy(caps);
    if (bitrate > 0) {
        for (guint i = 0; i < gst_caps_get_size(result); ++i) {
            GstStructure* structure = gst_caps_get_structure(result, i);
            // Downstream: fill a missing bit rate. Upstream: any bit rate, or none, will do.
            if (direction == GST_PAD_SINK) {
                // The type of the field does not matter: a bitrate given as a range or list also
                // counts as present and is kept.
                if (!gst_structure_has_field(structure, "bitrate"))
                    gst_structure_set(structure, "bitrate", G_TYPE_INT, bitrate, nullptr);
            } else {
                gst_structure_remove_field(structure, "bitrate");
            }
        }
    }
    result = ov_passthrough_apply_filter(result, filter);
    GST_DEBUG_OBJECT(self, "%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, caps, result);
    return result;
}

static void ov_g726_parse_class_init(OvG726ParseClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(ov_g726_parse_debug, "ov_g726parse", 0, "G.726 parser");

    gobject_class->set_property = ov_g726_parse_set_property;
    gobject_class->get_property = ov_g726_parse_get_property;

    // The minimum of 0 lets GObject reject negative rates before set_property sees them, so 0 is
    // the one value that the test for bitrate > 0 turns away.
    g_object_class_install_property(
        gobject_class, PROP_DEFAULT_BITRATE,
        g_param_spec_int("default-bitrate", "Default bit rate",
                         "Bit rate in bits per second for a stream whose caps give none (0: leave the caps)", 0,
                         G_MAXINT, DEFAULT_DEFAULT_BITRATE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element_class, "G.726 parser", "Codec/Parser/Audio",
                                          "Passes G.726 audio on with its bit rate in the caps", "orvane");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    trans_class->transform_caps = GST_DEBUG_FUNCPTR(ov_g726_parse_transform_caps);
    trans_class->transform_size = GST_DEBUG_FUNCPTR(ov_passthrough_transform_size);
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(ov_passthrough_transform_ip);
    // Passthrough applies only while both pads have equal caps; a filled-in bitrate makes them
    // differ, and the buffers then take the in-place path through transform_ip.
    trans_class->passthrough_on_same_caps = TRUE;
}

static void ov_g726_parse_init(OvG726Parse* self) { self->default_bitrate = DEFAULT_DEFAULT_BITRATE; }
