/*
 * Creates the media elements in one of two ways. Those that need added properties or the
 * "sdp-media" signal go through MakeDerivedElement with a constant description from this file; the
 * others come unchanged from the stock GStreamer factory. Either way a missing stock element gives
 * null, and the descriptions stay alive for the whole process because the registered types keep
 * pointing to them.
 */
#include "ovgst/Elements.h"

#include "DerivedElement.h"

namespace orvane {
namespace gst {

namespace {

// Settings the 1.x elements lack. They are kept and read back; the 1.x elements mark delta
// units and choose their output alignment by themselves.
const AddedProperty kH264DepayProperties[] = {
    {"set-delta-unit", "Set delta unit", "Mark frames that are not key frames as delta units", G_TYPE_BOOLEAN, 0, 1,
     0},
};
// The order fixes the property ids: "passthru-delta-unit" is 1 and "access-unit" is 2.
const AddedProperty kH264ParseProperties[] = {
    {"passthru-delta-unit", "Pass delta unit", "Keep the delta-unit marks of the input", G_TYPE_BOOLEAN, 0, 1, 0},
    {"access-unit", "Access unit", "Output whole access units rather than NAL units", G_TYPE_BOOLEAN, 0, 1, 0},
};
// The only int property here; its range starts at 0, so GObject does not let a negative value
// through.
const AddedProperty kMpeg4ParseProperties[] = {
    {"default-profile", "Default profile", "Profile assumed when the stream names none", G_TYPE_INT, 0, G_MAXINT, 0},
    {"send-user-data-event", "Send user data event", "Send user data of the stream downstream as events",
     G_TYPE_BOOLEAN, 0, 1, 0},
};

// Adds no properties, hence the null array with count 0; the subclass exists just for the
// "sdp-media" bridge.
const DerivedElementDesc kRtspSource = {"rtspsrc", "OvGstRtspSrc", nullptr, 0, true};
// The count is taken from the array itself, so adding an entry there is enough.
const DerivedElementDesc kH264Depay = {"rtph264depay", "OvGstRtpH264Depay", kH264DepayProperties,
                                       G_N_ELEMENTS(kH264DepayProperties), false};
const DerivedElementDesc kH264Parse = {"h264parse", "OvGstH264Parse", kH264ParseProperties,
                                       G_N_ELEMENTS(kH264ParseProperties), false};
const DerivedElementDesc kMpeg4Parse = {"mpeg4videoparse", "OvGstMpeg4VideoParse", kMpeg4ParseProperties,
                                        G_N_ELEMENTS(kMpeg4ParseProperties), false};

} // namespace

GstElement* CreateRtspSource(const char* name) { return MakeDerivedElement(kRtspSource, name); }

GstElement* CreateHttpSource(const char* name) { return gst_element_factory_make("souphttpsrc", name); }

GstElement* CreateH264Parse(const char* name) { return MakeDerivedElement(kH264Parse, name); }

GstElement* CreateMpeg4VideoParse(const char* name) { return MakeDerivedElement(kMpeg4Parse, name); }

GstElement* CreateRtpH264Depay(const char* name) { return MakeDerivedElement(kH264Depay, name); }

GstElement* CreateRtpJpegDepay(const char* name) { return gst_element_factory_make("rtpjpegdepay", name); }

GstElement* CreateRtpMp4gDepay(const char* name) { return gst_element_factory_make("rtpmp4gdepay", name); }

GstElement* CreateRtpMp4vDepay(const char* name) { return gst_element_factory_make("rtpmp4vdepay", name); }

// A null dir gives false without touching the registry.
bool AddPluginDirectory(const char* dir) { return dir && gst_registry_scan_path(gst_registry_get(), dir); }

} // namespace gst
} // namespace orvane
