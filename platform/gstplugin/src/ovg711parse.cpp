// ov_g711parse: G.711 frames need no parsing once depayloaded or demultiplexed with caps, so
// the stream passes unchanged.
#include "ovg711parse.h"
#include "ovpassthrough.h"

GST_DEBUG_CATEGORY_STATIC(ov_g711_parse_debug);
#define GST_CAT_DEFAULT ov_g711_parse_debug

// No state of its own: only the base class part is needed.
struct _OvG711Parse {
    GstBaseTransform parent;
};

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

G_DEFINE_TYPE(OvG711Parse, ov_g711_parse, GST_TYPE_BASE_TRANSFORM)
GST_ELEMENT_REGISTER_DEFINE(ov_g711parse, "ov_g711parse", GST_RANK_NONE, OV_TYPE_G711_PARSE)

static void ov_g711_parse_class_init(OvG711ParseClass* klass) {
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(ov_g711_parse_debug, "ov_g711parse", 0, "G.711 parser");

    gst_element_class_set_static_metadata(element_class, "G.711 parser", "Codec/Parser/Audio",
                                          "Passes G.711 audio on", "orvane");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    // No transform_caps is set, so the base class offers the same caps on both pads. It still
    // calls transform_ip in passthrough mode by default, with buffers that may be shared, so that
    // function must not write to them.
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(ov_passthrough_transform_ip);
    trans_class->passthrough_on_same_caps = TRUE;
}

// Passthrough holds from creation; once caps are set, the equal caps on both pads keep it on
// through passthrough_on_same_caps.
static void ov_g711_parse_init(OvG711Parse* self) { gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE); }
