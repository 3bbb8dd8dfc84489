// Opens a built plug-in as the host does (dlopen) and reads its entry point and exports.
//   PluginLoader plugin;                      // the plug-in of this build
//   ASSERT_TRUE(plugin.loaded()) << plugin.error();
//   IDeviceHandler* handler = plugin.createDeviceHandler()(ctx, 1, 0);
//   EXPECT_STREQ(plugin.text("Handler_Version"), "1.0.0/0");
#pragma once

#include <dhinterface/Host.h>
#include <dhinterface/Interfaces.h>

#include <string>

namespace orvane {
namespace fakehost {

class PluginLoader {
public:
    typedef device_handler::v1_0::IDeviceHandler* (*CreateDeviceHandlerFn)(device_handler::v1_0::IHandlerContext*,
                                                                           int major, int minor);
    typedef const char* (*GetLibVersionFn)();

    // The plug-in of this build (libvelmora-tavix).
    static std::string DefaultPath();

    explicit PluginLoader(const std::string& path = DefaultPath());
    // Closes the library: every object it made must be gone by then.
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    // dlopen's or the last dlsym's message.
    const std::string& error() const { return m_error; }

    void* symbol(const char* name);
    CreateDeviceHandlerFn createDeviceHandler() { return reinterpret_cast<CreateDeviceHandlerFn>(symbol("CreateDeviceHandler")); }
    GetLibVersionFn getLibVersion() { return reinterpret_cast<GetLibVersionFn>(symbol("getLibVersion")); }
    // A text export (a `const char*` variable: "Library_Version", "Handler_Version",
    // "Handler_Interface_Versions", "Handler_Build_Date", "Handler_Build_Id"), or null.
    const char* text(const char* name);

private:
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace fakehost
} // namespace orvane
