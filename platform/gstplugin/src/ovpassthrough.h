#pragma once

// Pieces shared by the plug-in's transform elements, all of which hand buffers on unchanged.
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

// The size of a buffer is the same on both sides.
gboolean ov_passthrough_transform_size(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, gsize size,
                                       GstCaps* othercaps, gsize* othersize);

// Needed so that the base class works in place; the buffer itself is not touched.
GstFlowReturn ov_passthrough_transform_ip(GstBaseTransform* trans, GstBuffer* buffer);

// Narrows caps an element computed to the filter a transform_caps call brings, if any; takes
// ownership of result and returns the caps to hand back.
GstCaps* ov_passthrough_apply_filter(GstCaps* result, GstCaps* filter);

G_END_DECLS
