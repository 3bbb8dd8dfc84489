#include "CurlTestKit.h"
#include "halden/hdnAsyncHttpClient.h"
#include "support/DevSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace curltest;
using namespace orvane::handler_impl;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

const unsigned int kBad = 4294967295u;

error_code Ahc(int v) { return error_code(v, CAsyncHttpCategory::instance); }

// Runs the call on a thread of its own; false when it has not returned within the limit (the
// thread is then left behind, blocked, so that the test fails instead of hanging).
bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([done, call] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(limit) == std::future_status::ready;
}

// What the callbacks of one test received, in order.
struct Answers : Collected<error_code> {
    HttpCallback make() {
        return [this](const error_code& code) { add(code); };
    }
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

class AsyncHttpClientTest : public ServiceTest {
protected:
    std::unique_ptr<IAsyncHttpClient> client(const std::string& host, boost::optional<boost::uint16_t> port,
                                             const CHttpOptions& defaults = CHttpOptions()) {
        SHttpConnectParams params(HTTP_CONNECT_HTTP, host.c_str());
        params.port = port;
        return std::unique_ptr<IAsyncHttpClient>(IAsyncHttpClient::Create(service, params, defaults));
    }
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

// An idle client has nothing queued to wait for: deleting it needs no worker, neither when the
// deleting thread is the only one nor when there is none.
TEST_F(AsyncHttpClientTest, DeletingAnIdleClientNeedsNoWorker) {
    RefusingPort refusing;
    auto create = [&](const boost::shared_ptr<CAsioService>& on) {
        SHttpConnectParams params(HTTP_CONNECT_HTTP, "127.0.0.1");
        params.port = refusing.port();
        return IAsyncHttpClient::Create(on, params);
    };
    auto quiet = [](const char*) {};
    std::string body;

    {
        SCOPED_TRACE("from a handler on the only worker");
        auto one = CreateAsioService(1, quiet);
        IAsyncHttpClient* idle = create(one);
        Answers answers;
        idle->get("/x", body, answers.make()); // its driver has worked once
        ASSERT_TRUE(answers.waitFor(1));
        auto deleted = std::make_shared<std::promise<void>>();
        one->ioService->post([idle, deleted] {
            delete idle;
            deleted->set_value();
        });
        EXPECT_EQ(std::future_status::ready, deleted->get_future().wait_for(5s));
    }
    {
        SCOPED_TRACE("from another client's callback on the only worker");
        auto one = CreateAsioService(1, quiet);
        std::unique_ptr<IAsyncHttpClient> other(create(one));
        IAsyncHttpClient* idle = create(one);
        auto deleted = std::make_shared<std::promise<void>>();
        other->get("/x", body, [idle, deleted](const error_code&) {
            delete idle;
            deleted->set_value();
        });
        EXPECT_EQ(std::future_status::ready, deleted->get_future().wait_for(5s));
    }
    {
        SCOPED_TRACE("no worker at all");
        auto none = CreateAsioService(0, quiet);
        IAsyncHttpClient* idle = create(none);
        EXPECT_TRUE(returnsWithin(5s, [idle] { delete idle; }));
        none->ioService->poll();
    }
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

const char* const kScenario = R"(
route /ok
  body hello
end
route /missing
  status 404
  body nope
end
route /busy
  status 503
end
route /hole
  blackhole
end
)";

class AsyncHttpDeviceTest : public AsyncHttpClientTest {
protected:
    orvane::fakehost::DevSim dev{kScenario};

