/*
 * Declares the final bin type and registration function of ov_jpegparse.
 */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define OV_TYPE_JPEG_PARSE (ov_jpeg_parse_get_type())
G_DECLARE_FINAL_TYPE(OvJpegParse, ov_jpeg_parse, OV, JPEG_PARSE, GstBin)

GST_ELEMENT_REGISTER_DECLARE(ov_jpegparse);

G_END_DECLS
