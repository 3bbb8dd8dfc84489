// The simulated device over HTTP, driven by libcurl: authentication, scripted answers, event
// feeds and the control channel.
#include "CurlClient.h"

#include <support/DevSim.h>

#include <gtest/gtest.h>

#include <thread>

using orvane::fakehost::DevSim;
using namespace devsimtest;

namespace {

// Starts simulated devices from scenario texts, sends them real requests, and checks both ends:
// the reply the client received and the request log the device kept. Each test owns its device, so
// routes and sequence positions do not leak between tests. Plain answers go through the blocking
// get(), while long feeds use StreamReader and wait until the device reports the stream open
// before injecting events. libcurl's global state is set up once for the whole run, ahead of the
// reader threads.
class CurlGlobal : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
    void TearDown() override { curl_global_cleanup(); }
};
// The initializer registers the environment before main() runs the tests. GoogleTest takes
// ownership of the object, so nothing deletes it here.
const auto* const kCurl = ::testing::AddGlobalTestEnvironment(new CurlGlobal);

// Each body is "ok-" plus the route's name, which the test uses to derive the expected text. The
// second password contains a colon, so Basic credentials must be split at the first colon only.
const char* const kAuthScenario = R"(
realm devsim-test
user admin secret
user viewer pass:word
route /basic
  auth basic
  body ok-basic
end
route /digest
  auth digest
  body ok-digest
end
route /both
  auth both
  body ok-both
end
route /open
  body ok-open
end
)";

