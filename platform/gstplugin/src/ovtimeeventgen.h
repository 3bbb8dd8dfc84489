/*
 * Declares the final base-transform type and registration function that plugin_init uses for
 * ov_timeeventgen.
 */
#pragma once

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define OV_TYPE_TIME_EVENT_GEN (ov_time_event_gen_get_type())
G_DECLARE_FINAL_TYPE(OvTimeEventGen, ov_time_event_gen, OV, TIME_EVENT_GEN, GstBaseTransform)

GST_ELEMENT_REGISTER_DECLARE(ov_timeeventgen);

G_END_DECLS