    std::unique_ptr<IAsyncHttpClient> device(const CHttpOptions& defaults = CHttpOptions()) {
        return client(dev.host(), dev.port("http"), defaults);
    }
    std::string lastMethod(const std::string& path) {
        auto r = dev.requests(path);
        return r.empty() ? std::string() : r.back().method;
    }
};

TEST_F(AsyncHttpDeviceTest, StatusesOfEveryTransferKind) {
    // The device never answers "100 Continue"; a default option keeps uploads from waiting.
    auto ahc = device(CHttpOptions(SCurlOption(CURLOPT_EXPECT_100_TIMEOUT_MS, 10L)));
    const char upload[] = "0123456789";
    size_t filled = 0;
    HttpFillFunction fill = [&](char* buffer, unsigned long capacity) -> size_t {
        size_t n = std::min<size_t>(capacity, 10 - filled);
        std::memcpy(buffer, upload + filled, n);
        filled += n;
        return n;
    };
    struct Row {
        const char* what;
        std::function<unsigned int(Answers&, std::string&)> start;
        const char* path;
        const char* method;
        int status;
        const char* body;
    };
    const Row rows[] = {
        {"get 200", [&](Answers& a, std::string& out) { return ahc->get("/ok", out, a.make()); }, "/ok", "GET", 200,
         "hello"},
        {"get 404", [&](Answers& a, std::string& out) { return ahc->get("/missing", out, a.make()); }, "/missing",
         "GET", 404, "nope"},
        {"get 503", [&](Answers& a, std::string& out) { return ahc->get("/busy", out, a.make()); }, "/busy", "GET",
         503, ""},
        {"put a range", [&](Answers& a, std::string&) { return ahc->put("/ok", upload, upload + 10, a.make()); },
         "/ok", "PUT", 200, ""},
        {"put an empty range", [&](Answers& a, std::string&) { return ahc->put("/ok", upload, upload, a.make()); },
         "/ok", "PUT", 200, ""},
        {"put from a fill function", [&](Answers& a, std::string&) { return ahc->put("/ok", 10, fill, a.make()); },
         "/ok", "PUT", 200, ""},
        {"post", [&](Answers& a, std::string& out) { return ahc->post("/ok", upload, upload + 10, out, a.make()); },
         "/ok", "POST", 200, "hello"},
        {"get after uploads is a get again",
         [&](Answers& a, std::string& out) { return ahc->get("/ok", out, a.make()); }, "/ok", "GET", 200, "hello"},
        {"failonerror still reports the status",
         [&](Answers& a, std::string& out) {
             return ahc->get("/missing", out, a.make(), CHttpOptions(SCurlOption(CURLOPT_FAILONERROR, 1L)));
         },
         "/missing", "GET", 404, ""},
    };
    unsigned int expectedNumber = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Answers answers;
        std::string out;
        EXPECT_EQ(expectedNumber++, r.start(answers, out));
        ASSERT_TRUE(answers.waitFor(1));
        error_code code = answers.at(0);
        EXPECT_EQ(Http_MakeErrorCode(r.status), code) << code.message();
        EXPECT_EQ(r.status >= 400, IsError(code));
        EXPECT_EQ(r.body, out);
        EXPECT_EQ(r.method, lastMethod(r.path));
    }
    EXPECT_EQ(10u, filled);
    EXPECT_EQ("HTTP status 404: Not Found", TranslateError(Http_MakeErrorCode(404)).getDetails());
}

TEST_F(AsyncHttpDeviceTest, TimeOutOfATransfer) {
    auto ahc = device(CHttpOptions(SCurlOption(CURLOPT_TIMEOUT_MS, 300L)));
    Answers answers;
    std::string out;
    ahc->get("/hole", out, answers.make());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(Curl_MakeErrorCode(CURLE_OPERATION_TIMEDOUT), answers.at(0));
    EXPECT_EQ(orvane::device_handler::RTN_TIMEOUT, TranslateError(answers.at(0)).getCode());
}

// One transfer at a time: a second is refused through its callback, later; the first goes on
// until cancelled by its own number, which the next transfer then gets again.
TEST_F(AsyncHttpDeviceTest, SecondTransferRefusedAndCancelByNumber) {
    auto ahc = device();
    Answers first, second, third;
    std::string out;
    unsigned int n = ahc->get("/hole", out, first.make());
    EXPECT_EQ(0u, n);
    EXPECT_EQ(kBad, ahc->get("/ok", out, second.make()));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(Ahc(2), second.at(0));
    EXPECT_EQ("Attempted to queue xfer while one still in progress", TranslateError(second.at(0)).getDetails());

    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    ahc->cancel(n + 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0u, first.count());
    ahc->cancel(n);
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(Ahc(1), first.at(0));
    CError e = TranslateError(first.at(0));
    EXPECT_EQ(orvane::device_handler::RTN_CANCELED, e.getCode());
    EXPECT_EQ(orvane::device_handler::ORIGIN_HANDLER, e.getOrigin());
    EXPECT_EQ("Canceled by caller", e.getDetails());

    EXPECT_EQ(n, ahc->get("/ok", out, third.make()));
    ASSERT_TRUE(third.waitFor(1));
    EXPECT_EQ(Http_MakeErrorCode(200), third.at(0));
}

// A transfer queued from inside a cancelled transfer's callback gets the number it runs under,
// so cancelling by that number reaches it.
TEST_F(AsyncHttpDeviceTest, NumberFromInsideACancelCallbackCancelsItsTransfer) {
    auto ahc = device();
    Answers first, second;
    std::string out;
    std::mutex numberMutex;
    unsigned int inner = kBad;
    unsigned int n = ahc->get("/hole", out, [&](const error_code& code) {
        std::lock_guard<std::mutex> lock(numberMutex);
        inner = ahc->get("/hole", out, second.make());
        first.add(code);
    });
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    ahc->cancel(n);
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(Ahc(1), first.at(0));
    std::lock_guard<std::mutex> lock(numberMutex);
    EXPECT_EQ(n, inner);
    ASSERT_TRUE(dev.waitForRequests("/hole", 2));
    ahc->cancel(inner);
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(Ahc(1), second.at(0));
}

// Options a transfer set for itself do not reach the next one (a method, a freed header list).
TEST_F(AsyncHttpDeviceTest, OwnOptionsEndWithTheirTransfer) {
    auto ahc = device();
    Answers answers;
    std::string out;
    curl_slist* headers = curl_slist_append(nullptr, "X-Probe: 1");
    CHttpOptions own(SCurlOption(CURLOPT_CUSTOMREQUEST, std::string("DELETE")));
    own.append(CHttpOptions(SCurlOption(CURLOPT_HTTPHEADER, static_cast<void*>(headers))));
    ahc->get("/ok", out, answers.make(), own);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ("DELETE", lastMethod("/ok"));
    curl_slist_free_all(headers);
    ahc->get("/ok", out, answers.make());
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(Http_MakeErrorCode(200), answers.at(1));
    EXPECT_EQ("GET", lastMethod("/ok"));
}

// Deleting clients while their transfers hang: each callback says cancelled, once.
TEST_F(AsyncHttpDeviceTest, DeleteWhileTransfersArePending) {
    const size_t count = 20;
    Answers answers;
    std::string out[count];
    {
        std::vector<std::unique_ptr<IAsyncHttpClient>> clients;
        for (size_t i = 0; i < count; ++i) {
            clients.push_back(device());
            clients.back()->get("/hole", out[i], answers.make());
        }
        ASSERT_TRUE(dev.waitForRequests("/hole", count));
        EXPECT_EQ(0u, answers.count());
    }
    ASSERT_EQ(count, answers.count());
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(Ahc(1), answers.at(i));
}

// io_service::stop() does not stop a worker that is inside the client: deleting waits for it to
// leave, whether it runs the completion callback (which queues the next transfer) or a fill
// function inside curl's socket action.
TEST_F(AsyncHttpDeviceTest, DeleteAfterStopWaitsForTheWorkerInside) {
    for (bool inFill : {false, true}) {
        SCOPED_TRACE(inFill ? "fill function" : "completion callback");
        service = CreateAsioService(2, [](const char*) {});
        IAsyncHttpClient* ahc = device(CHttpOptions(SCurlOption(CURLOPT_EXPECT_100_TIMEOUT_MS, 10L))).release();
        std::atomic<bool> deleted{false};
        std::atomic<bool> sawDeleted{false};
        std::atomic<bool> once{false};
        std::promise<void> entered;
        Answers answers;
        std::string out, next;
        // Holds the worker long enough for the delete to start beside it.
        auto stayInside = [&] {
            if (once.exchange(true))
                return false;
            entered.set_value();
            std::this_thread::sleep_for(200ms);
            sawDeleted = deleted.load();
            return true;
        };
        if (inFill) {
            ahc->put("/ok", 10, [&](char* buffer, unsigned long capacity) -> size_t {
                if (!stayInside() || capacity < 10)
                    return 0;
                std::memcpy(buffer, "0123456789", 10);
                return 10;
            }, answers.make());
        } else {
            ahc->get("/ok", out, [&](const error_code& code) {
                answers.add(code);
                if (stayInside())
                    ahc->get("/ok", next, answers.make());
            });
        }
        ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(10s));
        service->ioService->stop();
        EXPECT_TRUE(returnsWithin(5s, [&] {
            delete ahc;
            deleted = true;
        }));
        EXPECT_FALSE(sawDeleted) << "the delete returned while a worker was inside the client";
        // Run down what is still queued (the refused next transfer's answer among it).
        service->ioService->restart();
        service->ioService->poll();
        if (inFill) {
            ASSERT_EQ(1u, answers.count());
            EXPECT_TRUE(answers.at(0) == Ahc(1) || answers.at(0) == Http_MakeErrorCode(200)) << answers.at(0);
        } else {
            ASSERT_EQ(2u, answers.count());
            EXPECT_EQ(Http_MakeErrorCode(200), answers.at(0));
            EXPECT_EQ(Ahc(3), answers.at(1)) << "refused: the client was shutting down";
        }
    }
}

