// GStreamer for the tests: the stand-in host elements of this build and a registry file of the
// build tree, then gst_init once; plus lookup of an element by name inside a bin.
//   GstTestEnv::Init();   // in SetUpTestSuite or main(); harmless when GStreamer is already up
//   GstPtr<GstElement> caps = FindElement(controller->getPipeline(), "capssetter");
//   g_object_get(caps.get(), "defaults", &defaults, nullptr);
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

namespace orvane {
namespace fakehost {

class GstTestEnv {
public:
    // Sets GST_PLUGIN_PATH and GST_REGISTRY where not set yet, initialises GStreamer once, and
    // makes sure the stand-in elements are known even when GStreamer was initialised earlier.
    static void Init();
    static std::string PluginDir();
};

struct GstObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            gst_object_unref(object);
    }
};
// One owned reference to a GstObject.
template <class T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;

// The element of that name anywhere inside the bin (child bins such as "srcbin" included), or
// none; a pipeline is a bin.
GstPtr<GstElement> FindElement(gpointer bin, const char* name);

} // namespace fakehost
} // namespace orvane
