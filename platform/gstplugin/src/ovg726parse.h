/*
 * Declares the final base-transform type and registration function through which the plug-in
 * offers ov_g726parse.
 */
#pragma once

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define OV_TYPE_G726_PARSE (ov_g726_parse_get_type())
G_DECLARE_FINAL_TYPE(OvG726Parse, ov_g726_parse, OV, G726_PARSE, GstBaseTransform)

GST_ELEMENT_REGISTER_DECLARE(ov_g726parse);

G_END_DECLS
