// Identification and credential test against the simulated device, and the handler's jobs
// when the host deletes the handler.
#include <handler/tavixHandler.h>

#include <support/CallbackProbe.h>
#include <support/ConfigDir.h>
#include <support/DevSim.h>
#include <support/FakeHandlerContext.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::fakehost;
using Clock = std::chrono::steady_clock;

extern "C" IDeviceHandler* CreateDeviceHandler(IHandlerContext* context, int major, int minor);

namespace {

// Two families asking different CGI paths; "--Generic" belongs to Beta.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <CommParam><UserName>admin</UserName><Password>pw-cat</Password></CommParam>
  <TestAuth><BaseURL>/cgi-bin/test.cgi</BaseURL></TestAuth>
  <Family name="Alpha">
    <QueryFamily><BaseURL>/alpha/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <QuerySerialNum><BaseURL>/alpha/serial.cgi</BaseURL><Search>serial=</Search></QuerySerialNum>
    <OEM short_name="OA" full_name="Oem A"><Model name="A-100" type="camera" profile="a.xml"/></OEM>
  </Family>
  <Family name="Beta">
    <QueryFamily><BaseURL>/beta/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <QuerySerialNum><BaseURL>/beta/serial.cgi</BaseURL><Search>serial=</Search></QuerySerialNum>
    <OEM short_name="OB" full_name="Oem B">
      <Model name="B-200" type="camera" profile="b.xml"/>
      <Model name="--Generic" type="camera" profile="g.xml"/>
    </OEM>
  </Family>
</ModelList>
)";

// Every family's routes answer the same model and serial.
std::string Device(const std::string& model, const std::string& serial, const std::string& extra = "") {
    // Builds the simulator's script. The doubled backslashes hand it the escape text \r\n, while a
    // single \n ends a script line. The text in extra lands inside the test route, before its
    // "end", so it must bring its own newline, as "  blackhole\n" does. The password differs from
    // the catalogue's "pw-cat", so a success shows that the caller's credentials were used.
    std::string s = "user admin secret\nauth digest\n";
    for (const char* family : {"alpha", "beta"}) {
        s += std::string("route /") + family + "/model.cgi\n  body model=" + model + "\\r\\n\nend\n";
        s += std::string("route /") + family + "/serial.cgi\n  body serial=" + serial + "\\r\\n\nend\n";
    }
    return s + "route /cgi-bin/test.cgi\n" + extra + "end\n";
}

// Binding to port 0 lets the system pick a free port, and getsockname reads back which one. The
// socket never listens and is closed before returning, so a connection to that port is refused at
// once instead of timing out.
unsigned short RefusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// An empty id beside a successful answer means that the query ran but identified nothing.
struct Identification {
    CError answer;
    COptional<CDeviceId> id;
    double seconds = 0;
};

// Members are destroyed in reverse order, so the handler goes first, while the executor its jobs
// run on and the catalogue directory still exist.
struct HandlerQuery : ::testing::Test {
    ConfigDir dir{{{"tavix_model_list.xml", kCatalogue}}};
    std::shared_ptr<JobExecutor> executor = JobExecutor::Create(2);
    std::unique_ptr<IDeviceHandler> handler{CreateDeviceHandler(new FakeHandlerContext(dir.path(), executor), 1, 0)};

    static CAuthentication Auth(unsigned short port, const char* password = "secret") {
        return CAuthentication("admin", password, std::to_string(port).c_str(), "0");
    }

    // Turns the asynchronous query into a blocking call. The job fills result.id by reference, so
    // it is read only after the callback has arrived. The 15 s wait is well beyond the handler's
    // own 5 s deadline, so a late answer is measured and not cut off here.
    Identification identify(unsigned short port, const char* password = "secret") {
        Identification result;
        CallbackProbe probe;
        auto start = Clock::now();
        handler->queryDevice("127.0.0.1", Auth(port, password), result.id, probe.make());
        EXPECT_TRUE(probe.waitFor(1, std::chrono::seconds(15)));
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.answer = probe.only();
        return result;
    }

    CError testAuth(unsigned short port, const char* password = "secret") {
        CallbackProbe probe;
        handler->testAuthentication("127.0.0.1", Auth(port, password), probe.make());
        // A silent device takes about 10 s to give up on, so this wait must stay clearly longer
        // than that.
        EXPECT_TRUE(probe.waitFor(1, std::chrono::seconds(20)));
        return probe.only();
    }
};

} // namespace

