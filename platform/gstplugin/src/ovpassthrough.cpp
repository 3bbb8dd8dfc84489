/*
 * Implements the size, in-place and caps callbacks for base transforms that leave buffers
 * unchanged.
 */
#include "ovpassthrough.h"

gboolean ov_passthrough_transform_size(GstBaseTransform*, GstPadDirection, GstCaps*, gsize size, GstCaps*,
                                       gsize* othersize) {
    *othersize = size;
    return TRUE;
}

GstFlowReturn ov_passthrough_transform_ip(GstBaseTransform*, GstBuffer*) { return GST_FLOW_OK; }

GstCaps* ov_passthrough_apply_filter(GstCaps* result, GstCaps* filter) {
    if (!filter)
        return result;
    // With the filter first, its order of preference decides the order of the result.
    GstCaps* intersection = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    return intersection;
}
