// ov_jpegparse: a bin over GStreamer's JPEG parser with its pads "sink" and "src"; where that
// parser is not installed the stream passes through an identity element instead.
#include "ovjpegparse.h"

GST_DEBUG_CATEGORY_STATIC(ov_jpeg_parse_debug);
#define GST_CAT_DEFAULT ov_jpeg_parse_debug

// Holds no state of its own: the inner parser belongs to the bin, and the ghost pads lead straight
// to it.
struct _OvJpegParse {
    GstBin parent;
};

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

G_DEFINE_TYPE(OvJpegParse, ov_jpeg_parse, GST_TYPE_BIN)
GST_ELEMENT_REGISTER_DEFINE(ov_jpegparse, "ov_jpegparse", GST_RANK_NONE, OV_TYPE_JPEG_PARSE)

static void ov_jpeg_parse_class_init(OvJpegParseClass* klass) {
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

    // Class setup runs before the first instance is initialised, so the category is ready for the
    // warning in ov_jpeg_parse_init.
    GST_DEBUG_CATEGORY_INIT(ov_jpeg_parse_debug, "ov_jpegparse", 0, "JPEG parser");

    gst_element_class_set_static_metadata(element_class, "JPEG parser", "Codec/Parser/Image",
                                          "Parses JPEG pictures into whole frames", "orvane");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
}

// Exposes one pad of inner on the bin. The template's name serves twice, to find the pad on inner
// and to name the ghost, so inner must have static pads called exactly "sink" and "src".
static void ov_jpeg_parse_add_ghost_pad(OvJpegParse* self, GstElement* inner, GstStaticPadTemplate* templ) {
    GstPad* target = gst_element_get_static_pad(inner, templ->name_template);
    GstPadTemplate* pad_template = gst_static_pad_template_get(templ);
    GstPad* ghost = gst_ghost_pad_new_from_template(templ->name_template, target, pad_template);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
    // Both lookups returned references of their own; the ghost pad keeps what it needs, so these
    // are dropped here.
    gst_object_unref(pad_template);
    gst_object_unref(target);
}

static void ov_jpeg_parse_init(OvJpegParse* self) {
    GstElement* inner = gst_element_factory_make("jpegparse", "jpegparse");
    if (!inner) {
        GST_WARNING_OBJECT(self, "jpegparse is not installed, passing JPEG through");
        inner = gst_element_factory_make("identity", "jpegparse");
    }
    // The bin takes over the floating reference and owns inner from here on; the ghost pads are
    // added afterwards.
    gst_bin_add(GST_BIN(self), inner);
    ov_jpeg_parse_add_ghost_pad(self, inner, &sink_template);
    ov_jpeg_parse_add_ghost_pad(self, inner, &src_template);
}
