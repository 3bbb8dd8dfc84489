// GStreamer for the tests: the stand-in host elements of this build and a registry file of the
// build tree, then gst_init once.
//   GstTestEnv::Init();   // in SetUpTestSuite or main(); harmless when GStreamer is already up
#pragma once

#include <gst/gst.h>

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

} // namespace fakehost
} // namespace orvane
