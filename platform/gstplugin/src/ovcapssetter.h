/*
 * Declares the final GObject type of the caps setter and its registration function.
 */
#pragma once

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define OV_TYPE_CAPS_SETTER (ov_caps_setter_get_type())
G_DECLARE_FINAL_TYPE(OvCapsSetter, ov_caps_setter, OV, CAPS_SETTER, GstBaseTransform)

GST_ELEMENT_REGISTER_DECLARE(ov_capssetter);

G_END_DECLS
