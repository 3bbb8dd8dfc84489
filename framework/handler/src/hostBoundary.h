// What a lower layer throws, turned into the answer of the host call it escaped from: nothing
// is thrown into the host's thread.
#pragma once

#include <dhinterface/Error.h>
#include <dhinterface/Types.h>

#include <exception>
#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

// The text of the exception being handled ("unknown exception" for one that is not a
// std::exception), with every occurrence of the secret masked: lower layers may quote a URL or a
// request that carries it.
inline std::string ThrownText(const std::string& secret) {
    std::string text = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    if (!secret.empty())
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    return text;
}

inline std::string ThrownText(const device_handler::v1_0::CAuthentication& credentials) {
    const char* password = credentials.getPassword();
    return ThrownText(std::string(password ? password : ""));
}

// RTN_INTERNAL_ERROR with the text of the exception being handled.
inline device_handler::v1_0::CError InternalError(const device_handler::v1_0::CAuthentication& credentials) {
    return device_handler::v1_0::CError(device_handler::RTN_INTERNAL_ERROR, device_handler::ORIGIN_HANDLER,
                                        ThrownText(credentials));
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
