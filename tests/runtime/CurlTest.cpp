#include "CurlTestKit.h"
#include "halden/hdnCurl.h"
#include "support/DevSim.h"
#include "support/FloodServer.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace curltest;
using namespace orvane::handler_impl;
using namespace std::chrono_literals;
namespace pt = boost::posix_time;

namespace {

TEST(UriCodingTest, Table) {
    struct Row {
        const char* what;
        std::string in;
        std::string encoded;
    };
    const Row rows[] = {
        {"unreserved stay", "AZaz09-._~", "AZaz09-._~"},
        {"reserved and space", "a b/c?d=e&f:g@h", "a%20b%2Fc%3Fd%3De%26f%3Ag%40h"},
        {"percent and plus", "100%+1", "100%25%2B1"},
        {"high bytes", "\xC3\xA9", "%C3%A9"},
        {"empty", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.encoded, UriEncode(r.in.data(), r.in.data() + r.in.size()));
        EXPECT_EQ(r.in, UriDecode(r.encoded.data(), r.encoded.data() + r.encoded.size()));
        EXPECT_EQ(r.encoded, UriEncode(r.in.c_str()));
        EXPECT_EQ(r.in, UriDecode(r.encoded.c_str()));
    }
}

TEST(UriCodingTest, RangesAndLengths) {
    // An empty range inside a longer text is empty, not the text up to its NUL.
    const char text[] = "a b";
    EXPECT_EQ("", UriEncode(text + 1, text + 1));
    EXPECT_EQ("", UriDecode(text + 1, text + 1));
    // A range stops at its end, with no NUL there.
    EXPECT_EQ("a%20", UriEncode(text, text + 2));
    // Length 0 runs to the NUL; a given length does not.
    EXPECT_EQ("a%20b", UriEncode(GetCurlGlobals(), text, 0));
    EXPECT_EQ("a", UriEncode(GetCurlGlobals(), text, 1));
    // A decoded NUL is kept.
    std::string nul = UriDecode("%00");
    ASSERT_EQ(1u, nul.size());
    EXPECT_EQ('\0', nul[0]);
    EXPECT_EQ(std::string("x\0y", 3), UriDecode(GetCurlGlobals(), "x%00yz", 6).substr(0, 3));

    auto service = CreateAsioService(1, [](const char*) {});
    CAsioCurl curl(service);
    CCurlClient client(GetCurlGlobals(), curl.getMulti());
    EXPECT_EQ("%2F", client.uriEncode("/", 0));
    EXPECT_EQ("/", client.uriDecode("%2F", 3));
    EXPECT_EQ("a%20", UriEncode(client.get(), "a b", 2));
}

// Results of a client's transfers, as its callback saw them.
struct Outcomes : Collected<CCurlClient::Result> {
    CCurlClient::Callback callback() {
        return [this](CCurlClient::Result r) { add(r); };
    }
};

class CurlEngineTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        curl.reset(new CAsioCurl(service));
    }
    void TearDown() override {
        if (curl) {
            onStrand([this] { clients.clear(); });
            // The driver goes on its own strand, as its owners must arrange.
            onStrand([this] { curl.reset(); });
        }
        ServiceTest::TearDown();
    }

    template <class F>
    void onStrand(F f) {
        std::promise<void> done;
        CAsioCurl* driver = curl.get();
        driver->post([&] {
            f();
            done.set_value();
        });
        ASSERT_EQ(std::future_status::ready, done.get_future().wait_for(10s));
    }

    boost::shared_ptr<CCurlClient> newClient() {
        auto client = boost::make_shared<CCurlClient>(GetCurlGlobals(), curl->getMulti());
        clients.push_back(client);
        return client;
    }

    std::unique_ptr<CAsioCurl> curl;
    std::vector<boost::shared_ptr<CCurlClient>> clients;
};

