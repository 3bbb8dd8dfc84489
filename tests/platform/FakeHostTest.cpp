// The few behaviours of the test host that the system's own tests lean on.
#include <support/ConfigStore.h>
#include <support/FakeDeviceContext.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <syslog.h>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::ConfigStore;
using orvane::fakehost::FakeDevice;
using orvane::fakehost::FakeDeviceContext;
using orvane::fakehost::LifeProbe;
using orvane::fakehost::SyslogCapture;

namespace {

// Takes the length explicitly, so that zero and unprintable bytes survive and a scalar can be
// compared as a string.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

} // namespace

// The preset and pattern helpers read slots without asking hasKey first: a free slot must read
// as success with the caller's value kept.
TEST(FakeHost, ConfigReadsOfAbsentKeysSucceedAndKeepTheOutput) {
    enum Read { Text, Char, Int };
    struct Row {
        const char* shows;
        const char* stored; // null: key absent
        size_t storedSize;
        Read read;
        RtnCode code;
        std::string out; // the output's bytes after the read
    };
    const char one = 1;
    // In the last row one stored byte is read as an int: the sizes differ, so the read fails and
    // the four 'U' bytes stay. The row with "" has a non-null pointer and size 0, which makes it a
    // key with an empty value, not an absent key.
    const Row rows[] = {
        {"absent text keeps the value", nullptr, 0, Text, RTN_SUCCESS, "untouched"},
        {"absent char keeps the value", nullptr, 0, Char, RTN_SUCCESS, "u"},
        {"absent int keeps the value", nullptr, 0, Int, RTN_SUCCESS, "UUUU"},
        {"stored text is read", "cam one", 7, Text, RTN_SUCCESS, "cam one"},
        {"empty text is a value", "", 0, Text, RTN_SUCCESS, ""},
        {"stored char is read", &one, 1, Char, RTN_SUCCESS, Bytes(&one, 1)},
        {"a scalar of another size is a type error", &one, 1, Int, RTN_TYPE_ERROR, "UUUU"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shows);
        auto store = std::make_shared<ConfigStore>();
        if (r.stored)
            store->seedBytes("k", std::string(r.stored, r.storedSize));
        std::unique_ptr<IConfigDbProxy> db(store->newProxy());
        // Only hasKey tells a free slot from a stored value; the read answers success for both.
        EXPECT_EQ(db->hasKey("k"), r.stored != nullptr);
        CError e;
        std::string out;
        if (r.read == Text) {
            CString value("untouched");
            e = db->getString("k", value);
            out = value.str();
        } else if (r.read == Char) {
            char value = 'u';
            e = db->getScalar("k", value);
            out = Bytes(&value, 1);
        } else {
            int value;
            // Fills every byte of the int, so that even a partial write by a failed read would
            // show.
            std::memset(&value, 'U', sizeof value);
            e = db->getScalar("k", value);
            out = Bytes(&value, sizeof value);
        }
        EXPECT_EQ(e.getCode(), r.code);
        EXPECT_EQ(out, r.out);
    }
}

// Sets up a fault that strikes once, one that stays and a read-only key, then checks what the
// caller sees, what the journal records and what the store holds.
TEST(FakeHost, ConfigFaultsAndJournal) {
    auto store = std::make_shared<ConfigStore>();
    const CError full(RTN_NO_SPACE, ORIGIN_UNSPECIFIED, "full");
    const CError broken(RTN_FAILURE, ORIGIN_UNSPECIFIED, "broken");
    store->failNext(ConfigStore::SetString, "a", full);
    store->failAlways(ConfigStore::GetRaw, "b", broken);
    store->seedScalar<char>("b", 2);
    store->setWritable("ro", false);
    std::unique_ptr<IConfigDbProxy> db(store->newProxy());

    EXPECT_EQ(db->setString("a", CString("1")), full);
    EXPECT_FALSE(db->hasKey("a"));
    // A CError counts as true when it holds an error, so EXPECT_FALSE here means the write
    // succeeded: the fault on "a" was used up by the first attempt.
    EXPECT_FALSE(db->setString("a", CString("2")));
    // Two rounds show that this fault is not used up, and that the caller's value survives it.
    for (int i = 0; i < 2; ++i) {
        char c = 'u';
        EXPECT_EQ(db->getScalar("b", c), broken);
        EXPECT_EQ(c, 'u');
    }
    EXPECT_FALSE(db->isWritable("ro"));
    EXPECT_EQ(db->setString("ro", CString("x")).getCode(), RTN_ACCESS_DENIED);
    // The lasting fault on "b" is tied to GetRaw, so a write to the same key still goes through.
    EXPECT_FALSE(db->setScalar("b", char(0)));

    const std::vector<ConfigStore::Write> j = store->journal();
    // The journal holds the four write attempts in order, refused ones included with applied
    // false. The seeding of "b" and the failed reads leave no entry.
    ASSERT_EQ(j.size(), 4u);
    EXPECT_TRUE(j[0].op == ConfigStore::SetString && j[0].key == "a" && j[0].value == "1" && !j[0].applied);
    EXPECT_TRUE(j[1].key == "a" && j[1].value == "2" && j[1].applied);
    EXPECT_TRUE(j[2].key == "ro" && !j[2].applied);
    EXPECT_TRUE(j[3].op == ConfigStore::SetRaw && j[3].key == "b" && j[3].applied);
    // The store's own accessor is not stopped by the GetRaw fault, so a test can look at a value
    // its proxy can't read. The seeded 2 has become 0.
    EXPECT_EQ(store->scalar<char>("b"), char(0));
    EXPECT_EQ(store->value("a"), std::string("2"));
    // The proxy must go before the counts are read: the first counts proxies ever made, the second
    // those still there.
    db.reset();
    EXPECT_EQ(store->proxiesCreated(), 1);
    EXPECT_EQ(store->proxiesAlive(), 0);
}

