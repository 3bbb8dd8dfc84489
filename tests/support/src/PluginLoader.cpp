/*
 * Keeps a shared library open for the life of the loader object and looks up symbols in it,
 * keeping failures as text in m_error.
 */
#include "support/PluginLoader.h"

#include <dlfcn.h>

namespace orvane {
namespace fakehost {

std::string PluginLoader::DefaultPath() {
#ifdef TEST_PLUGIN_PATH
    return TEST_PLUGIN_PATH;
#else
    return TEST_BUILD_DIR "/lib/libvelmora-tavix.so";
#endif
}

PluginLoader::PluginLoader(const std::string& path) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* e = dlerror();
        m_error = e ? e : "dlopen failed";
    }
}

PluginLoader::~PluginLoader() {
    if (m_handle)
        dlclose(m_handle);
}

void* PluginLoader::symbol(const char* name) {
    if (!m_handle)
        return nullptr;
    // Clears any older error, so the dlerror call below speaks of this lookup.
    dlerror();
    void* s = dlsym(m_handle, name);
    if (!s) {
        const char* e = dlerror();
        m_error = e ? e : std::string("no symbol ") + name;
    }
    return s;
}

const char* PluginLoader::text(const char* name) {
    void* s = symbol(name);
    // The symbol is the address of a pointer variable, hence the extra dereference.
    return s ? *static_cast<const char* const*>(s) : nullptr;
}

} // namespace fakehost
} // namespace orvane
