#include <profiles/httpExecutor.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace orvane::device_handler;
using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using orvane::tavix_http_utility::v1_0::CHttpExecutor;

namespace {

// A loopback port that nothing listens on (bound once, then released).
unsigned short closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

CHandlerAuth settingsWithPort(unsigned short port, CHandlerAuth::SECURE_LEVEL level = CHandlerAuth::LOW) {
    CHandlerAuth settings;
    settings.setPort(port);
    settings.setSecure(level);
    return settings;
}

} // namespace

TEST(HttpExecutor, FreshExecutorHasLearnedNothing) {
    auto executor = CHttpExecutor::CreateHttpExecutor(CHandlerAuth(), "", 0);
    ASSERT_TRUE(executor);
    EXPECT_EQ(executor->getLastSecussedAuthType(), -1);
}

TEST(HttpExecutor, LiveCountDrivesCurlGlobalState) {
    const int before = CHttpExecutor::cs_obj_cnt;
    {
        auto a = CHttpExecutor::CreateHttpExecutor(CHandlerAuth(), "", 0);
        auto b = CHttpExecutor::CreateHttpExecutor(CHandlerAuth(), "", 0);
        EXPECT_EQ(CHttpExecutor::cs_obj_cnt, before + 2);
    }
    EXPECT_EQ(CHttpExecutor::cs_obj_cnt, before);
    // Cleaned up and set up again: a new executor still works.
    auto again = CHttpExecutor::CreateHttpExecutor(CHandlerAuth(), "", 0);
    std::string body;
    EXPECT_EQ(again->HttpGet("no scheme here", body).getCode(), RTN_BAD_PARAMETER);
}

TEST(HttpExecutor, RefusedBeforeAnyTransfer) {
    auto executor = CHttpExecutor::CreateHttpExecutor(settingsWithPort(closedPort()), "127.0.0.1", 2);
    bool optionFunctionRan = false;
    executor->SetHttpOptFunc([&](void*, CHttpExecutor::HTTP_METHOD) {
        optionFunctionRan = true;
        return CURLE_ABORTED_BY_CALLBACK;
    });

    std::string body, type;
    v1_0::CError result = executor->HttpGet(STavixUrl(), body, type);
    EXPECT_EQ(result, v1_0::CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !"));
    EXPECT_FALSE(optionFunctionRan) << "no request for an empty base path";

    result = executor->HttpGet("127.0.0.1/x", body);
    EXPECT_EQ(result.getCode(), RTN_BAD_PARAMETER);
    EXPECT_EQ(result.getOrigin(), ORIGIN_NETWORK);
    EXPECT_FALSE(optionFunctionRan);

    // The option function's refusal is the request's result; nothing is sent.
    const struct {
        const char* what;
        v1_0::CError (*request)(CHttpExecutor&, const std::string&);
    } requests[] = {
        {"GET", [](CHttpExecutor& e, const std::string& u) { std::string b; return e.HttpGet(u, b); }},
        {"POST", [](CHttpExecutor& e, const std::string& u) { std::string b; return e.HttpPost(u, "x", b); }},
        {"PUT", [](CHttpExecutor& e, const std::string& u) { std::string b; return e.HttpPut(u, "x", b); }},
        {"DELETE", [](CHttpExecutor& e, const std::string& u) { std::string b; return e.HttpDelete(u, "x", b); }},
    };
    for (const auto& request : requests) {
        optionFunctionRan = false;
        result = request.request(*executor, "http://127.0.0.1/x");
        EXPECT_TRUE(optionFunctionRan) << request.what;
        EXPECT_EQ(result.getCode(), RTN_CANCELED) << request.what;
    }
    EXPECT_EQ(executor->getLastSecussedAuthType(), -1) << "no transfer completed";
}

TEST(HttpExecutor, PortGoesIntoTheAuthorityOnly) {
    const unsigned short port = closedPort();
    const std::string p = std::to_string(port);
    struct Row {
        const char* url;
        std::string expected;
    } rows[] = {
        {"http://127.0.0.1/cgi/x", "http://127.0.0.1:" + p + "/cgi/x"},
        {"http://127.0.0.1:81/cgi/x", "http://127.0.0.1:" + p + "/cgi/x"},
        {"http://127.0.0.1", "http://127.0.0.1:" + p + "/"}, // libcurl shows the empty path as "/"
        {"http://user:pw@127.0.0.1:81/x", "http://user:pw@127.0.0.1:" + p + "/x"},
        {"http://127.0.0.1/cgi?a=b@c:d", "http://127.0.0.1:" + p + "/cgi?a=b@c:d"},
        {"http://127.0.0.1?a=b@c:d", "http://127.0.0.1:" + p + "/?a=b@c:d"},
        {"http://[fe80::1]/cgi", "http://[fe80::1]:" + p + "/cgi"},
        {"http://[fe80::1]:81/cgi", "http://[fe80::1]:" + p + "/cgi"},
    };
    auto executor = CHttpExecutor::CreateHttpExecutor(settingsWithPort(port), "", 2);
    void* handle = nullptr;
    // Every connection goes to the closed loopback port, whatever host the URL names.
    curl_slist* connectTo = curl_slist_append(nullptr, ("::127.0.0.1:" + p).c_str());
    executor->SetHttpOptFunc([&](void* curl, CHttpExecutor::HTTP_METHOD) {
        handle = curl;
        return curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_CONNECT_TO, connectTo);
    });
    for (const Row& row : rows) {
        std::string body;
        const v1_0::CError result = executor->HttpGet(row.url, body);
        EXPECT_EQ(result.getCode(), RTN_NOT_ACCESSIBLE) << row.url << ": " << result.getDetails();
        char* effective = nullptr;
        ASSERT_EQ(curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
        ASSERT_NE(effective, nullptr);
        EXPECT_EQ(std::string(effective), row.expected) << row.url;
    }
    executor.reset();
    curl_slist_free_all(connectTo);
}

TEST(HttpExecutor, OnlyHttpAndHttpsAreSpoken) {
    auto executor = CHttpExecutor::CreateHttpExecutor(settingsWithPort(closedPort()), "", 2);
    std::string body;
    for (const char* url : {"ftp://127.0.0.1/x", "gopher://127.0.0.1/x", "dict://127.0.0.1/x"}) {
        const v1_0::CError result = executor->HttpGet(url, body);
        EXPECT_EQ(result.getCode(), RTN_NOT_SUPPORTED) << url << ": " << result.getDetails();
    }
    const v1_0::CError result = executor->HttpGet("file:///etc/passwd", body);
    EXPECT_TRUE(result) << result.getDetails();
    EXPECT_TRUE(body.empty());
}
