// The host's entry point, found by name.
#include "handler/objectFactory.h"

#include <cstdio>
#include <exception>

using namespace orvane::device_handler::v1_0;

extern "C" __attribute__((visibility("default"))) IDeviceHandler* CreateDeviceHandler(IHandlerContext* context,
                                                                                     int major, int minor) {
    std::fputs("CreateDeviceHandler:: started ...\n", stderr);
    std::fflush(stderr);
    if (major != 1 || minor != 0)
        return nullptr;
    // Nothing is thrown across the C entry point; a handler that cannot be made is none.
    try {
        return orvane::tavix_obj_factory::v1_0::CObjectFactory::createHandlerObject(context);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CreateDeviceHandler: %s\n", e.what());
    } catch (...) {
        std::fputs("CreateDeviceHandler: unknown exception\n", stderr);
    }
    return nullptr;
}
