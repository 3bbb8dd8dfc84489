#include "halden/hdnAsyncHttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::handler_impl;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

const unsigned int kBad = 4294967295u;

error_code Ahc(int v) { return error_code(v, CAsyncHttpCategory::instance); }

// What the callbacks of one test received, in order.
struct Answers {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<error_code> codes;

    void add(const error_code& code) {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        cond.notify_all();
    }
    HttpCallback make() {
        return [this](const error_code& code) { add(code); };
    }
    bool waitFor(size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return codes.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return codes.size();
    }
    error_code at(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return codes.at(i);
    }
};

class RefusingPort {
public:
    RefusingPort() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~RefusingPort() { close(m_fd); }
    unsigned short port() const { return m_port; }

private:
    int m_fd;
    unsigned short m_port;
};

TEST(HttpConnectParamsTest, UriAndLogForm) {
    struct Row {
        const char* what;
        HttpConnectType type;
        const char* host;
        boost::optional<boost::uint16_t> port;
        std::string user, password;
        std::string uri, logged;
    };
    const Row rows[] = {
        {"https with port and user", HTTP_CONNECT_HTTPS, "cam.local", boost::uint16_t(8443), "admin", "pw",
         "https://admin:pw@cam.local:8443", "https://admin@cam.local:8443"},
        {"authority characters in user and password are encoded", HTTP_CONNECT_HTTP, "10.1.2.3", boost::none,
         "ad:min", "p@ss:w/rd%", "http://ad%3Amin:p%40ss%3Aw%2Frd%25@10.1.2.3", "http://ad%3Amin@10.1.2.3"},
        {"no user: no credentials at all", HTTP_CONNECT_HTTPS, "cam.local", boost::uint16_t(8443), "", "pw",
         "https://cam.local:8443", "https://cam.local:8443"},
        {"unknown scheme", static_cast<HttpConnectType>(7), "h", boost::uint16_t(1), "", "",
         "<invalid>://h:1", "<invalid>://h:1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SHttpConnectParams params(r.type, r.host);
        params.port = r.port;
        params.username = r.user;
        params.password = r.password;
        EXPECT_EQ(r.uri, params.getUri());
        std::ostringstream os;
        os << params;
        EXPECT_EQ(r.logged, os.str());
    }
}

class AsyncHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = CreateAsioService(2, [this](const char* text) {
            std::lock_guard<std::mutex> lock(sinkMutex);
            sinkTexts.push_back(text);
        });
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(sinkMutex);
        EXPECT_TRUE(sinkTexts.empty()) << sinkTexts.front();
    }

    std::unique_ptr<IAsyncHttpClient> client(const std::string& host, boost::optional<boost::uint16_t> port,
                                             const CHttpOptions& defaults = CHttpOptions()) {
        SHttpConnectParams params(HTTP_CONNECT_HTTP, host.c_str());
        params.port = port;
        return std::unique_ptr<IAsyncHttpClient>(IAsyncHttpClient::Create(service, params, defaults));
    }

    boost::shared_ptr<CAsioService> service;
    std::mutex sinkMutex;
    std::vector<std::string> sinkTexts;
};

// A transfer that curl ends inside its first action (malformed URL) must call back all the same.
TEST_F(AsyncHttpClientTest, TransportFailuresCallBackAndAdvanceTheNumber) {
    RefusingPort refusing;
    struct Row {
        const char* what;
        std::string host;
        boost::optional<boost::uint16_t> port;
        CURLcode expected;
    };
    const Row rows[] = {
        {"refused port", "127.0.0.1", refusing.port(), CURLE_COULDNT_CONNECT},
        {"malformed url", "[::1", boost::none, CURLE_URL_MALFORMAT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Answers answers;
        auto ahc = client(r.host, r.port);
        std::string body;
        for (unsigned int n = 0; n < 3; ++n) {
            EXPECT_EQ(n, ahc->get("/x", body, answers.make()));
            ASSERT_TRUE(answers.waitFor(n + 1));
            EXPECT_EQ(Curl_MakeErrorCode(r.expected), answers.at(n));
            EXPECT_TRUE(IsError(answers.at(n)));
        }
    }
}

TEST_F(AsyncHttpClientTest, NextTransferQueuedFromInsideTheCallback) {
    RefusingPort refusing;
    auto ahc = client("127.0.0.1", refusing.port());
    Answers answers;
    std::string body;
    std::vector<unsigned int> numbers;
    std::function<void(const error_code&)> chain = [&](const error_code& code) {
        if (numbers.size() < 3)
            numbers.push_back(ahc->get("/again", body, chain));
        answers.add(code);
    };
    EXPECT_EQ(0u, ahc->get("/first", body, chain));
    ASSERT_TRUE(answers.waitFor(4));
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3}), numbers);
}

// Deleting the client with a transfer queued or running answers it once, and nothing of the
// client runs afterwards (ASan and TSan watch this one).
TEST_F(AsyncHttpClientTest, DeleteRightAfterQueueingAnswersOnce) {
    RefusingPort refusing;
    for (int i = 0; i < 40; ++i) {
        Answers answers;
        std::string body;
        {
            auto ahc = client("127.0.0.1", refusing.port());
            ahc->get("/x", body, answers.make());
            if (i % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
        }
        ASSERT_EQ(1u, answers.count()) << "round " << i;
        error_code code = answers.at(0);
        EXPECT_TRUE(code == Ahc(1) || code == Curl_MakeErrorCode(CURLE_COULDNT_CONNECT)) << code.message();
    }
}

TEST_F(AsyncHttpClientTest, DeleteFromInsideItsOwnCallback) {
    RefusingPort refusing;
    Answers answers;
    std::string body;
    IAsyncHttpClient* ahc = client("127.0.0.1", refusing.port()).release();
    ahc->get("/x", body, [&](const error_code& code) {
        delete ahc;
        answers.add(code);
    });
    ASSERT_TRUE(answers.waitFor(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1u, answers.count());
}

TEST_F(AsyncHttpClientTest, RefusedOptionOfATransferComesThroughItsCallback) {
    RefusingPort refusing;
    auto ahc = client("127.0.0.1", refusing.port());
    Answers answers;
    std::string body;
    CHttpOptions bad(SCurlOption(static_cast<CURLoption>(9999), 1L));
    EXPECT_EQ(kBad, ahc->get("/x", body, answers.make(), bad));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(Curl_MakeErrorCode(CURLE_UNKNOWN_OPTION), answers.at(0));
    // The client goes on: the failed transfer neither stuck nor took a number.
    EXPECT_EQ(0u, ahc->get("/x", body, answers.make()));
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(Curl_MakeErrorCode(CURLE_COULDNT_CONNECT), answers.at(1));
}

TEST_F(AsyncHttpClientTest, RefusedDefaultOptionFailsCreate) {
    SHttpConnectParams params(HTTP_CONNECT_HTTP, "127.0.0.1");
    CHttpOptions bad(SCurlOption(static_cast<CURLoption>(9999), 1L));
    try {
        delete IAsyncHttpClient::Create(service, params, bad);
        ADD_FAILURE() << "no throw";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(Curl_MakeErrorCode(CURLE_UNKNOWN_OPTION), e.code());
    }
}

} // namespace
