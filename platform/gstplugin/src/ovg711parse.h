/*
 * Declares the final GObject type of the G.711 element and its registration function.
 */
#pragma once

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define OV_TYPE_G711_PARSE (ov_g711_parse_get_type())
G_DECLARE_FINAL_TYPE(OvG711Parse, ov_g711_parse, OV, G711_PARSE, GstBaseTransform)

GST_ELEMENT_REGISTER_DECLARE(ov_g711parse);

G_END_DECLS
