/*
 * Builds the URL and TLS choice of an event request from the connection's settings, and turns
 * device bytes into printable ASCII that cannot break a log line.
 */
#include "events/eventUrl.h"

#include "eventLog.h"

#include <profiles/httpExecutor.h>

#include <boost/algorithm/string/case_conv.hpp>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using tavix_http_utility::v1_0::CHandlerAuth;

boost::optional<SEventRequestUrl> MakeEventRequestUrl(const std::string& url, bool secureInUrl,
                                                      const CHandlerAuth& auth) {
    SEventRequestUrl request;
    request.url = url;
    if (secureInUrl) {
        request.tls = boost::algorithm::to_lower_copy(url).find("https:") != std::string::npos;
        return request;
    }
    const std::string::size_type scheme = url.find("://");
    if (scheme == std::string::npos)
        return boost::none;
    request.url = tavix_http_utility::v1_0::RewriteUrlPort(url, scheme + 3, auth.getPort());
    if (auth.getSecure() == CHandlerAuth::HIGH) {
        request.url.replace(0, scheme, "https");
        request.tls = true;
    }
    return request;
}

namespace detail {

std::string DataForLog(const std::string& bytes) {
    static const std::string::size_type kShown = 200;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // The limit counts input bytes: one shown as \x and two digits takes four characters, so 200
    // bytes can give 800 before the dots.
    const std::string::size_type n = std::min(bytes.size(), kShown);
    out.reserve(n + 16);
    for (std::string::size_type i = 0; i < n; ++i) {
        // Unsigned, because a negative char would index outside kHex: 0xe9 gives 14 and 9, written
        // as \xe9.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        // Doubled, so that a backslash sent by the device cannot pass for an escape written here.
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (bytes.size() > kShown)
        out += "...";
    return out;
}

} // namespace detail
} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
