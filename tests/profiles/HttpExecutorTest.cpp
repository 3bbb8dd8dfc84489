#include <profiles/httpExecutor.h>

#include <support/DevSim.h>
#include <support/LogCapture.h>
#include <support/LoopbackPort.h>

#include <gtest/gtest.h>

#include <syslog.h>

#include <string>

using namespace orvane::device_handler;
using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using orvane::tavix_http_utility::v1_0::CHttpExecutor;
using orvane::fakehost::ClosedPort;

namespace {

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
    auto executor = CHttpExecutor::CreateHttpExecutor(settingsWithPort(ClosedPort()), "127.0.0.1", 2);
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
    const unsigned short port = ClosedPort();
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
    auto executor = CHttpExecutor::CreateHttpExecutor(settingsWithPort(ClosedPort()), "", 2);
    std::string body;
    for (const char* url : {"ftp://127.0.0.1/x", "gopher://127.0.0.1/x", "dict://127.0.0.1/x"}) {
        const v1_0::CError result = executor->HttpGet(url, body);
        EXPECT_EQ(result.getCode(), RTN_NOT_SUPPORTED) << url << ": " << result.getDetails();
    }
    const v1_0::CError result = executor->HttpGet("file:///etc/passwd", body);
    EXPECT_TRUE(result) << result.getDetails();
    EXPECT_TRUE(body.empty());
}

namespace {

const char kDeviceScenario[] = R"(
user admin secret
user ad:min colon-pw
route /get
  method GET
  type text/html
  body got
end
route /post
  method POST
  body posted
end
route /put
  method PUT
  body stored
end
route /delete
  method DELETE
  body deleted
end
route /basic
  auth basic
  body basic-ok
end
route /digest
  auth digest
  body digest-ok
end
route /both
  auth both
  body both-ok
end
route /slow
  delay 4000
  body late
end
route /broken
  status 500
  body broken-page
end
)";

CHandlerAuth deviceSettings(const orvane::fakehost::DevSim& dev, const std::string& user = "admin",
                            const std::string& password = "secret") {
    CHandlerAuth settings;
    settings.setUserName(user);
    settings.setPassword(password);
    settings.setPort(dev.port("http"));
    return settings;
}

} // namespace

TEST(HttpExecutorOnDevice, MethodsReachTheDevice) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    auto executor = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev), dev.host(), 5);

    std::string body, type;
    // The settings' port replaces the one in the URL.
    EXPECT_FALSE(executor->HttpGet("http://127.0.0.1:1/get", body, type));
    EXPECT_EQ(body, "got");
    EXPECT_EQ(type, "text/html");
    EXPECT_FALSE(executor->HttpPost("http://127.0.0.1/post", "<a/>", body));
    EXPECT_EQ(body, "posted");
    EXPECT_FALSE(executor->HttpPut("http://127.0.0.1/put", std::string(100000, 'x'), body));
    EXPECT_EQ(body, "stored");
    EXPECT_FALSE(executor->HttpDelete("http://127.0.0.1/delete", "ignored", body));
    EXPECT_EQ(body, "deleted");

    const auto requests = dev.requests();
    ASSERT_EQ(requests.size(), 4u) << dev.logText();
    const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, methods[i]);
        EXPECT_EQ(requests[i].status, 200);
    }
}

TEST(HttpExecutorOnDevice, FailuresTranslated) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    auto wrong = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev, "admin", "wrong"), dev.host(), 1);
    std::string body, type;

    v1_0::CError result = wrong->HttpGet("http://127.0.0.1/digest", body, type);
    EXPECT_EQ(result.getCode(), RTN_NOT_AUTHORIZED);
    EXPECT_EQ(result.getOrigin(), ORIGIN_NETWORK);
    EXPECT_EQ(result.getDetails(), "HTTP status 401: Unauthorized");
    EXPECT_EQ(dev.requests("/digest").back().status, 401);

    result = wrong->HttpGet("http://127.0.0.1/broken", body, type);
    EXPECT_EQ(result.getCode(), RTN_INTERNAL_ERROR);
    EXPECT_EQ(result.getOrigin(), ORIGIN_DEVICE);
    EXPECT_EQ(body, "broken-page") << "a GET keeps the error page";

    result = wrong->HttpPost("http://127.0.0.1/digest", "x", body);
    EXPECT_EQ(result.getCode(), RTN_NOT_AUTHORIZED);

    result = wrong->HttpGet("http://127.0.0.1/slow", body);
    EXPECT_EQ(result.getCode(), RTN_TIMEOUT) << result.getDetails();
}