// A range that ends before it begins is refused by curl inside the setup: the callback gets
// curl's error and the next transfer runs from a clean handle.
TEST_F(AsyncHttpDeviceTest, InvertedRangeAnswersTheCurlErrorAndTheClientGoesOn) {
    auto ahc = device();
    const char data[] = "0123456789";
    std::string out;
    struct Row {
        const char* what;
        std::function<unsigned int(const HttpCallback&)> start;
    };
    const Row rows[] = {
        {"put", [&](const HttpCallback& cb) { return ahc->put("/ok", data + 5, data, cb); }},
        {"post", [&](const HttpCallback& cb) { return ahc->post("/ok", data + 5, data, out, cb); }},
    };
    unsigned int number = 0; // a refused setup takes none
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Answers answers;
        EXPECT_EQ(kBad, r.start(answers.make()));
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_EQ(Curl_MakeErrorCode(CURLE_BAD_FUNCTION_ARGUMENT), answers.at(0));
        out.clear();
        EXPECT_EQ(number++, ahc->get("/ok", out, answers.make()));
        ASSERT_TRUE(answers.waitFor(2));
        EXPECT_EQ(Http_MakeErrorCode(200), answers.at(1));
        EXPECT_EQ("GET", lastMethod("/ok"));
        EXPECT_EQ("hello", out);
    }
}

// With the service stopped no handler runs: deleting still answers the pending transfer, on
// the deleting thread.
TEST_F(AsyncHttpDeviceTest, DeleteAfterTheServiceStopped) {
    Answers answers;
    std::string out;
    auto ahc = device();
    ahc->get("/hole", out, answers.make());
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    service->ioService->stop();
    ahc.reset();
    ASSERT_EQ(1u, answers.count());
    EXPECT_EQ(Ahc(1), answers.at(0));
    // Work still queued holds the driver's timer, which holds the service: run it down here,
    // as nothing else will, so the io_service can go.
    service->ioService->restart();
    service->ioService->poll();
}

} // namespace
