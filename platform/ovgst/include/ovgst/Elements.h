// Constructors of the media elements the handler builds its pipelines from. Each takes an
// element name (none: GStreamer picks one) and returns a new element with a floating
// reference, or none when the underlying GStreamer element is not installed.
#pragma once

#include <gst/gst.h>

namespace orvane {
namespace gst {

// RTSP client source. Besides GStreamer's own signals it emits
//   gboolean sdp-media(GstElement* source, const gchar* media, gpointer user_data)
// for each stream of the session description ("video", "audio", ...; "" when the description
// names none); a stream is set up only when the handlers answer TRUE. Without a handler every
// stream is set up.
GstElement* CreateRtspSource(const char* name);
GstElement* CreateHttpSource(const char* name);

// Adds the boolean properties "passthru-delta-unit" and "access-unit" (both FALSE).
GstElement* CreateH264Parse(const char* name);
// Adds "default-profile" (int, 0) and "send-user-data-event" (boolean, FALSE).
GstElement* CreateMpeg4VideoParse(const char* name);
// Adds the boolean property "set-delta-unit" (FALSE).
GstElement* CreateRtpH264Depay(const char* name);
GstElement* CreateRtpJpegDepay(const char* name);
GstElement* CreateRtpMp4gDepay(const char* name);
GstElement* CreateRtpMp4vDepay(const char* name);

// Registers the GStreamer plug-ins found in dir with the running GStreamer, for programs
// started without GST_PLUGIN_PATH pointing there. True when the registry changed.
bool AddPluginDirectory(const char* dir);

} // namespace gst
} // namespace orvane
