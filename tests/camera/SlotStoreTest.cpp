// The preset and pattern slot store in an input's configuration database.
#include <handler/tavixCommon.h>
#include <support/FakeDeviceContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::FakeDevice;
using orvane::fakehost::FakeDeviceContext;
using orvane::tavix_utility::v1_0::CTavixCommon;

namespace {

// Members are built in this order and destroyed in reverse, so the context, which is made from the
// device, goes before the fixture's hold on the device.
struct SlotFixture : testing::Test {
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::unique_ptr<FakeDeviceContext> context{device->newContext()};
    // Input 3: the keys carry the slot number, the input only chooses the database.
    std::shared_ptr<orvane::fakehost::ConfigStore> db = device->inputDb(INPUT_VIDEO, 3);
};

// Many refusals share this code and origin, so only the text tells them apart. A CError that tests
// false means success, hence the ASSERT_FALSE around calls that must work.
CError Slots(const char* text) { return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, text); }

} // namespace

TEST_F(SlotFixture, PresetSlotsMoveThroughTheirStates) {
    // Slots 0 and 1 count as taken, so with a limit of 4 the add below must pick 2, the lowest
    // free number. A new slot gets flag 1, which is not yet enough to pass validation.
    db->seedScalar<char>("preset_valid_0", 2);
    db->seedScalar<char>("preset_valid_1", 2);
    int32_t number = -1;
    ASSERT_FALSE(CTavixCommon::DBAddPreset(context.get(), 3, 4, number));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(db->scalar<char>("preset_valid_2"), 1);
    EXPECT_EQ(db->value("preset_name_2"), "");
    EXPECT_FALSE(device->inputDb(INPUT_VIDEO, 2)->has("preset_valid_2")) << "input and number kept apart";

    // The argument order differs between calls: here the slot number comes before the input, while
    // DBAddPreset and DBSetPreset take the input first.
    EXPECT_EQ(CTavixCommon::DBValidatePTZPreset(context.get(), 2, 3), Slots("Preset is not set properly"));
    ASSERT_FALSE(CTavixCommon::DBSetPreset(context.get(), 3, 4, 2));
    EXPECT_FALSE(CTavixCommon::DBValidatePTZPreset(context.get(), 2, 3));
    // Slot 3 is within the limit of 4 but was never added, while 4 is beyond the last number, 3;
    // the two are refused with different errors.
    EXPECT_EQ(CTavixCommon::DBSetPreset(context.get(), 3, 4, 3), Slots("Preset is not added"));
    EXPECT_EQ(CTavixCommon::DBSetPreset(context.get(), 3, 4, 4), CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));

    ASSERT_FALSE(CTavixCommon::DBSetPTZPreDefineName(context.get(), 0, 2, 3, "gate"));
    std::string name;
    ASSERT_FALSE(CTavixCommon::DBGetPTZPreDefineName(context.get(), 0, 2, 3, name));
    EXPECT_EQ(name, "gate");
    // Slot 1 has a flag but was never given a name, so reading its name is an error and not an
    // empty string.
    EXPECT_EQ(CTavixCommon::DBGetPTZPreDefineName(context.get(), 0, 1, 3, name), Slots("Unable to read preset name"));

    ASSERT_FALSE(CTavixCommon::DBClearPTZPreDefine(context.get(), 0, 2, 3));
    // A cleared slot is told apart from slot 3, which has never had an entry.
    EXPECT_EQ(CTavixCommon::DBClearPTZPreDefine(context.get(), 0, 2, 3), Slots("Index has already been deleted"));
    EXPECT_EQ(CTavixCommon::DBClearPTZPreDefine(context.get(), 0, 3, 3), Slots("Index not present for deletion"));
    EXPECT_EQ(db->value("preset_name_2"), "gate") << "clearing keeps the name";
    EXPECT_FALSE(CTavixCommon::isDBPTZPreDefineValid(context.get(), 0, 3, 2));

    // Now all four flags are set, two with 2 and two with 1, and both values block a slot. A limit
    // of 0 leaves no slot to try and gives the same error.
    db->seedScalar<char>("preset_valid_2", 1);
    db->seedScalar<char>("preset_valid_3", 1);
    EXPECT_EQ(CTavixCommon::DBAddPreset(context.get(), 3, 4, number), CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));
    EXPECT_EQ(CTavixCommon::DBAddPreset(context.get(), 3, 0, number), CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));
    // Each call, including those that failed, must have released its database proxy.
    EXPECT_EQ(db->proxiesAlive(), 0);
}

