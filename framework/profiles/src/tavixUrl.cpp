/*
 * Builds an http URL from a host and the stored port, base path and parameters, or an empty string
 * without a base.
 */
#include "profiles/tavixUrl.h"

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

std::string STavixUrl::ToString(const std::string& host) const {
    if (base.empty())
        return std::string();

    std::string url = "http://" + host;
    if (!port.empty())
        url += ":" + port;
    if (base[0] != '/')
        url += '/';
    url += base;

    bool first = true;
    for (const auto& param : params) {
        url += first ? '?' : '&';
        first = false;
        url += param.first;
        // An empty value leaves a bare name: a="" and b="1" give "?a&b=1".
        if (!param.second.empty()) {
            url += '=';
            url += param.second;
        }
    }
    return url;
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
