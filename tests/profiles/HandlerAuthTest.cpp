#include <profiles/handlerAuth.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

using orvane::device_handler::v1_0::CAuthentication;
using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using orvane::tavix_utility::v1_0::STavixAuthProfile;

TEST(HandlerAuth, DefaultsAndTheirText) {
    CHandlerAuth auth;
    EXPECT_EQ(auth.getPort(), 80);
    EXPECT_EQ(auth.getSecure(), CHandlerAuth::LOW);
    EXPECT_EQ(auth.getAuthType(), -17);
    EXPECT_EQ(auth.getAuthType(), static_cast<long>(CURLAUTH_ANY));
    EXPECT_EQ(auth.getDelimiters(), "&\r\n'");
    // No cipher list of our own: the TLS library's defaults apply.
    EXPECT_EQ(auth.getHttpsCipher(), "");
    EXPECT_EQ(auth.toString(), "[user][pswd]***[port]80[secu]LOW[http-auth]CURLAUTH_ANY[ciph]");
}

TEST(HandlerAuth, TextNeverShowsThePassword) {
    CHandlerAuth auth;
    auth.setUserName("root");
    auth.setPassword("s3cr3t-[pswd]");
    auth.setHttpsCipher("ECDHE-RSA-AES128-GCM-SHA256");
    const std::string text = auth.toString();
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text, "[user]root[pswd]***[port]80[secu]LOW[http-auth]CURLAUTH_ANY[ciph]ECDHE-RSA-AES128-GCM-SHA256");
}

TEST(HandlerAuth, MergesHostCredentialsOverTheProfile) {
    struct Row {
        const char* what;
        CAuthentication host;
        STavixAuthProfile profile;
        const char* user;
        unsigned short port;
        CHandlerAuth::SECURE_LEVEL level;
        long method;
    } rows[] = {
        {"host HIGH, profile https port", CAuthentication("u", "p", nullptr, "3"),
         {"pu", "pp", "1", "81", "8443", "digest", "", ""}, "u", 8443, CHandlerAuth::HIGH, 2L},
        {"host HIGH, no https port", CAuthentication("u", "p", nullptr, "3"), {}, "u", 443, CHandlerAuth::HIGH,
         -17L},
        {"profile MID, no method", CAuthentication(nullptr, nullptr, nullptr, nullptr),
         {"pu", "pp", "2", "", "", "", "", ""}, "pu", 80, CHandlerAuth::MID, -17L},
        {"profile http port", CAuthentication(nullptr, nullptr, nullptr, nullptr),
         {"pu", "pp", "", "8081", "", "", "", ""}, "pu", 8081, CHandlerAuth::LOW, -17L},
        {"host secure 1: basic", CAuthentication("u", "p", nullptr, "1"), {"", "", "", "", "", "digest", "", ""},
         "u", 80, CHandlerAuth::LOW, 1L},
        {"host secure 2: digest", CAuthentication("u", "p", nullptr, "2"), {"", "", "", "", "", "basic", "", ""},
         "u", 80, CHandlerAuth::MID, 2L},
        {"host 03: https port, level LOW", CAuthentication("u", "p", nullptr, "03"),
         {"", "", "", "81", "8443", "BaSiC", "", ""}, "u", 8443, CHandlerAuth::LOW, 1L},
        {"host port 0 ignored", CAuthentication("u", "p", "0", nullptr), {"", "", "", "81", "", "", "", ""}, "u", 81,
         CHandlerAuth::LOW, -17L},
        {"host port empty ignored", CAuthentication("u", "p", "", nullptr), {}, "u", 80, CHandlerAuth::LOW,
         -17L},
        {"host port wins", CAuthentication("u", "p", "554", "3"), {"", "", "", "81", "8443", "", "", ""}, "u", 554,
         CHandlerAuth::HIGH, -17L},
        {"port keeps its low 16 bits", CAuthentication("u", "p", "65617", nullptr), {}, "u", 81, CHandlerAuth::LOW,
         -17L},
        {"host empty user wins", CAuthentication("", "", nullptr, nullptr), {"pu", "pp", "", "", "", "", "", ""}, "",
         80, CHandlerAuth::LOW, -17L},
        {"NTLM is not known", CAuthentication(nullptr, nullptr, nullptr, nullptr),
         {"", "", "", "", "", "NTLM", "", ""}, "", 80, CHandlerAuth::LOW, -17L},
    };
    for (const Row& row : rows) {
        const CHandlerAuth auth(row.host, row.profile);
        EXPECT_EQ(auth.getUserName(), row.user) << row.what;
        EXPECT_EQ(auth.getPort(), row.port) << row.what;
        EXPECT_EQ(auth.getSecure(), row.level) << row.what;
        EXPECT_EQ(auth.getAuthType(), row.method) << row.what;
    }
}

TEST(HandlerAuth, CipherAndDelimitersFromTheProfileOrDefaults) {
    const CAuthentication host("u", "secret", nullptr, "3");
    const CHandlerAuth named(host, {"", "", "", "", "", "", "ECDHE-RSA-AES256-GCM-SHA384", ";"});
    EXPECT_EQ(named.getHttpsCipher(), "ECDHE-RSA-AES256-GCM-SHA384");
    EXPECT_EQ(named.getDelimiters(), ";");
    EXPECT_EQ(named.getPassword(), "secret");
    const CHandlerAuth unnamed(host, STavixAuthProfile());
    EXPECT_EQ(unnamed.getHttpsCipher(), "");
    EXPECT_EQ(unnamed.getDelimiters(), "&\r\n'");
}

TEST(HandlerAuth, NamesOfMethodsAndLevels) {
    const std::pair<long, const char*> methods[] = {
        {0, "CURLAUTH_NONE"}, {1, "CURLAUTH_BASIC"},  {2, "CURLAUTH_DIGEST"},   {3, "NA"},
        {4, "CURLAUTH_GSSNEGOTIATE"}, {8, "CURLAUTH_NTLM"}, {-18, "CURLAUTH_ANYSAFE"}, {-17, "CURLAUTH_ANY"},
    };
    for (const auto& m : methods)
        EXPECT_EQ(CHandlerAuth::authTypeToString(m.first), m.second) << m.first;

    EXPECT_EQ(CHandlerAuth::authTypeFromString("basic"), 1);
    EXPECT_EQ(CHandlerAuth::authTypeFromString("Digest"), 2);
    EXPECT_EQ(CHandlerAuth::authTypeFromString(""), -17);

    EXPECT_EQ(CHandlerAuth::scureFromString("3"), CHandlerAuth::HIGH);
    EXPECT_EQ(CHandlerAuth::scureFromString(" 2"), CHandlerAuth::LOW);
    EXPECT_EQ(CHandlerAuth::scureToString(CHandlerAuth::MID), "MID");
    EXPECT_EQ(CHandlerAuth::scureToString(static_cast<CHandlerAuth::SECURE_LEVEL>(0)), "NA");
}
