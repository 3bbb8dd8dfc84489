// Stock GStreamer 1.x elements extended at run time with what the handler expects of them:
// properties that the 1.x elements lack, and the RTSP source's "sdp-media" signal.
#pragma once

#include <gst/gst.h>

namespace orvane {
namespace gst {

// A boolean or int property; booleans use 0 and 1 for min, max and default.
struct AddedProperty {
    const char* name;
    const char* nick;
    const char* blurb;
    GType type;
    gint min, max, def;
};

struct DerivedElementDesc {
    const char* factory;  // the stock element
    const char* typeName; // the run-time subclass
    const AddedProperty* properties;
    guint propertyCount;
    bool sdpMedia; // bridges "select-stream" to "sdp-media"
};

// A new element of the subclass (registered on first use), floating; none when the stock
// element is not installed.
GstElement* MakeDerivedElement(const DerivedElementDesc& desc, const char* name);

} // namespace gst
} // namespace orvane