// Transfers that fail inside their first socket action leave curl's running count unchanged;
// their completion must be read all the same.
TEST_F(CurlEngineTest, FailuresWithoutAServerCallBack) {
    RefusingPort refusing;
    struct Row {
        const char* what;
        std::string url;
        CURLcode expected;
    };
    const Row rows[] = {
        {"refused port", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/", CURLE_COULDNT_CONNECT},
        {"unsupported scheme", "gopherx://127.0.0.1/", CURLE_UNSUPPORTED_PROTOCOL},
        {"malformed url", "http://[::1/", CURLE_URL_MALFORMAT},
        {"no host", "http://", CURLE_URL_MALFORMAT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Outcomes out;
        auto client = newClient();
        onStrand([&] {
            EXPECT_EQ(0u, client->getNextXfer());
            client->setopt_throw(CURLOPT_URL, r.url.c_str());
            client->activate(out.callback());
            EXPECT_EQ(1u, client->getNextXfer());
        });
        ASSERT_TRUE(out.waitFor(1));
        ASSERT_TRUE(out.results[0]);
        EXPECT_EQ(r.expected, *out.results[0]);
        onStrand([&] { EXPECT_EQ(1u, client->getNextXfer()); });
    }
}

// Many clients on one driver, all failing at once, each called back once.
TEST_F(CurlEngineTest, ManyRefusedTransfersEachCallBackOnce) {
    RefusingPort refusing;
    const std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    Outcomes out;
    onStrand([&] {
        for (int i = 0; i < 200; ++i) {
            auto client = newClient();
            client->setopt_throw(CURLOPT_URL, url.c_str());
            client->activate(out.callback());
        }
    });
    ASSERT_TRUE(out.waitFor(200));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(200u, out.count());
    for (auto& r : out.results)
        EXPECT_EQ(CURLE_COULDNT_CONNECT, r.value_or(CURLE_OK));
}

TEST_F(CurlEngineTest, RefusedOptionThrowsInTheCurlCategory) {
    auto client = newClient();
    onStrand([&] {
        try {
            client->setopt_throw(static_cast<CURLoption>(9999), 1L);
            ADD_FAILURE() << "no throw";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(Curl_MakeErrorCode(CURLE_UNKNOWN_OPTION), e.code());
        }
    });
}

const char* const kScenario = R"(
route /ok
  body hello
end
route /hole
  blackhole
end
stream /events
  interval 20
  part tick
end
)";

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

class CurlEngineDeviceTest : public CurlEngineTest {
protected:
    orvane::fakehost::DevSim dev{kScenario};

    // A client aimed at path, writing its body into *body; made on the strand.
    boost::shared_ptr<CCurlClient> aimed(const std::string& path, std::string* body) {
        auto client = newClient();
        aim(*client, path, body);
        return client;
    }
    void aim(CCurlClient& client, const std::string& path, std::string* body) {
        std::string url = dev.httpUrl(path);
        client.setopt_throw(CURLOPT_URL, url.c_str());
        client.setopt_throw(CURLOPT_WRITEFUNCTION, &AppendBody);
        client.setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(body));
    }
};

TEST_F(CurlEngineDeviceTest, CompletionAdvancesTheNumberAndOnlyTheLastCallbackRuns) {
    std::string body;
    Outcomes first, second;
    boost::shared_ptr<CCurlClient> client;
    onStrand([&] {
        client = aimed("/ok", &body);
        client->activate(first.callback());
        // A second activation while pending replaces the callback, same transfer.
        client->activate(second.callback());
        EXPECT_EQ(1u, client->getNextXfer());
    });
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(CURLE_OK, second.results[0].value_or(CURLE_FAILED_INIT));
    EXPECT_EQ("hello", body);
    EXPECT_EQ(0u, first.count());
    onStrand([&] { EXPECT_EQ(1u, client->getNextXfer()); });
    EXPECT_EQ(1u, dev.requests("/ok").size());
}

