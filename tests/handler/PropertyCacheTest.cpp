// The controller's property cache in front of a counting fetch function.
#include <handler/ovapiCache.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::handler_impl::COvapiCache;

namespace {

// The cache key is the name together with the parameters, so the same name with camera "0" and
// camera "1" makes two keys.
CProperty Prop(const char* name, const char* camera = "0") {
    return CProperty(name, CVector<CParameter>{CParameter("camera", camera)});
}

// Answers "<name>#<n>" with n the number of fetches of that request so far.
struct CountingFetch {
    // Each call is counted, including those that return an error, so the number in a value tells
    // which fetch produced it. Setting error makes the following fetches fail until it is reset.
    std::map<CProperty, int> calls;
    CError error;
    CPropertyResponse operator()(const CProperty& p) {
        int n = ++calls[p];
        CValueProperty v(p, CVector<CString>{CString(p.getName().str() + "#" + std::to_string(n))});
        return CPropertyResponse(v, CRanged(), error);
    }
    int total() const {
        int t = 0;
        for (auto& c : calls)
            t += c.second;
        return t;
    }
};

std::string ValueOf(const CPropertyResponse& r) {
    return r.getProperty().getValues().empty() ? "" : r.getProperty().getValues().front().str();
}

// The cache's function reaches fetch through this, so fetch is declared first and outlives the
// cache.
struct PropertyCache : ::testing::Test {
    CountingFetch fetch;
    COvapiCache cache{[this](const CProperty& p) { return fetch(p); }};
};

} // namespace

TEST_F(PropertyCache, RepeatedReadIsServedFromTheCachePerParameterSet) {
    EXPECT_EQ(ValueOf(cache[Prop("VpaBrightness")]), "VpaBrightness#1");
    EXPECT_EQ(ValueOf(cache[Prop("VpaBrightness")]), "VpaBrightness#1");
    EXPECT_EQ(ValueOf(cache[Prop("VpaBrightness", "1")]), "VpaBrightness#1") << "another camera, its own entry";
    // Three reads but two fetches: one for each camera, with the repeated read served from the
    // cache.
    EXPECT_EQ(fetch.total(), 2);
    EXPECT_EQ(cache.size(), 2u);

    cache.Clear();
    // Clear empties the cache but not the counter, so the next fetch is number 2.
    EXPECT_EQ(ValueOf(cache[Prop("VpaBrightness")]), "VpaBrightness#2");
}

TEST_F(PropertyCache, LiveStateNamesAreFetchedEveryTime) {
    for (const char* name : {"InterfaceConnection", "PtzPresetList", "PtzPanPos", "DryContactInputState",
                             "RelayOutputState", "RelayOutputPulse"}) {
        SCOPED_TRACE(name);
        cache[Prop(name)];
        cache[Prop(name)];
        EXPECT_EQ(fetch.calls[Prop(name)], 2);
    }
    // These names bypass the cache both ways: they are neither looked up nor stored.
    EXPECT_EQ(cache.size(), 0u);
    // Case matters: a near-miss of a never-cached name is cached like any other.
    cache[Prop("ptzpresetlist")];
    cache[Prop("ptzpresetlist")];
    EXPECT_EQ(fetch.calls[Prop("ptzpresetlist")], 1);
}

TEST_F(PropertyCache, ErrorAnswersAreReturnedButNotStored) {
    fetch.error = CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Device inaccessible");
    EXPECT_EQ(cache[Prop("UnitSerial")].getError(), fetch.error);
    fetch.error = CError();
    // The failed fetch was number 1. Since it wasn't stored, this read fetches again as number 2,
    // and the next read finds that answer in the cache.
    EXPECT_EQ(ValueOf(cache[Prop("UnitSerial")]), "UnitSerial#2");
    EXPECT_EQ(ValueOf(cache[Prop("UnitSerial")]), "UnitSerial#2");
}

TEST_F(PropertyCache, FetchExceptionPassesAndStoresNothing) {
    COvapiCache throwing([](const CProperty& p) -> CPropertyResponse {
        throw CParamTypeError(p.getName().str(), "camera", "bad");
    });
    // The exception reaches the caller through the cache and can be caught by its interface type.
    EXPECT_THROW(throwing[Prop("VpaHue")], ITypeError);
    EXPECT_EQ(throwing.size(), 0u);
}

TEST_F(PropertyCache, FullTableEvictsTheLeastRecentlyUsedKey) {
    for (int i = 0; i < 512; ++i)
        cache[Prop("VpaHue", std::to_string(i).c_str())];
    cache[Prop("VpaHue", "0")]; // a hit: key 0 becomes the most recently used
    // The table holds 512 entries and is full with keys 0 to 511. Key 0 was just read, so key 1 is
    // now the oldest and makes room for key 512, the 513th fetch.
    cache[Prop("VpaHue", "512")];
    EXPECT_EQ(cache.size(), 512u);
    EXPECT_EQ(fetch.total(), 513);

    cache[Prop("VpaHue", "0")];
    EXPECT_EQ(fetch.total(), 513) << "the key hit before the eviction stays";
    cache[Prop("VpaHue", "1")];
    EXPECT_EQ(fetch.calls[Prop("VpaHue", "1")], 2) << "the least recently used key went";
}

TEST_F(PropertyCache, StaleEntryIsFetchedAgain) {
    COvapiCache::SKeyProp shortLived;
    // The limit applies to this key: two immediate reads share one fetch, and a 40 ms pause
    // outlasts the 30 ms allowed.
    shortLived.ageLimitMs = 30;
    cache.SetKeyProp(Prop("VpaHue"), shortLived);
    cache[Prop("VpaHue")];
    cache[Prop("VpaHue")];
    EXPECT_EQ(fetch.total(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ValueOf(cache[Prop("VpaHue")]), "VpaHue#2");
    EXPECT_EQ(cache.size(), 1u) << "the fresh answer replaced the stale one";
}

// The cache's own key order must be the interface's, or one request could land on another's
// entry.
TEST(PropertyCacheOrder, AgreesWithThePropertysLessThan) {
    // The keys include near-misses: "1" is a prefix of "10", and two keys differ only in whether
    // "x" is a parameter's name or its value, which a comparison of joined text would confuse.
    const std::vector<CProperty> keys = {
        CProperty("A"),
        CProperty("B"),
        CProperty("AB"),
        Prop("VpaHue", "0"),
        Prop("VpaHue", "1"),
        Prop("VpaHue", "10"),
        CProperty("VpaHue", CVector<CParameter>{CParameter("camera", "0"), CParameter("x", "")}),
        CProperty("VpaHue", CVector<CParameter>{CParameter("camera", "0"), CParameter("", "x")}),
        CProperty("VpaHue", CVector<CParameter>{CParameter("input", "0")}),
        CProperty("VpaHue"),
    };
    orvane::handler_impl::SPropertyLess less;
    // Each key is also compared with itself, and each pair in both directions.
    for (const CProperty& a : keys)
        for (const CProperty& b : keys)
            EXPECT_EQ(less(a, b), a < b) << a.getName() << " / " << b.getName();
}