TEST(DevSimAuth, ChallengesAnsweredByCurl) {
    DevSim dev(kAuthScenario);
    // The two refusal rows log different schemes. curl sends Basic credentials unasked, so the
    // digest device sees "basic"; for Digest it needs a challenge first, which the basic device
    // never gives, so "none" is logged.
    struct Row {
        const char* what;
        const char* path;
        unsigned long clientAuth;
        const char* user;
        const char* password;
        long status;
        const char* loggedScheme; // of the last request of the exchange
    };
    const Row rows[] = {
        {"basic, right password", "/basic", CURLAUTH_BASIC, "admin", "secret", 200, "basic"},
        {"basic, wrong password", "/basic", CURLAUTH_BASIC, "admin", "nope", 401, "basic"},
        {"basic, unknown user", "/basic", CURLAUTH_BASIC, "root", "secret", 401, "basic"},
        {"basic, password with a colon", "/basic", CURLAUTH_BASIC, "viewer", "pass:word", 200, "basic"},
        {"digest, right password", "/digest", CURLAUTH_DIGEST, "admin", "secret", 200, "digest"},
        {"digest, wrong password", "/digest", CURLAUTH_DIGEST, "admin", "nope", 401, "digest"},
        {"digest device refuses basic", "/digest", CURLAUTH_BASIC, "admin", "secret", 401, "basic"},
        {"basic device refuses digest", "/basic", CURLAUTH_DIGEST, "admin", "secret", 401, "none"},
        {"both offered, curl takes digest", "/both", CURLAUTH_ANY, "admin", "secret", 200, "digest"},
        {"both offered, basic accepted", "/both", CURLAUTH_BASIC, "admin", "secret", 200, "basic"},
        {"both offered, wrong password", "/both", CURLAUTH_ANY, "admin", "nope", 401, "digest"},
        {"no authentication demanded", "/open", CURLAUTH_NONE, "", "", 200, "none"},
        {"no credentials where demanded", "/digest", CURLAUTH_NONE, "", "", 401, "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dev.reset();
        Reply r = get({dev.httpUrl(row.path), row.clientAuth, row.user, row.password});
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, row.status);
        if (row.status == 200) {
            // Skipping the slash turns "/basic" into "ok-basic".
            EXPECT_EQ(r.body, std::string("ok-") + (row.path + 1));
        }
        auto reqs = dev.requests(row.path);
        ASSERT_FALSE(reqs.empty());
        // A digest login takes two requests, the challenged one and the answer to it, so only the
        // last one shows the outcome.
        EXPECT_EQ(reqs.back().auth, row.loggedScheme);
        // The open route counts as authorized too, although no credentials were sent.
        EXPECT_EQ(reqs.back().authorized, row.status == 200);
        EXPECT_EQ(reqs.back().status, row.status);
    }
    // What a 401 offers, as libcurl reads it.
    EXPECT_EQ(get({dev.httpUrl("/both")}).authAvail, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    EXPECT_EQ(get({dev.httpUrl("/digest")}).authAvail, static_cast<long>(CURLAUTH_DIGEST));
    EXPECT_EQ(get({dev.httpUrl("/basic")}).authAvail, static_cast<long>(CURLAUTH_BASIC));

    // No path, body, realm or user name in the scenario contains either text, so a match could
    // only come from a password.
    std::string log = dev.logText();
    EXPECT_EQ(log.find("secret"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(log.find("pass:word"), std::string::npos) << "a password reached the log";
}

TEST(DevSimHttp, ScriptedAnswers) {
    // In this raw string, \r\n is four plain characters, which the simulator turns into a line
    // end. The here-document keeps its final newline, as the expected XML body shows, and a route
    // without a type answers as text/plain.
    DevSim dev(R"(
model VX-100
serial 00042
# The same path answers by query; the most specific route wins.
route /cgi-bin/param.cgi?action=list
  body generic
end
route /cgi-bin/param.cgi?action=list&group=Brand
  type text/plain
  body root.Brand.ProdNbr=${model}\r\nroot.Brand.Serial=${serial}\r\n
end
route /cgi-bin/info.xml
  type application/xml; charset=UTF-8
  header X-Device: ${model}
  body <<XML
<DeviceInfo version="1.0"><model>${model}</model><serial>${serial}</serial></DeviceInfo>
XML
end
route /slow
  delay 300
  status 503
  type text/html
  body busy
end
route /post-only
  method POST
  body posted
end
)");
    // A null type or body is not compared; the 404 rows check the status alone.
    struct Row {
        const char* what;
        const char* target;
        long status;
        const char* type;
        const char* body;
    };
    // The order of query parameters does not matter for matching. With group=Brand both param.cgi
    // routes fit and the one naming more parameters wins; group=Other leaves only the generic one.
    const Row rows[] = {
        {"text answer, params in another order", "/cgi-bin/param.cgi?group=Brand&action=list", 200, "text/plain",
         "root.Brand.ProdNbr=VX-100\r\nroot.Brand.Serial=00042\r\n"},
        {"less specific route", "/cgi-bin/param.cgi?action=list&group=Other", 200, "text/plain", "generic"},
        {"XML answer", "/cgi-bin/info.xml", 200, "application/xml; charset=UTF-8",
         "<DeviceInfo version=\"1.0\"><model>VX-100</model><serial>00042</serial></DeviceInfo>\n"},
        {"scripted status after a delay", "/slow", 503, "text/html", "busy"},
        {"unknown path", "/nothing", 404, nullptr, nullptr},
        {"query the route demands is missing", "/cgi-bin/param.cgi", 404, nullptr, nullptr},
        {"method the route does not take", "/post-only", 404, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reply r = get({dev.httpUrl(row.target)});
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, row.status);
        if (row.type) {
            EXPECT_EQ(r.type, row.type);
        }
        if (row.body) {
            EXPECT_EQ(r.body, row.body);
        }
        if (std::string(row.target) == "/slow") {
            // Only the lower bound is checked, since a busy machine may take longer.
            EXPECT_GE(r.elapsedMs, 300);
        }
    }
    auto reqs = dev.requests("/cgi-bin/param.cgi");
    // Three rows use this path, and the one answered with 404 is logged as well. The query is
    // recorded as sent, not reordered.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].query, "group=Brand&action=list");
    EXPECT_EQ(reqs[0].method, "GET");
}

TEST(DevSimHttp, PolledSequenceAndBlackHole) {
    DevSim dev(R"(
route /poll/last
  answer 200 text/plain dc1=closed
  answer 401
  answer 503 text/plain busy
end
route /poll/cycle
  answer 200 text/plain a
  answer 200 text/plain b
  then cycle
end
route /hole
  blackhole
end
)");
    // Once its three answers are used up, the route repeats the last one, so the fourth request
    // gets 503 again.
    const long lastStatuses[] = {200, 401, 503, 503};
    for (long want : lastStatuses) EXPECT_EQ(get({dev.httpUrl("/poll/last")}).status, want);
    std::string seq;
    for (int i = 0; i < 5; ++i) seq += get({dev.httpUrl("/poll/cycle")}).body;
    // With "then cycle" the sequence wraps instead: five requests over two answers give a, b, a,
    // b, a.
    EXPECT_EQ(seq, "ababa");

    dev.reset(); // starts every sequence over
    Reply first = get({dev.httpUrl("/poll/last")});
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "dc1=closed");

    // The empty user and password only fill the positions before the timeout, which drops from
    // 5000 to 300 ms.
    Reply hole = get({dev.httpUrl("/hole"), CURLAUTH_NONE, "", "", 300});
    EXPECT_EQ(hole.code, CURLE_OPERATION_TIMEDOUT);
    // The device writes its log on its own side, so the entry may lag behind the client's timeout.
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    EXPECT_EQ(dev.requests("/hole")[0].status, 0) << "a black hole answers nothing";

    // Every connection is logged opened and closed.
    ASSERT_TRUE(dev.waitForRequests("/hole", 1));
    long holeConn = dev.requests("/hole")[0].conn;
    bool opened = false, closed = false;
    // The device may notice the client's hang-up late, so the log is polled up to 200 times at 10
    // ms, about two seconds. The loop ends as soon as the close appears.
    for (int i = 0; i < 200 && !closed; ++i) {
        for (const auto& e : dev.log()) {
            opened = opened || (e.event == "open" && e.conn == holeConn);
            closed = closed || (e.event == "close" && e.conn == holeConn);
        }
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
}

TEST(DevSimEvents, MultipartFeedDeliversInjectedEventsThenGoesSilent) {
    DevSim dev(R"(
user admin secret
stream /events
  auth none
  boundary myboundary
  type text/plain
  interval 50
  part tick
  scheduled 2
end
)");
    StreamReader reader(dev.httpUrl("/events"));
    // An event injected before the stream is open would have no receiver.
    ASSERT_TRUE(dev.waitForStreams("/events", 1));
    // This text spans both scheduled parts, the end of one and the whole of the next. Once it has
    // arrived the schedule is used up, and whatever follows comes from inject(). Content-Length
    // counts the body alone: 4 for "tick", 10 for "dc2=closed".
    ASSERT_TRUE(reader.waitFor("tick\r\n--myboundary\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ntick"));
    EXPECT_EQ(dev.inject("/events", "dc2=closed", "text/x-event"), 1);
    EXPECT_TRUE(reader.waitFor("--myboundary\r\nContent-Type: text/x-event\r\nContent-Length: 10\r\n\r\ndc2=closed\r\n"));

    // Silent: no more bytes, connection kept.
    std::string before = reader.data();
    // Six times the interval of 50 ms, long enough for another scheduled part to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reader.data(), before);
    EXPECT_FALSE(reader.done());
    EXPECT_EQ(dev.openStreams("/events"), 1u);

    // Ended by the control channel: the closing boundary, then the end of the transfer.
    EXPECT_EQ(dev.closeStreams("/events"), 1);
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.code(), CURLE_OK);
    EXPECT_NE(reader.data().find("--myboundary--"), std::string::npos);
    // inject() returns the number of streams reached, which is 0 after the close.
    EXPECT_EQ(dev.inject("/events", "late"), 0);
}

TEST(DevSimEvents, ChunkedFeedClosesAfterN) {
    DevSim dev(R"(
stream /chunks
  mode chunked
  interval 20
  part <<END
<Event>one</Event>
END
  part two
  close-after 3
end
)");
    // The blocking get() can be used because the device ends this feed itself. Two parts sent in
    // rotation up to a total of 3 give one, two, one. libcurl removes the chunk framing, so the
    // bodies join directly: the here-document part brings its own newline and "two" has none.
    Reply r = get({dev.httpUrl("/chunks")});
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<Event>one</Event>\ntwo<Event>one</Event>\n");
    EXPECT_EQ(r.type, "text/plain");
}

TEST(DevSimEvents, ManyStreamsReceiveOneInjection) {
    DevSim dev(R"(
stream /dc
end
)");
    // A StreamReader owns a mutex and a thread that uses its address, so it cannot be moved; the
    // vector holds pointers instead.
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int i = 0; i < 20; ++i) readers.push_back(std::make_unique<StreamReader>(dev.httpUrl("/dc")));
    // All 20 must be open first, or the injection would reach fewer streams and return a smaller
    // count.
    ASSERT_TRUE(dev.waitForStreams("/dc", 20));
    EXPECT_EQ(dev.inject("/dc", "motion=on box=1,2,3,4"), 20);
    for (auto& r : readers) EXPECT_TRUE(r->waitFor("motion=on box=1,2,3,4"));
    // Without a path, the call closes the open streams of the whole device.
    EXPECT_EQ(dev.closeStreams(), 20);
    for (auto& r : readers) EXPECT_TRUE(r->waitDone());
}

TEST(DevSimScenario, BadScenarioIsRefusedWithItsLine) {
    // message is only a fragment of the expected error text; in the first row, the bad directive
    // stands on the second line.
    struct Row {
        const char* what;
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"unknown directive", "realm x\nfoo bar\n", "line 2"},
        {"block without end", "route /x\n  body y\n", "no 'end'"},
        {"unknown variable", "route /x\n  body ${nope}\nend\n", "unknown variable 'nope'"},
        {"unclosed here-document", "route /x\n  body <<END\nabc\nend\n", "here-document"},
        {"bad authentication", "auth kerberos\n", "unknown authentication"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            DevSim dev(row.text);
            // Reached only if the constructor accepted the bad scenario. The failure is recorded
            // without ending the loop, so the remaining rows still run.
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