TEST(HttpExecutorOnDevice, LearnsTheOfferedAuthenticationMethod) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    struct Row {
        const char* path;
        long settingsMethod;
        long afterGet;
        long afterPost;
    } rows[] = {
        {"/basic", -17, CURLAUTH_BASIC, CURLAUTH_BASIC},
        {"/digest", -17, CURLAUTH_DIGEST, CURLAUTH_DIGEST},
        {"/both", -17, CURLAUTH_BASIC | CURLAUTH_DIGEST, CURLAUTH_BASIC | CURLAUTH_DIGEST},
        {"/get", -17, -17, 0},        // no challenge: a GET answers the settings' mask, a POST 0
        {"/basic", CURLAUTH_BASIC, CURLAUTH_BASIC, 0}, // sent at once: never challenged
    };
    for (const Row& row : rows) {
        CHandlerAuth settings = deviceSettings(dev);
        settings.setAuthType(row.settingsMethod);
        auto executor = CHttpExecutor::CreateHttpExecutor(settings, dev.host(), 5);
        std::string body;
        EXPECT_FALSE(executor->HttpGet(std::string("http://127.0.0.1") + row.path, body)) << row.path;
        EXPECT_EQ(executor->getLastSecussedAuthType(), row.afterGet) << row.path;
        // The POST-only routes answer 404 to a GET; /get answers 404 to a POST: only the
        // learned method matters here.
        executor->HttpPost(std::string("http://127.0.0.1") + row.path, "x", body);
        EXPECT_EQ(executor->getLastSecussedAuthType(), row.afterPost) << row.path;
    }
}

TEST(HttpExecutorOnDevice, ChallengedPutIsSentAgain) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    auto executor = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev), dev.host(), 5);
    std::string body;
    const v1_0::CError result = executor->HttpPut("http://127.0.0.1/digest", std::string(5000, 'x'), body);
    EXPECT_FALSE(result) << result.getDetails();
    EXPECT_EQ(body, "digest-ok");
    EXPECT_TRUE(dev.requests("/digest").back().authorized);
}

TEST(HttpExecutorOnDevice, UserNameWithColon) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    auto executor = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev, "ad:min", "colon-pw"), dev.host(), 5);
    std::string body;
    EXPECT_FALSE(executor->HttpGet("http://127.0.0.1/digest", body));
    EXPECT_EQ(body, "digest-ok");
    EXPECT_EQ(dev.requests("/digest").back().user, "ad:min");
}

TEST(HttpExecutorOnDevice, LogLinesNeverShowThePassword) {
    orvane::fakehost::DevSim dev(kDeviceScenario);
    orvane::fakehost::SyslogCapture syslogLines;
    auto good = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev, "admin", "secret"), dev.host(), 5);
    auto bad = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev, "admin", "wrong-pw"), dev.host(), 5);
    std::string body;
    EXPECT_FALSE(good->HttpPost("http://127.0.0.1/post", "x", body));
    EXPECT_TRUE(bad->HttpPut("http://127.0.0.1/digest", "x", body));

    auto& lines = syslogLines.lines();
    ASSERT_EQ(lines.size(), 2u) << lines.str();
    const auto success = lines.find("return:posted");
    ASSERT_TRUE(success) << lines.str();
    EXPECT_EQ(success->level, LOG_DEBUG);
    EXPECT_EQ(success->text.rfind("TAVIX::\"[URL, cost-time=", 0), 0u) << success->text;
    EXPECT_NE(success->text.find("ms]http://127.0.0.1/post, return:posted\""), std::string::npos) << success->text;
    EXPECT_TRUE(lines.contains("]http://127.0.0.1/digest, Error:Unauthorized\"")) << lines.str();
    EXPECT_TRUE(lines.lacks("secret"));
    EXPECT_TRUE(lines.lacks("wrong-pw"));
}

TEST(HttpExecutorOnDevice, HttpsVerifiedAgainstTheTestAuthority) {
    orvane::fakehost::DevSim::Options options;
    options.https = true;
    orvane::fakehost::DevSim dev(kDeviceScenario, options);

    struct Row {
        const char* what;
        const char* listener;
        const char* cipher;
        RtnCode code;
    } rows[] = {
        {"good certificate, TLS library's ciphers", "https", "", RTN_SUCCESS},
        {"a named cipher list is passed through", "https", "RC4-MD5", RTN_FAILURE},
        {"wrong host name", "https-wronghost", "", RTN_AUTH_FAILED},
    };
    CHttpExecutor::SetCaBundle(dev.caFile());
    for (const Row& row : rows) {
        CHandlerAuth settings = deviceSettings(dev);
        settings.setSecure(CHandlerAuth::HIGH);
        settings.setPort(dev.port(row.listener));
        settings.setHttpsCipher(row.cipher);
        auto executor = CHttpExecutor::CreateHttpExecutor(settings, dev.host(), 5);
        std::string body;
        // The scheme becomes https whatever the URL says.
        const v1_0::CError result = executor->HttpGet("http://127.0.0.1/digest", body);
        EXPECT_EQ(result.getCode(), row.code) << row.what << ": " << result.getDetails();
        if (row.code == RTN_SUCCESS) {
            EXPECT_EQ(body, "digest-ok") << row.what;
        }
    }
    CHttpExecutor::SetCaBundle("");
    const auto requests = dev.requests("/digest");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().listener, "https");
    EXPECT_TRUE(requests.back().authorized);
}