TEST_F(CurlEngineDeviceTest, CancelByNumberAndStartAgainFromTheCancelCallback) {
    std::string body;
    Outcomes warmup, cancelled, after;
    boost::shared_ptr<CCurlClient> client;
    onStrand([&] {
        client = aimed("/ok", &body);
        client->activate(warmup.callback());
    });
    ASSERT_TRUE(warmup.waitFor(1));
    // Transfer 0 completed, so the black hole runs as transfer 1.
    onStrand([&] {
        aim(*client, "/hole", &body);
        client->activate([&](CCurlClient::Result r) {
            cancelled.callback()(r);
            // Idle already, with the number kept: the next transfer may start right here.
            EXPECT_EQ(1u, client->getNextXfer());
            aim(*client, "/ok", &body);
            client->activate(after.callback());
        });
    });
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    onStrand([&] {
        EXPECT_FALSE(client->cancel(0));
        EXPECT_FALSE(client->cancel(2));
        EXPECT_EQ(2u, client->getNextXfer());
        EXPECT_TRUE(client->cancel(1));
    });
    ASSERT_TRUE(cancelled.waitFor(1));
    EXPECT_FALSE(cancelled.results[0]);
    ASSERT_TRUE(after.waitFor(1));
    EXPECT_EQ(CURLE_OK, after.results[0].value_or(CURLE_FAILED_INIT));
    onStrand([&] { EXPECT_EQ(2u, client->getNextXfer()); });
    EXPECT_EQ(2u, dev.requests("/ok").size());
}

TEST_F(CurlEngineDeviceTest, DestroyingAPendingClientCallsBackEmpty) {
    std::string body;
    Outcomes out;
    onStrand([&] { aimed("/hole", &body)->activate(out.callback()); });
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    onStrand([&] { clients.clear(); });
    ASSERT_TRUE(out.waitFor(1));
    EXPECT_FALSE(out.results[0]);
}

struct StreamCount {
    std::atomic<size_t> bytes{0};
    std::atomic<bool> offStrand{false};
    CAsioCurl* driver = nullptr;
    std::chrono::microseconds work{0}; // spent on each piece, as a parser would

    static size_t Write(char*, size_t size, size_t count, void* self) {
        auto* s = static_cast<StreamCount*>(self);
        if (!s->driver->runningInThisThread())
            s->offStrand = true;
        s->bytes += size * count;
        if (s->work.count())
            std::this_thread::sleep_for(s->work);
        return size * count;
    }
};

class CurlEngineStreamTest : public CurlEngineDeviceTest {
protected:
    StreamCount stream;
    Outcomes out;

    // Starts the device's 20 ms stream on a client of its own and waits for its first parts.
    void streamEvents() {
        stream.driver = curl.get();
        onStrand([&] {
            auto events = newClient();
            std::string url = dev.httpUrl("/events");
            events->setopt_throw(CURLOPT_URL, url.c_str());
            events->setopt_throw(CURLOPT_WRITEFUNCTION, &StreamCount::Write);
            events->setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(&stream));
            events->activate(out.callback());
        });
        for (int i = 0; i < 500 && stream.bytes < 500; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(stream.bytes, 500u);
        EXPECT_FALSE(stream.offStrand);
    }
};

// Shutdown stops the driver without touching the transfers; their owners end them.
TEST_F(CurlEngineStreamTest, ShutdownLeavesPendingTransfersToTheirOwners) {
    std::string body;
    onStrand([&] { aimed("/hole", &body)->activate(out.callback()); });
    streamEvents();

    curl->shutdown();
    onStrand([] {});
    size_t stopped = stream.bytes;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(stopped, stream.bytes.load());
    EXPECT_EQ(0u, out.count());

    curl->shutdown(); // a second run changes nothing
    onStrand([&] {
        for (auto& c : clients)
            c->cancelAll();
    });
    ASSERT_TRUE(out.waitFor(2));
    EXPECT_FALSE(out.results[0]);
    EXPECT_FALSE(out.results[1]);
}

// While a stream runs, a worker waits on curl's set itself, holding the strand: every post must
// call it away at once, not when its wait ends on its own. That holds for work posted from the
// strand too (a removal posts its clean-up), which queues behind the pass the wake-up started.
TEST_F(CurlEngineStreamTest, PostsRunPromptlyWhileAStreamRuns) {
    streamEvents();
    auto slowest = std::chrono::steady_clock::duration::zero();
    auto slowestChained = slowest;
    for (int i = 0; i < 20; ++i) {
        // Parts arrive every 20 ms: by the next post a worker waits on the set again.
        std::this_thread::sleep_for(50ms);
        auto start = std::chrono::steady_clock::now();
        onStrand([] {});
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);

        std::this_thread::sleep_for(50ms);
        std::promise<void> chained;
        start = std::chrono::steady_clock::now();
        onStrand([&] { curl->post([&] { chained.set_value(); }); });
        ASSERT_EQ(std::future_status::ready, chained.get_future().wait_for(10s));
        slowestChained = std::max(slowestChained, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 400);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowestChained).count(), 400);
    EXPECT_FALSE(stream.offStrand);
}

