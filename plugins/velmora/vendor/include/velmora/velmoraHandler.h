// The Velmora device handler: the framework's handler over the Velmora model catalogue.
#pragma once

#include <handler/tavixHandler.h>

namespace orvane {
namespace velmora_handler {

class CVelmoraHandler : public tavix_handler::v1_0::CTavixHandler {
public:
    // Takes ownership of the context.
    explicit CVelmoraHandler(device_handler::v1_0::IHandlerContext* context);
    ~CVelmoraHandler() override;
};

} // namespace velmora_handler
} // namespace orvane
