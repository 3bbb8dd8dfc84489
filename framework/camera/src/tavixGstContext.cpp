#include "camera/tavixGstContext.h"

#include <gst/gst.h>

namespace orvane {
namespace tavix_gstcontext {
namespace v1_0 {

// Both are constant-initialised, so Get() works even before this unit's dynamic initialisation.
std::unique_ptr<CGstContext> CGstContext::mp_Global;
std::mutex CGstContext::GstContextMutex;

CGstContext::CGstContext() : m_initialisedHere(!gst_is_initialized()) {
    int argc = 0;
    char** argv = nullptr;
    gst_init(&argc, &argv);
}

CGstContext::~CGstContext() = default;

CGstContext& CGstContext::Get() {
    std::lock_guard<std::mutex> lock(GstContextMutex);
    if (!mp_Global)
        mp_Global.reset(new CGstContext);
    return *mp_Global;
}

namespace {

// The library's load makes the instance; its destruction at exit leaves GStreamer up.
const bool g_loaded = (CGstContext::Get(), true);

} // namespace

} // namespace v1_0
} // namespace tavix_gstcontext
} // namespace orvane