TEST(FakeHost, DeviceContextDatabasesAndLog) {
    auto dev = std::make_shared<FakeDevice>();
    dev->setCredentials("admin", "pw-7f3a", nullptr, "0");
    dev->setInputDbMissing(INPUT_AUDIO, 1, true);
    std::unique_ptr<IDeviceContext> ctx(dev->newContext());
    // Taken while the context exists, because the probe is asked about it after ctx.reset().
    LifeProbe life = static_cast<FakeDeviceContext*>(ctx.get())->lifeProbe();

    EXPECT_EQ(ctx->getAuthentication().getPort(), nullptr);
    EXPECT_EQ(ctx->getInputDb(INPUT_AUDIO, 1), nullptr);
    std::unique_ptr<IConfigDbProxy> video(ctx->getInputDb(INPUT_VIDEO, 1));
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->setString("name", CString("front")));
    // The write must land in the database of video input 1 and nowhere else: neither the
    // neighbouring input nor the device's own database may have the key.
    EXPECT_TRUE(dev->inputDb(INPUT_VIDEO, 1)->has("name"));
    EXPECT_FALSE(dev->inputDb(INPUT_VIDEO, 0)->has("name"));
    EXPECT_FALSE(dev->deviceDb()->has("name"));

    ctx->log(2, "login %s failed (%d)", "admin", 401);
    EXPECT_TRUE(dev->log().contains("login admin failed (401)"));
    EXPECT_TRUE(dev->noPasswordLogged());
    // The password comes in as an argument, not in the format string, so the check has to work on
    // the formatted line. The first log line had none and left the answer true.
    ctx->log(0, "url http://admin:%s@cam/", "pw-7f3a");
    EXPECT_FALSE(dev->noPasswordLogged());

    ctx.reset();
    EXPECT_TRUE(life.destroyed());
}

// The libraries write to syslog; a plug-in opened with dlopen (plain or fortified build) must
// reach the test program's own syslog, or log assertions silently see nothing.
TEST(FakeHost, SyslogCaptureSeesLinesOfOpenedLibraries) {
    // The library's calls are looked up in the program first, which is how its syslog can reach
    // the one defined there. RTLD_LOCAL just keeps the library's own symbols from other libraries.
    void* lib = dlopen(TEST_SYSLOG_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto plain = reinterpret_cast<void (*)(int, const char*)>(dlsym(lib, "fakehost_probe_syslog"));
    auto fortified = reinterpret_cast<void (*)(int, int)>(dlsym(lib, "fakehost_probe_syslog_fortified"));
    ASSERT_TRUE(plain && fortified);

    // Logged before a capture exists; the count of two lines below proves it was not kept.
    plain(LOG_DEBUG, "dropped: nobody listens");
    {
        SyslogCapture capture;
        plain(LOG_USER | LOG_WARNING, "100% \"quoted\"");
        fortified(LOG_ERR, ENOENT);
        const auto lines = capture.lines().lines();
        ASSERT_EQ(lines.size(), 2u) << capture.lines().str();
        // The call passed a facility as well: LOG_USER is 8 and LOG_WARNING 4, together 12. The
        // captured level is the 4 alone.
        EXPECT_EQ(lines[0].level, LOG_WARNING);
        EXPECT_EQ(lines[0].text, "probe: 100% \"quoted\"");
        EXPECT_EQ(lines[1].level, LOG_ERR);
        EXPECT_EQ(lines[1].text, std::string("fortified probe: ") + std::strerror(ENOENT));
    }
    // The two function pointers are invalid from here on.
    dlclose(lib);
}
