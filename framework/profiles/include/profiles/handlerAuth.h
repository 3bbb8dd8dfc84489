// One camera's request settings besides its address: credentials, port, secure level, the HTTP
// authentication methods to offer, the TLS cipher list and the plain-text value delimiters.
#pragma once

#include "profiles/modelList.h"

#include <dhinterface/Types.h>

#include <string>

namespace orvane {
namespace tavix_http_utility {
namespace v1_0 {

class CHandlerAuth {
public:
    enum SECURE_LEVEL : int32_t {
        LOW = 1,  // plain HTTP
        MID = 2,  // plain HTTP
        HIGH = 3, // HTTPS, certificate and host name verified
    };

    CHandlerAuth();
    // The host's values win where it gives them; the profile fills the rest, then the defaults.
    CHandlerAuth(const device_handler::v1_0::CAuthentication& host,
                 const tavix_utility::v1_0::STavixAuthProfile& profile);

    std::string getUserName() const { return m_userName; }
    void setUserName(const std::string& userName) { m_userName = userName; }
    std::string getPassword() const { return m_password; }
    void setPassword(const std::string& password) { m_password = password; }
    unsigned short getPort() const { return m_port; }
    void setPort(unsigned short port) { m_port = port; }
    SECURE_LEVEL getSecure() const { return m_secure; }
    void setSecure(const SECURE_LEVEL& secure) { m_secure = secure; }
    // A mask of CURLAUTH_* values.
    long getAuthType() const { return m_authType; }
    void setAuthType(long authType) { m_authType = authType; }
    // Empty: the TLS library's own defaults.
    std::string getHttpsCipher() const { return m_httpsCipher; }
    void setHttpsCipher(const std::string& cipher) { m_httpsCipher = cipher; }
    std::string getDelimiters() const { return m_delimiters; }
    void setDelimiters(const std::string& delimiters) { m_delimiters = delimiters; }

    static long authTypeFromString(const std::string& text);
    static std::string authTypeToString(long authType);
    static SECURE_LEVEL scureFromString(const std::string& text);
    static std::string scureToString(SECURE_LEVEL level);

    // For logs: the password shows as "***" whatever it is.
    std::string toString() const;

private:
    std::string m_userName;
    std::string m_password;
    unsigned short m_port;
    SECURE_LEVEL m_secure;
    long m_authType;
    std::string m_httpsCipher;
    std::string m_delimiters;
};

} // namespace v1_0
} // namespace tavix_http_utility
} // namespace orvane
