// The request an event connection makes of an event URL. (Logs show URLs through LoggableUrl
// of profiles/httpExecutor.h, which leaves the user information out.)
#pragma once

#include <profiles/handlerAuth.h>

#include <boost/optional.hpp>
#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

struct SEventRequestUrl {
    std::string url;
    bool tls = false;
};

// What an event connection requests. With secureInUrl the URL stays as it is and TLS follows
// its scheme; otherwise the settings' port goes into the authority and the secure level HIGH
// switches the scheme to https. Empty for a URL without "://" (when the port is to go in).
boost::optional<SEventRequestUrl> MakeEventRequestUrl(const std::string& url, bool secureInUrl,
                                                      const tavix_http_utility::v1_0::CHandlerAuth& auth);

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
