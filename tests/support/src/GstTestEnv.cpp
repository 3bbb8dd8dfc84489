/*
 * Prepares GStreamer for tests so that the plugins from the build are found, and looks up elements
 * inside bins. Init() may be called from several places and threads, since its work is done once
 * per process.
 */
#include "support/GstTestEnv.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace orvane {
namespace fakehost {

std::string GstTestEnv::PluginDir() { return TEST_GST_PLUGIN_DIR; }

void GstTestEnv::Init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Both variables must be set before gst_init(), which reads them. The final 0 keeps a
        // value that the environment already has.
        setenv("GST_PLUGIN_PATH", TEST_GST_PLUGIN_DIR, 0);
        setenv("GST_REGISTRY", TEST_BUILD_DIR "/gst-registry.bin", 0);
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // GStreamer may have been initialised before main() without our variables.
        GstElementFactory* probe = gst_element_factory_find("ov_timeeventgen");
        if (probe)
            gst_object_unref(probe);
        else if (access(TEST_GST_PLUGIN_DIR, R_OK) == 0)
            gst_registry_scan_path(gst_registry_get(), TEST_GST_PLUGIN_DIR);
    });
}

} // namespace fakehost
} // namespace orvane

namespace orvane {
namespace fakehost {

// Gives an empty pointer for a null argument, an object that isn't a bin or an unknown name. The
// lookup also searches nested bins and returns a new reference, which goes to the GstPtr.
GstPtr<GstElement> FindElement(gpointer bin, const char* name) {
    if (!bin || !name || !GST_IS_BIN(bin))
        return GstPtr<GstElement>();
    return GstPtr<GstElement>(gst_bin_get_by_name(GST_BIN(bin), name));
}

} // namespace fakehost
} // namespace orvane
