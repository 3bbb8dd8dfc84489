#include "velmora/velmoraHandler.h"

namespace orvane {
namespace velmora_handler {

CVelmoraHandler::CVelmoraHandler(device_handler::v1_0::IHandlerContext* context)
    : tavix_handler::v1_0::CTavixHandler(context) {}

// No job of the base may run once this part is gone.
CVelmoraHandler::~CVelmoraHandler() { closeJobs(); }

} // namespace velmora_handler
} // namespace orvane