// The worker that stays on curl's set goes on staying behind posts and past its time limit
// without handing the set back; once the last transfer ends the set goes back to the reactor,
// which hears the next transfer.
TEST_F(CurlEngineStreamTest, StaysGoOnPastTheirLimitAndHandTheSetBackWhenTransfersEnd) {
    streamEvents();
    for (int i = 0; i < 12; ++i) { // 2.4 s: twice the stay limit
        const size_t before = stream.bytes;
        std::this_thread::sleep_for(200ms);
        onStrand([] {});
        EXPECT_GT(stream.bytes.load(), before) << "round " << i;
    }
    onStrand([&] {
        for (auto& c : clients)
            c->cancelAll();
    });
    ASSERT_TRUE(out.waitFor(1));
    std::this_thread::sleep_for(300ms); // the stay sees no transfer left and ends
    std::string body;
    onStrand([&] { aimed("/ok", &body)->activate(out.callback()); });
    ASSERT_TRUE(out.waitFor(2));
    EXPECT_EQ(CURLE_OK, out.results[1].value_or(CURLE_FAILED_INIT));
    EXPECT_EQ("hello", body);
}

// The set's own timer runs its callback on the strand, never before its time, the latest time
// given winning: through the reactor while no transfer runs, and while a worker stays on the set.
TEST_F(CurlEngineStreamTest, TheSetsTimerRunsOnTheStrandWhetherOrNotAWorkerStays) {
    struct Fired {
        std::mutex mutex;
        std::condition_variable cond;
        std::vector<pt::ptime> at;
        bool offStrand = false;
    } fired;
    CAsioCurl* driver = curl.get();
    const boost::shared_ptr<CCurlMulti> multi = curl->getMulti();
    multi->setTimerCallback([&fired, driver] {
        std::lock_guard<std::mutex> lock(fired.mutex);
        fired.at.push_back(pt::microsec_clock::universal_time());
        fired.offStrand = fired.offStrand || !driver->runningInThisThread();
        fired.cond.notify_all();
    });
    const auto firesOnce = [&](const char* when) {
        SCOPED_TRACE(when);
        std::unique_lock<std::mutex> lock(fired.mutex);
        fired.at.clear();
        const pt::ptime start = pt::microsec_clock::universal_time();
        lock.unlock();
        ASSERT_TRUE(multi->setTimerAt(start + pt::seconds(5)));
        ASSERT_TRUE(multi->setTimerAt(start + pt::milliseconds(80))); // the latest wins
        lock.lock();
        ASSERT_TRUE(fired.cond.wait_for(lock, 3s, [&] { return !fired.at.empty(); }));
        EXPECT_GE(fired.at[0], start + pt::milliseconds(80));
        lock.unlock();
        std::this_thread::sleep_for(200ms);
        lock.lock();
        EXPECT_EQ(fired.at.size(), 1u);
        fired.at.clear();
        lock.unlock();
        ASSERT_TRUE(multi->setTimerAt(start - pt::seconds(1))); // past: at once
        lock.lock();
        EXPECT_TRUE(fired.cond.wait_for(lock, 1s, [&] { return !fired.at.empty(); }));
    };
    firesOnce("idle");
    streamEvents();
    firesOnce("while a worker stays on the set");
    EXPECT_FALSE(fired.offStrand);
}

