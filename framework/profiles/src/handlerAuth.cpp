/*
 * Merges a device's own login settings with a profile's defaults into the values an HTTP request
 * needs, and converts security levels and authentication masks to and from text. The device's
 * security level, user name and password win whenever their pointers are not null, even when the
 * text is empty. The security level is settled first because the port depends on it.
 */
#include "profiles/handlerAuth.h"

#include <boost/algorithm/string/predicate.hpp>

#include <curl/curl.h>

#include <cstdlib>

namespace orvane {
namespace tavix_http_utility {
namespace v1_0 {

namespace {

const char kDefaultDelimiters[] = "&\r\n'";
// libcurl's masks are unsigned; the settings hold them as the signed long its option takes.
const long kAuthAny = static_cast<long>(CURLAUTH_ANY);

// Lenient number: leading blanks and a sign, stops at the first other character, 0 without digits.
long readNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

} // namespace

CHandlerAuth::CHandlerAuth()
    : m_port(80), m_secure(LOW), m_authType(kAuthAny), m_delimiters(kDefaultDelimiters) {}

CHandlerAuth::CHandlerAuth(const device_handler::v1_0::CAuthentication& host,
                           const tavix_utility::v1_0::STavixAuthProfile& profile) {
    const char* hostSecure = host.getSecure();
    const char* hostUser = host.getUsername();
    const char* hostPassword = host.getPassword();
    const char* hostPort = host.getPort();

    const std::string secureText = hostSecure ? std::string(hostSecure) : profile.secure;
    m_userName = hostUser ? std::string(hostUser) : profile.userName;
    m_password = hostPassword ? std::string(hostPassword) : profile.password;

    const bool https = readNumber(secureText) == 3;
    std::string portText = https ? profile.httpsPort : profile.httpPort;
    // A profile port that reads as 0, such as an empty text, gives way to the scheme's usual one;
    // "8080" stays.
    if (readNumber(portText) == 0)
        portText = https ? "443" : "80";
    // A null device port, or one that reads as 0, defers to the profile: "8443" gives 8443, while
    // "" gives the port chosen above.
    const long requestedPort = hostPort ? readNumber(hostPort) : 0;
    m_port = static_cast<unsigned short>(requestedPort != 0 ? requestedPort : readNumber(portText));

    m_secure = scureFromString(secureText);

    // The device's own level picks the method, 1 for Basic and 2 for Digest. A level inherited
    // from the profile does not count here, so with a null device level the profile's httpAuth
    // decides.
    const long hostLevel = hostSecure ? readNumber(hostSecure) : 0;
    if (hostLevel == 1)
        m_authType = authTypeFromString("BASIC");
    else if (hostLevel == 2)
        m_authType = authTypeFromString("DIGEST");
    else
        m_authType = authTypeFromString(profile.httpAuth);

    // No built-in cipher list: an empty one leaves the choice to the TLS library.
    m_httpsCipher = profile.cipher;
    m_delimiters = profile.delimiters.empty() ? std::string(kDefaultDelimiters) : profile.delimiters;
}

long CHandlerAuth::authTypeFromString(const std::string& text) {
    if (boost::iequals(text, "BASIC"))
        return CURLAUTH_BASIC;
    if (boost::iequals(text, "DIGEST"))
        return CURLAUTH_DIGEST;
    return kAuthAny;
}

// CURLAUTH_ANY is all bits except 16, which is -17 as a signed long; CURLAUTH_ANYSAFE also lacks
// bit 1, hence -18. A mask that combines methods, such as 3 for Basic and Digest, prints as "NA".
std::string CHandlerAuth::authTypeToString(long authType) {
    switch (authType) {
    case 0: return "CURLAUTH_NONE";
    case 1: return "CURLAUTH_BASIC";
    case 2: return "CURLAUTH_DIGEST";
    case 4: return "CURLAUTH_GSSNEGOTIATE";
    case 8: return "CURLAUTH_NTLM";
    case -18: return "CURLAUTH_ANYSAFE";
    case -17: return "CURLAUTH_ANY";
    default: return "NA";
    }
}

CHandlerAuth::SECURE_LEVEL CHandlerAuth::scureFromString(const std::string& text) {
    if (text == "2")
        return MID;
    if (text == "3")
        return HIGH;
    return LOW;
}

std::string CHandlerAuth::scureToString(SECURE_LEVEL level) {
    switch (level) {
    case LOW: return "LOW";
    case MID: return "MID";
    case HIGH: return "HIGH";
    default: return "NA";
    }
}

std::string CHandlerAuth::toString() const {
    return "[user]" + m_userName + "[pswd]***[port]" + std::to_string(m_port) + "[secu]" + scureToString(m_secure) +
           "[http-auth]" + authTypeToString(m_authType) + "[ciph]" + m_httpsCipher;
}

} // namespace v1_0
} // namespace tavix_http_utility
} // namespace orvane