TEST_F(SlotFixture, PatternSlotsListsAndMissingDatabase) {
    // The leftover name shows that adding a pattern empties the name. Unlike a preset, a pattern
    // is added under a number the caller chooses.
    db->seedString("pattern_name_1", "old");
    ASSERT_FALSE(CTavixCommon::DBAddPattern(context.get(), 3, 2, 1));
    EXPECT_EQ(db->scalar<char>("pattern_valid_1"), 1);
    EXPECT_EQ(db->value("pattern_name_1"), "");
    EXPECT_EQ(CTavixCommon::DBAddPattern(context.get(), 3, 2, 2), CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));
    std::string name;
    EXPECT_EQ(CTavixCommon::DBGetPTZPreDefineName(context.get(), 1, 0, 3, name), Slots("No such pattern"));

    db->seedScalar<char>("preset_valid_1", 1);
    db->seedScalar<char>("preset_valid_3", 2);
    db->seedScalar<char>("preset_valid_4", 0);
    std::vector<int32_t> list = {7};
    // With a limit of 5, slots 1 and 3 are listed, slot 4 has flag 0, and 0 and 2 have no entry.
    // The result is appended, so the 7 already in the list stays in front.
    ASSERT_FALSE(CTavixCommon::DBGetPTZPreDefineList(context.get(), 0, 3, 5, list));
    EXPECT_EQ(list, (std::vector<int32_t>{7, 1, 3}));

    // With the database gone the calls report the same code and text but not the same origin, and
    // the yes-or-no query just answers false.
    device->setInputDbMissing(INPUT_VIDEO, 3, true);
    EXPECT_EQ(CTavixCommon::DBValidatePTZPreset(context.get(), 1, 3),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "cannot access configuration DB proxy."));
    EXPECT_EQ(CTavixCommon::DBAddPattern(context.get(), 3, 2, 1),
              CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "cannot access configuration DB proxy."));
    EXPECT_FALSE(CTavixCommon::isDBPTZPreDefineValid(context.get(), 0, 3, 1));
}

// Two PTZ controllers of one input adding presets at once never get the same slot.
TEST_F(SlotFixture, ConcurrentAddsNeverShareASlot) {
    const int kEach = 100;
    // Each thread fills only its own vector, so the test needs no lock and any clash comes from
    // the store itself.
    std::vector<int32_t> got[2];
    std::unique_ptr<FakeDeviceContext> second(device->newContext());
    FakeDeviceContext* contexts[2] = {context.get(), second.get()};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int32_t number = -1;
                // The limit of 200 equals the number of adds from both threads, so each add must
                // succeed and the slots are used up exactly.
                if (!CTavixCommon::DBAddPreset(contexts[t], 3, 2 * kEach, number))
                    got[t].push_back(number);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // The sizes show that no add failed; the set, which drops duplicates, must then be just as
    // large.
    EXPECT_EQ(got[0].size() + got[1].size(), size_t(2 * kEach));
    EXPECT_EQ(all.size(), size_t(2 * kEach)) << "a slot was handed out twice";
}

TEST(SlotStoreTicks, CountsMillisecondsFromTheFirstCall) {
    // The first call sets the origin, so this holds only if nothing in the process has asked for
    // the tick count before.
    EXPECT_EQ(CTavixCommon::GetTickCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int64_t later = CTavixCommon::GetTickCount();
    EXPECT_GE(later, 150);
    // The upper bound leaves room for a slow machine but would catch a wrong unit, as 150 ms in
    // microseconds is 150000.
    EXPECT_LT(later, 1000);
}
