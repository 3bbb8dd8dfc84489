// One request to a device: a base path with ordered query parameters and, for CGI queries, the
// keys that pick values out of the answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

struct STavixUrl {
    std::string protocol; // stream URLs of the legacy profile only; never rendered
    std::string port;     // decimal text, empty for none
    std::string base;     // empty: there is no request
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> searchKeys;

    // "http://host[:port]/base?name=value&bare..." or empty text without a base path. Nothing is
    // escaped: callers store reserved characters already encoded.
    std::string ToString(const std::string& host) const;
};

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
