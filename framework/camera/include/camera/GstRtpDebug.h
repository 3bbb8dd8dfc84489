// "rtpdebug": a pass-through element that reports, in the GStreamer debug log, every change of
// SSRC or payload type, every RTP timestamp going back and every gap in the sequence numbers of
// the RTP packets it is given on any number of request sink pads ("sink_%d").
#pragma once

#include "camera/tavixGstContext.h"

#include <gst/gst.h>

extern "C" {
// The element's type ("GstRtpDebug"), registered once.
GType gst_rtpdebug_get_type(void);
}

namespace orvane {
namespace gstrtpdebug {

// Registers the element with the running GStreamer when it is not yet (a failed registration is
// tried again at the next call) and makes one with the given name; none when it cannot be
// registered. The context only shows that GStreamer is up: take it from CGstContext::Get().
GstElement* CreateRtpDebugSrc(tavix_gstcontext::v1_0::CGstContext* context, const char* name);

} // namespace gstrtpdebug
} // namespace orvane
