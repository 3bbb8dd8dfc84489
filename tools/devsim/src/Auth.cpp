/*
 * Checks HTTP Basic and Digest credentials against the scenario's users and issues the challenges
 * for them. challenges creates a random nonce and remembers it; check accepts a Digest answer only
 * if its nonce is still remembered, so a client has to be challenged first. The result names the
 * scheme and user even when access is refused. The nonce set is used without a lock here, so calls
 * on one object must not overlap.
 */
#include "Auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <map>

namespace devsim {
namespace {

// Issued nonces kept at most; past it the set starts over and old nonces answer "stale".
constexpr size_t kMaxNonces = 100000;

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0x3f gives '3' and then 'f'.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Appends to out, so callers pass an empty string; on false it may hold the part decoded before
// the bad character. Decoding stops at the first '='.
bool base64Decode(const std::string& in, std::string& out) {
    int bits = 0;
    unsigned value = 0;
    for (char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+') d = 62;
        else if (c == '/') d = 63;
        else if (c == '=') break;
        else return false;
        // For "YTpi", Y is 24 and T is 19, so value is 1555 with 12 bits; shifting by 4 gives 97,
        // 'a', and 4 bits wait for the next character. Older bits fall off the top of the unsigned
        // value, which is harmless as at most 12 are needed.
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return true;
}

// key=value, key="quoted value", separated by commas.
std::map<std::string, std::string> digestParams(const std::string& s) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
        size_t eq = s.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = lower(s.substr(i, eq - i));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        i = eq + 1;
        while (i < s.size() && s[i] == ' ') ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                // A backslash is dropped and the character after it kept, so an escaped quote does
                // not end the value.
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                value += s[i++];
            }
            // Steps over the closing quote. If that is missing, i ends one past the size and the
            // outer loop stops.
            ++i;
        } else {
            size_t comma = s.find(',', i);
            value = s.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            i = comma == std::string::npos ? s.size() : comma;
        }
        // Keys are in lower case, values as sent; when a key is repeated, the last one wins.
        out[key] = value;
    }
    return out;
}

} // namespace

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    return hex(digest, len);
}

void describeAuthorization(const std::string& header, std::string& scheme, std::string& user) {
    size_t sp = header.find(' ');
    std::string name = lower(header.substr(0, sp));
    std::string rest = sp == std::string::npos ? std::string() : header.substr(sp + 1);
    user.clear();
    if (header.empty()) {
        scheme = "none";
    } else if (name == "basic") {
        scheme = "basic";
        std::string decoded;
        // Without a colon, the whole decoded text is taken as the user.
        if (base64Decode(rest, decoded)) user = decoded.substr(0, decoded.find(':'));
    } else if (name == "digest") {
        scheme = "digest";
        user = digestParams(rest)["username"];
    } else {
        scheme = "other";
    }
}

Authenticator::Authenticator(const Scenario& scenario) : m_scenario(scenario) {}

// Returns a pointer into the scenario's user list, or null for an unknown user; the first entry
// with the name counts.
const std::string* Authenticator::password(const std::string& user) const {
    for (const auto& u : m_scenario.users)
        if (u.first == user) return &u.second;
    return nullptr;
}

AuthResult Authenticator::check(AuthMode mode, const std::string& method, const std::string& target,
                                const std::string& authorization) {
    AuthResult r;
    // Done before the mode is looked at, so scheme and user are filled in even where no login is
    // required.
    describeAuthorization(authorization, r.scheme, r.user);
    size_t sp = authorization.find(' ');
    std::string rest = sp == std::string::npos ? std::string() : authorization.substr(sp + 1);

    if (mode == AuthMode::None) {
        r.ok = true;
        return r;
    }
    bool basicAllowed = mode == AuthMode::Basic || mode == AuthMode::Both;
    bool digestAllowed = mode == AuthMode::Digest || mode == AuthMode::Both;
    if (r.scheme == "basic" && basicAllowed) r.ok = checkBasic(rest, r);
    else if (r.scheme == "digest" && digestAllowed) r.ok = checkDigest(rest, method, target, r);
    return r;
}

bool Authenticator::checkBasic(const std::string& credentials, AuthResult& r) const {
    std::string decoded;
    if (!base64Decode(credentials, decoded)) return false;
    // Splits at the first colon, so a password may contain more: "a:b:c" is user a with password
    // b:c.
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    r.user = decoded.substr(0, colon);
    const std::string* pw = password(r.user);
    return pw && *pw == decoded.substr(colon + 1);
}

bool Authenticator::checkDigest(const std::string& params, const std::string& method, const std::string& target,
                                AuthResult& r) const {
    auto p = digestParams(params);
    r.user = p["username"];
    const std::string* pw = password(r.user);
    if (!pw) return false;
    // The uri must equal the request's target exactly, query included, which ties the answer to
    // this request.
    if (p["realm"] != m_scenario.realm || p["uri"] != target) return false;
    // A missing algorithm is taken as MD5.
    if (!p["algorithm"].empty() && lower(p["algorithm"]) != "md5") return false;
    // The older Digest form without qop, nc and cnonce is refused.
    if (p["qop"] != "auth" || p["nc"].empty() || p["cnonce"].empty()) return false;
    // Decided before the response is compared, so staleNonce says nothing about the password.
    if (!m_nonces.count(p["nonce"])) {
        r.staleNonce = true;
        return false;
    }
    // The expected response is MD5 over ha1, nonce, nc, cnonce, "auth" and ha2 joined by colons,
    // where ha1 stands for the user and ha2 for the request.
    std::string ha1 = md5Hex(r.user + ":" + m_scenario.realm + ":" + *pw);
    std::string ha2 = md5Hex(method + ":" + p["uri"]);
    std::string expected = md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    return lower(p["response"]) == expected;
}

std::vector<std::string> Authenticator::challenges(AuthMode mode, bool stale) {
    std::vector<std::string> out;
    if (mode == AuthMode::Digest || mode == AuthMode::Both) {
        unsigned char raw[16];
        if (RAND_bytes(raw, sizeof raw) != 1) {
            for (unsigned char& c : raw) c = static_cast<unsigned char>(std::rand());
        }
        std::string nonce = hex(raw, sizeof raw);
        // Clearing comes before the insert, so the nonce about to be sent is in the set.
        if (m_nonces.size() >= kMaxNonces) m_nonces.clear();
        m_nonces.insert(nonce);
        std::string c = "Digest realm=\"" + m_scenario.realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce +
                        "\"";
        if (stale) c += ", stale=true";
        out.push_back(c);
    }
    // In mode Both, Basic follows Digest in the list; mode None yields an empty list.
    if (mode == AuthMode::Basic || mode == AuthMode::Both) out.push_back("Basic realm=\"" + m_scenario.realm + "\"");
    return out;
}

} // namespace devsim
