// HTTP authentication of the simulated device: Basic and Digest (MD5, qop=auth).
#pragma once

#include "Scenario.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace devsim {

struct AuthResult {
    bool ok = false;
    std::string scheme = "none"; // what the client sent: none, basic, digest or other
    std::string user;
    bool staleNonce = false;
};

class Authenticator {
public:
    explicit Authenticator(const Scenario& scenario);

    // Checks the Authorization header of one request against the mode.
    AuthResult check(AuthMode mode, const std::string& method, const std::string& target,
                     const std::string& authorization);
    // The WWW-Authenticate values of a 401 answer, Digest first (clients take the strongest).
    std::vector<std::string> challenges(AuthMode mode, bool stale);

private:
    bool checkBasic(const std::string& credentials, AuthResult& r) const;
    bool checkDigest(const std::string& params, const std::string& method, const std::string& target,
                     AuthResult& r) const;
    const std::string* password(const std::string& user) const;

    const Scenario& m_scenario;
    std::unordered_set<std::string> m_nonces;
};

std::string md5Hex(const std::string& data);
// The scheme (none, basic, digest, other) and user name of an Authorization header, for the log.
void describeAuthorization(const std::string& header, std::string& scheme, std::string& user);

} // namespace devsim