// Both families' routes report the same model, so the outcome rests on where the catalogue lists
// it. "B-200" is found under Beta; "Q-9" is listed nowhere and falls to "--Generic", which also
// belongs to Beta.
TEST_F(HandlerQuery, TheFamilyOfTheReportedModelWins) {
    struct Row {
        const char* what;
        std::string model, serial;
        const char* family;
        std::string expectedSerial;
    } rows[] = {
        {"a model of the second family", "B-200", "SN-1", "Beta", "SN-1"},
        {"an unlisted model: the generic model's family", "Q-9", "SN-2", "Beta", "SN-2"},
        {"a 40-character serial is cut to 32", "A-100", std::string(40, '7'), "Alpha", std::string(32, '7')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DevSim dev(Device(row.model, row.serial));
        // Capturing starts before the query so that lines logged by either family's attempt are
        // caught.
        SyslogCapture syslogLines;
        Identification got = identify(dev.port("http"));
        EXPECT_EQ(got.answer, CError::Success());
        ASSERT_TRUE(got.id.hasValue());
        EXPECT_EQ(got.id->getFamily().str(), row.family);
        EXPECT_EQ(got.id->getSerial().str(), row.expectedSerial);
        // The other family's attempt ends on its own model answer, or, when the matching family
        // was quicker, on the stop request; either way it is logged.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The other family may still be running when identify returns, so its log line is polled
        // for every 20 ms, for up to 5 s, instead of being checked once.
        while (!syslogLines.lines().contains("Family not matched.") &&
               !syslogLines.lines().contains("Querying is stopped by other thread.") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(syslogLines.lines().contains("Family not matched.") ||
                    syslogLines.lines().contains("Querying is stopped by other thread."))
            << "the other family's attempt is logged";
        // The device password must not appear in the captured log lines.
        EXPECT_TRUE(syslogLines.lines().lacks("secret"));
    }
}

// Answers that come before the first wait are seen at once; the deadline is looked at after
// the results.
TEST_F(HandlerQuery, FailuresAnswerAtOnceAndSilenceAtTheDeadline) {
    {
        SCOPED_TRACE("nothing listening: every family fails at once");
        Identification got = identify(RefusingPort());
        // A device that cannot be reached is not reported as an error: the answer is success and
        // the id stays empty.
        EXPECT_EQ(got.answer, CError::Success());
        EXPECT_FALSE(got.id.hasValue());
        EXPECT_LT(got.seconds, 3.0) << "well before the 5 s deadline";
    }
    {
        SCOPED_TRACE("wrong password: every family fails with the device's 401");
        DevSim dev(Device("B-200", "SN-1"));
        SyslogCapture syslogLines;
        Identification got = identify(dev.port("http"), "wrong");
        EXPECT_EQ(got.answer, CError::Success());
        EXPECT_FALSE(got.id.hasValue());
        EXPECT_LT(got.seconds, 3.0) << "well before the 5 s deadline";
        // Shows that the query ended because each family had failed, not because the deadline
        // passed.
        EXPECT_FALSE(syslogLines.lines().contains("exceeds 5 seconds"));
    }
    {
        SCOPED_TRACE("a model after 3 s and a silent serial query: the 5 s deadline ends it");
        // Both models arrive at 3 s, inside the deadline. "A-100" is Alpha's, so Alpha goes on to
        // its serial query, which never answers; Beta does not match and needs no serial route.
        DevSim dev(R"(
            user admin secret
            auth digest
            route /alpha/model.cgi
              delay 3000
              body model=A-100\r\n
            end
            route /beta/model.cgi
              delay 3000
              body model=A-100\r\n
            end
            route /alpha/serial.cgi
              blackhole
            end)");
        SyslogCapture syslogLines;
        Identification got = identify(dev.port("http"));
        EXPECT_EQ(got.answer, CError::Success());
        EXPECT_FALSE(got.id.hasValue());
        // The window shows that the 5 s count from the start of the query. If they began again
        // after the model answer at 3 s, the result would come at about 8 s and miss the upper
        // bound.
        EXPECT_GT(got.seconds, 4.8);
        EXPECT_LT(got.seconds, 6.5);
        EXPECT_TRUE(syslogLines.lines().contains("The query device process exceeds 5 seconds."));
        handler.reset(); // waits for the family thread still in its serial query
    }
}

TEST_F(HandlerQuery, CredentialTest) {
    {
        CallbackProbe probe;
        CAsyncOp op = handler->testAuthentication("127.0.0.1", CAuthentication(), probe.make());
        EXPECT_EQ(probe.count(), 1u) << "answered before returning";
        EXPECT_EQ(probe.only(), CError(RTN_NOT_AUTHORIZED, ORIGIN_HANDLER, "No auth set!"));
        EXPECT_FALSE(op.isCancelable());
        // Jobs finished, waiting and running add up to zero, so the missing credentials were
        // noticed before the executor was used.
        EXPECT_EQ(executor->finished() + executor->pending() + executor->running(), 0u) << "nothing posted";
    }
    DevSim dev(Device("A-100", "1"));
    EXPECT_EQ(testAuth(dev.port("http")), CError::Success());
    // Only the code is compared here, leaving the message text open.
    EXPECT_EQ(testAuth(dev.port("http"), "wrong").getCode(), RTN_NOT_AUTHORIZED);
    auto requests = dev.requests("/cgi-bin/test.cgi");
    ASSERT_FALSE(requests.empty());
    // The last recorded request belongs to the wrong-password call. It carries digest credentials,
    // so the refusal came from the device after the handler had really sent them.
    EXPECT_EQ(requests.back().auth, "digest");
    EXPECT_FALSE(requests.back().authorized);
}

TEST_F(HandlerQuery, CredentialTestGivesUpOnASilentDevice) {
    // The extra line goes into the credential test's route, so the connection is accepted but no
    // reply follows.
    DevSim dev(Device("A-100", "1", "  blackhole\n"));
    auto start = Clock::now();
    CError answer = testAuth(dev.port("http"));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A CError converts to true when it holds a failure; the exact code is not pinned.
    EXPECT_TRUE(answer) << "a silent device is a failure";
    EXPECT_GT(seconds, 9.5);
    EXPECT_LT(seconds, 12.0);
}

TEST_F(HandlerQuery, IpAddressRequestsAreUnsupported) {
    CallbackProbe setProbe, getProbe;
    handler->setIpAddress("127.0.0.1", false, "10.0.0.9", "255.0.0.0", nullptr, nullptr,
                          CAuthentication("admin", "s3cret-ip", "80", "0"), CIdString<CFamily>("Alpha", 5),
                          setProbe.make());
    COptional<bool> dhcp;
    COptional<CString> address, netmask, gateway, dns;
    handler->getIpAddress("127.0.0.1", dhcp, address, netmask, gateway, dns, CAuthentication(),
                          CIdString<CFamily>(), getProbe.make());
    // These answers come from jobs on the executor, so both must be waited for, unlike the
    // immediate refusal of missing credentials.
    ASSERT_TRUE(setProbe.waitFor(1) && getProbe.waitFor(1));
    const CError unsupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "The feature is unsupported.");
    EXPECT_EQ(setProbe.only(), unsupported);
    EXPECT_EQ(getProbe.only(), unsupported);
    // The output stays empty on refusal, so a caller can't mistake it for a real address.
    EXPECT_FALSE(address.hasValue());
}

// The host may delete the handler while its jobs wait on the executor: they answer that the
// object went, and the handler's context goes with the handler.
TEST_F(HandlerQuery, DeletingTheHandlerCancelsItsQueuedJobs) {
    // With a single thread, one blocking job is enough to hold back everything posted after it.
    auto single = JobExecutor::Create(1);
    auto* context = new FakeHandlerContext(dir.path(), single);
    LifeProbe life = context->lifeProbe();
    handler.reset(CreateDeviceHandler(context, 1, 0));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Occupies that thread until the promise is set, so the three requests below are still queued
    // when the handler is deleted. The future is captured by value, so the job keeps its own copy.
    single->post(CFunction([released] { released.wait(); }));

    CallbackProbe query, test, ip;
    COptional<CDeviceId> id;
    // Nothing needs to listen on port 1, because the job is cancelled before it would connect.
    handler->queryDevice("127.0.0.1", Auth(1), id, query.make());
    handler->testAuthentication("127.0.0.1", Auth(1), test.make());
    handler->setIpAddress("127.0.0.1", false, "", "", "", "", Auth(1), CIdString<CFamily>(), ip.make());
    handler.reset();
    // Checked before the blocking job is released: queued jobs must not keep the context alive
    // after the handler has gone.
    EXPECT_TRUE(life.destroyed());
    release.set_value();
    // The answers are read only after the queue has drained, so a job that answered twice or not
    // at all would be noticed.
    ASSERT_TRUE(single->waitIdle());

    const CError destroyed(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy");
    EXPECT_EQ(query.only(), destroyed);
    EXPECT_EQ(test.only(), destroyed);
    EXPECT_EQ(ip.only(), destroyed);
    EXPECT_FALSE(id.hasValue());
    // A job that finds its handler gone must end with an answer, not with an exception on the
    // executor's thread.
    EXPECT_TRUE(single->exceptions().empty());
}

// Deleting the handler from inside the callback of one of its own jobs, on the executor's
// thread, must neither deadlock nor touch the gone handler.
TEST_F(HandlerQuery, HostMayDeleteTheHandlerInsideAnAnswer) {
    std::promise<void> done;
    // The fixture gives up ownership because the callback deletes the handler; otherwise teardown
    // would delete it a second time.
    IDeviceHandler* raw = handler.release();
    raw->setIpAddress("127.0.0.1", false, "", "", "", "", Auth(1), CIdString<CFamily>(),
                      CCallback([raw, &done](const CError&) {
                          delete raw;
                          done.set_value();
                      }));
    // The promise is set after the delete, so a ready future proves that the destructor returned.
    // A deadlock would show up here as a timeout.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The job still has to unwind after its callback deleted the handler, so the test waits for
    // that before it ends.
    ASSERT_TRUE(executor->waitIdle());
}
