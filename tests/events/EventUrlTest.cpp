// The request URL an event connection makes of the camera's event URL, and its log form.
#include <events/eventUrl.h>
#include <profiles/httpExecutor.h>

#include <gtest/gtest.h>

using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using namespace orvane::tavix_utility::v1_0;

namespace {

CHandlerAuth settings(unsigned short port, CHandlerAuth::SECURE_LEVEL secure) {
    CHandlerAuth auth;
    auth.setPort(port);
    auth.setSecure(secure);
    return auth;
}

TEST(EventUrl, PortGoesIntoTheAuthorityOnly) {
    struct Row {
        const char* what;
        const char* url;
        bool secureInUrl;
        CHandlerAuth::SECURE_LEVEL secure;
        const char* expected; // nullptr: no request
        bool tls;
    } rows[] = {
        {"path", "http://192.0.2.10/events", false, CHandlerAuth::LOW, "http://192.0.2.10:8080/events", false},
        {"no path", "http://192.0.2.10", false, CHandlerAuth::LOW, "http://192.0.2.10:8080", false},
        {"user info and port kept apart", "http://u:p@192.0.2.10:81/events", false, CHandlerAuth::LOW,
         "http://u:p@192.0.2.10:8080/events", false},
        {"secure level HIGH", "http://192.0.2.10/events", false, CHandlerAuth::HIGH,
         "https://192.0.2.10:8080/events", true},
        {"last @ ends the user information", "http://u@x:p@w@192.0.2.10:81/e", false, CHandlerAuth::LOW,
         "http://u@x:p@w@192.0.2.10:8080/e", false},
        {"colon and @ in the query stay", "http://192.0.2.10/e?t=1:2&m=a@b", false, CHandlerAuth::LOW,
         "http://192.0.2.10:8080/e?t=1:2&m=a@b", false},
        {"bracketed IPv6 host", "http://[2001:db8::1]/e", false, CHandlerAuth::LOW, "http://[2001:db8::1]:8080/e",
         false},
        {"bracketed IPv6 host with port", "http://[2001:db8::1]:81/e", false, CHandlerAuth::LOW,
         "http://[2001:db8::1]:8080/e", false},
        {"no scheme: no request", "192.0.2.10/events", false, CHandlerAuth::LOW, nullptr, false},
        {"secure in URL: unchanged", "http://192.0.2.10:81/e", true, CHandlerAuth::HIGH, "http://192.0.2.10:81/e",
         false},
        {"secure in URL: TLS in any case", "HTTPS://192.0.2.10/e", true, CHandlerAuth::LOW, "HTTPS://192.0.2.10/e",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto request = MakeEventRequestUrl(row.url, row.secureInUrl, settings(8080, row.secure));
        if (!row.expected) {
            EXPECT_FALSE(request);
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->url, row.expected);
        EXPECT_EQ(request->tls, row.tls);
    }
}

// What the event connections log of their URLs.
TEST(EventUrl, LogFormHasNoUserInformation) {
    struct Row {
        const char* url;
        const char* expected;
    } rows[] = {
        {"http://admin:s3cret@192.0.2.10:81/events", "http://192.0.2.10:81/events"},
        {"http://admin:p@ss@192.0.2.10/e", "http://192.0.2.10/e"},
        {"http://admin:s3cret@192.0.2.10", "http://192.0.2.10"},
        {"http://192.0.2.10/e?mail=a@b", "http://192.0.2.10/e?mail=a@b"},
        {"http://192.0.2.10/e#a@b", "http://192.0.2.10/e#a@b"},
        {"admin:s3cret@192.0.2.10/e", "192.0.2.10/e"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(orvane::tavix_http_utility::v1_0::LoggableUrl(row.url), row.expected) << row.url;
}

} // namespace
