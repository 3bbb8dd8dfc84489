/*
 * Table test of STavixUrl::ToString, which builds a request URL from a host, port, path and query
 * pairs. The scheme is http whatever the protocol field holds, and an empty path gives an empty
 * result.
 */
#include <profiles/tavixUrl.h>

#include <gtest/gtest.h>

using orvane::tavix_camera_base::v1_0::STavixUrl;

TEST(TavixUrl, RendersTheRequestUrl) {
    struct Row {
        const char* what;
        // Nothing is escaped or checked: the port is appended even to a host that has one, so
        // cam:80 with 81 gives cam:80:81. A pair with an empty value is written as its bare name,
        // without an equals sign.
        STavixUrl url;
        const char* host;
        const char* expected;
    } rows[] = {
        {"slash added, bare flag", {"", "", "cgi/info", {{"action", "get"}, {"flag", ""}}, {}}, "10.0.0.1",
         "http://10.0.0.1/cgi/info?action=get&flag"},
        {"leading slash kept single, port", {"", "8080", "/cgi/info", {}, {}}, "cam", "http://cam:8080/cgi/info"},
        {"empty base: no request", {"", "8080", "", {{"a", "b"}}, {"k"}}, "cam", ""},
        {"host with a port and a port", {"", "81", "x", {}, {}}, "cam:80", "http://cam:80:81/x"},
        {"values copied unchanged", {"", "", "x", {{"q", "a b&c"}}, {}}, "cam", "http://cam/x?q=a b&c"},
        {"protocol is never used", {"rtsp", "554", "live", {}, {}}, "cam", "http://cam:554/live"},
        {"repeated names kept in order", {"", "", "x", {{"a", "1"}, {"a", "2"}}, {}}, "h", "http://h/x?a=1&a=2"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.url.ToString(row.host), row.expected) << row.what;
}