// What a part's handler put off (an event's push) runs before the next socket's part is read,
// even when both sockets were ready at the same wait.
TEST_F(CurlEngineStreamTest, WorkPutOffByAPartRunsBeforeTheNextSocketIsRead) {
    struct Stream {
        std::mutex* mutex;
        std::string* log;
        char name; // its writes in capitals, its put-off work in small letters
        static size_t Write(char*, size_t size, size_t count, void* p) {
            auto* s = static_cast<Stream*>(p);
            {
                std::lock_guard<std::mutex> lock(*s->mutex);
                *s->log += static_cast<char>(std::toupper(s->name));
            }
            CAsioWorker::AfterHandler(&Stream::PutOff, s);
            return size * count;
        }
        // Longer than the streams' period: both have a part ready when it ends.
        static void PutOff(void* p) {
            auto* s = static_cast<Stream*>(p);
            {
                std::lock_guard<std::mutex> lock(*s->mutex);
                *s->log += s->name;
            }
            std::this_thread::sleep_for(30ms);
        }
    };
    std::mutex mutex;
    std::string log;
    Stream a{&mutex, &log, 'a'}, b{&mutex, &log, 'b'};
    onStrand([&] {
        for (Stream* s : {&a, &b}) {
            auto client = newClient();
            const std::string url = dev.httpUrl("/events");
            client->setopt_throw(CURLOPT_URL, url.c_str());
            client->setopt_throw(CURLOPT_WRITEFUNCTION, &Stream::Write);
            client->setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(s));
            client->activate(out.callback());
        }
    });
    // The first parts may come through the io_service's own read, which works its whole batch
    // before the handler returns; then a worker stays on the set.
    std::this_thread::sleep_for(300ms);
    size_t from;
    {
        std::lock_guard<std::mutex> lock(mutex);
        from = log.size();
    }
    std::this_thread::sleep_for(600ms);
    onStrand([&] { clients.clear(); });
    std::lock_guard<std::mutex> lock(mutex);
    const std::string seen = log.substr(from);
    EXPECT_GT(seen.size(), 20u) << seen;
    // One socket's action may write twice; another's write must not come before its work.
    EXPECT_EQ(std::string::npos, seen.find("AB")) << seen;
    EXPECT_EQ(std::string::npos, seen.find("BA")) << seen;
}

// A device that sends faster than the strand can work holds it for one pass at a time: the
// other transfers keep their parts and posted work runs between passes.
TEST_F(CurlEngineStreamTest, AFloodStarvesNeitherTheOtherTransfersNorPostedWork) {
    streamEvents();
    orvane::fakehost::FloodServer flood(orvane::fakehost::FloodServer::Body);
    StreamCount flooded;
    flooded.driver = curl.get();
    // Working its pieces is slower than the device sends them: the socket is never drained.
    flooded.work = 500us;
    boost::shared_ptr<CCurlClient> floodClient;
    onStrand([&] {
        floodClient = newClient();
        const std::string url = flood.url("/flood");
        floodClient->setopt_throw(CURLOPT_URL, url.c_str());
        floodClient->setopt_throw(CURLOPT_WRITEFUNCTION, &StreamCount::Write);
        floodClient->setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(&flooded));
        floodClient->activate(out.callback());
    });
    for (int i = 0; i < 1000 && flooded.bytes < (1u << 20); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(flooded.bytes, 1u << 20);

    auto slowest = std::chrono::steady_clock::duration::zero();
    const size_t before = stream.bytes;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(50ms);
        auto start = std::chrono::steady_clock::now();
        onStrand([] {});
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    // A bound on starvation, not a speed: a strand held by the flood never answers at all, and
    // one behind a growing queue of curl's time-out actions answers later and later. A pass here
    // is a few of the flood's runs of about 60 ms.
    EXPECT_LT(slowest, 1s);
    // The 20 ms stream went on beside the flood: dozens of parts of some 70 bytes in that time.
    EXPECT_GT(stream.bytes.load(), before + 5 * 60);
    EXPECT_FALSE(stream.offStrand);
    EXPECT_FALSE(flooded.offStrand);
    EXPECT_EQ(0u, out.count());
    // Its counter goes with this scope.
    onStrand([&] { floodClient->cancelAll(); });
}

// The event service's teardown: shutdown posted, the io_service stopped, the driver destroyed
// off the strand at once, while a worker may still be waiting on the set.
TEST_F(CurlEngineStreamTest, StopAndDestroyOffTheStrandWhileAStreamRuns) {
    streamEvents();
    curl->shutdown();
    service->ioService->stop();
    curl.reset();
    size_t stopped = stream.bytes;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stopped, stream.bytes.load());
    // No worker runs the driver's handlers any more: the clients may go from here.
    clients.clear();
    ASSERT_TRUE(out.waitFor(1));
    EXPECT_FALSE(out.results[0]);
    // Work still queued on the stopped io_service holds the curl timer, which holds the
    // service and so the io_service itself: run it here, or all of it leaks.
    service->ioService->restart();
    service->ioService->poll();
}

} // namespace
