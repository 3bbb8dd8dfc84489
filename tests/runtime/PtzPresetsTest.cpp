/*
 * Checks the PTZ preset functions against a test store and a fake head. Each slot has three keys:
 * a valid flag, a name and a position. AddPreset takes the first slot whose flag isn't set, writes
 * the flag and an empty name, then asks the head for its position and stores it; SetPreset stores
 * a new position for a slot in use, and SelectPreset sends the stored one to the head. The tests
 * seed the store directly, make single operations fail and read back the journal of writes. The
 * fixture ends each test by checking that no database proxy is left.
 */
#include "halden/hdnBaseInterfaces.h"
#include "halden/hdnPtzPresets.h"
#include "support/CallbackProbe.h"
#include "support/ConfigStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::handler_impl;
using orvane::fakehost::CallbackProbe;
using orvane::fakehost::ConfigStore;

namespace {

// The flag is a single raw byte with the value 1 or 0, not a digit. The count constructor is
// needed for the zero byte, since a string built from the literal would end before it and be
// empty.
const std::string kOne(1, '\1');
const std::string kZero(1, '\0');
const CError kDbFault(RTN_FAILURE, ORIGIN_UNSPECIFIED, "db fault");
const CError kNoConfigDb(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Can't get configdb");
const CError kNoSlots(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots");

// A head that reports its coded position and records where it was sent: at once, with an
// error, or later from another thread.
class FakeHead : public CBasePtzController {
public:
    CAsyncOp queryFeature(PtzFeature, bool& supported, const CCallback& cb) override {
        supported = true;
        Call(cb, CError::Success());
        return CAsyncOp::Noncancelable();
    }
    CAsyncOp getCodedPosition(CString& out, const CCallback& cb) override {
        // The caller's string is captured by reference, so it must still exist when the test runs
        // pending. The position is read at that moment, not now.
        if (deferred) {
            pending = [&out, cb, this] {
                out = position;
                Call(cb, CError::Success());
            };
            return CAsyncOp::Noncancelable();
        }
        // On an error the output stays untouched, so a caller that stored it anyway would store
        // something other than the head's position.
        if (!error)
            out = position;
        Call(cb, error);
        return CAsyncOp::Noncancelable();
    }
    CAsyncOp moveToCodedPosition(const CString& to, const CCallback& cb) override {
        // Recorded before the answer, so a move that the head refuses is still seen as sent.
        moves.push_back(to.str());
        Call(cb, error);
        return CAsyncOp::Noncancelable();
    }

    CString position = CString("P1T2Z3");
    // Answers both the position query and the move; the default is success.
    CError error;
    bool deferred = false;
    std::function<void()> pending;
    std::vector<std::string> moves;
};

// The members are public because the seed functions in the tables reach them through a reference
// to this class.
class PtzPresetsTest : public ::testing::Test {
public:
    void TearDown() override { EXPECT_EQ(0, store->proxiesAlive()) << "every proxy deleted"; }
    // The getter shares ownership of the store, so copies of it stay valid after a test replaces
    // the store. Each call makes a new proxy that the code under test must delete.
    ConfigDbGetter db() {
        std::shared_ptr<ConfigStore> s = store;
        return [s] { return s->newProxy(); };
    }
    // Without a position the slot is in use but has no position key, a state that SelectPreset
    // reports as an error.
    void inUse(int slot, const char* position = nullptr) {
        store->seedBytes(getPresetValidKey(slot), kOne);
        if (position)
            store->seedString(getPresetPosKey(slot), position);
    }
    // A cleared slot has a flag of zero, whereas a slot never used has no flag key at all. Both
    // are free, but some functions answer differently for them.
    void cleared(int slot) { store->seedBytes(getPresetValidKey(slot), kZero); }

    std::shared_ptr<ConfigStore> store = std::make_shared<ConfigStore>();
    FakeHead head;
};

// The key functions do no range check: -3 is simply put into the text.
TEST_F(PtzPresetsTest, KeysAndCount) {
    EXPECT_EQ(50, GetNumPresets());
    EXPECT_EQ("preset_valid_7", getPresetValidKey(7));
    EXPECT_EQ("preset_name_0", getPresetNameKey(0));
    EXPECT_EQ("preset_pos_-3", getPresetPosKey(-3));
}

TEST_F(PtzPresetsTest, AddPresetOnAnEmptyDatabaseTakesSlotZero) {
    int slot = -1;
    CallbackProbe cb;
    EXPECT_FALSE(AddPreset(db(), &head, slot, cb.make()).isCancelable());
    EXPECT_EQ(CError::Success(), cb.only());
    EXPECT_EQ(0, slot);
    const std::vector<ConfigStore::Write> writes = store->journal();
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ("preset_valid_0", writes[0].key);
    EXPECT_EQ(kOne, writes[0].value);
    EXPECT_EQ("preset_name_0", writes[1].key);
    // The name is written even though it is empty, because ClearPreset leaves the old name behind
    // and a new preset must not inherit it.
    EXPECT_EQ("", writes[1].value);
    EXPECT_EQ("preset_pos_0", writes[2].key);
    EXPECT_EQ("P1T2Z3", writes[2].value);
}

TEST_F(PtzPresetsTest, PositionIsStoredWhenTheHeadAnswersLater) {
    head.deferred = true;
    inUse(4);
    CallbackProbe cb;
    SetPreset(db(), &head, 4, cb.make());
    // No answer may come before the head's: success means that the position is stored.
    EXPECT_EQ(0u, cb.count());
    EXPECT_FALSE(store->has("preset_pos_4"));
    std::thread(head.pending).join();
    EXPECT_EQ(CError::Success(), cb.only());
    EXPECT_EQ(std::string("P1T2Z3"), store->value("preset_pos_4"));
}

TEST_F(PtzPresetsTest, AddPresetChoosesTheFirstFreeSlot) {
    struct Row {
        const char* what;
        std::function<void(PtzPresetsTest&)> seed;
        int slot;   // chosen, or -1
        CError answer;
        // Counts only writes that took effect: a full success makes three, for flag, name and
        // position.
        size_t writes; // applied
    };
    // The slot is handed out once flag and name are written, before the head has answered. So a
    // refusing head still yields slot 0 after 2 writes, while a failed name write leaves -1 after
    // 1 write, with the flag set and the slot taken.
    const Row rows[] = {
        {"0 and 1 in use, 2 cleared", [](PtzPresetsTest& t) { t.inUse(0); t.inUse(1); t.cleared(2); }, 2,
         CError::Success(), 3},
        {"0 in use, 1 never used", [](PtzPresetsTest& t) { t.inUse(0); }, 1, CError::Success(), 3},
        {"all 50 in use", [](PtzPresetsTest& t) { for (int i = 0; i < 50; ++i) t.inUse(i); }, -1, kNoSlots, 0},
        {"slot 50 is beyond the search",
         [](PtzPresetsTest& t) { for (int i = 0; i < 50; ++i) t.inUse(i); t.cleared(50); }, -1, kNoSlots, 0},
        {"flag read fails on the way",
         [](PtzPresetsTest& t) {
             t.inUse(0);
             t.inUse(1);
             // The fault sits at slot 1, between a used slot and a free one: the search must stop
             // there instead of skipping on to slot 2.
             t.store->failNext(ConfigStore::GetRaw, "preset_valid_1", kDbFault);
         },
         -1, kDbFault, 0},
        {"flag write fails",
         [](PtzPresetsTest& t) { t.store->failNext(ConfigStore::SetRaw, "preset_valid_0", kDbFault); }, -1,
         kDbFault, 0},
        {"name write fails: the flag stays set",
         [](PtzPresetsTest& t) { t.store->failNext(ConfigStore::SetString, "preset_name_0", kDbFault); }, -1,
         kDbFault, 1},
        {"the head refuses: slot taken, nothing stored",
         [](PtzPresetsTest& t) { t.head.error = CError(RTN_TIMEOUT, ORIGIN_DEVICE, "head silent"); }, 0,
         CError(RTN_TIMEOUT, ORIGIN_DEVICE, "head silent"), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a new store and head, so no key, fault or error carries over from the row
        // before.
        store = std::make_shared<ConfigStore>();
        head = FakeHead();
        r.seed(*this);
        int slot = -1;
        CallbackProbe cb;
        AddPreset(db(), &head, slot, cb.make());
        EXPECT_EQ(r.answer, cb.only());
        EXPECT_EQ(r.slot, slot);
        size_t applied = 0;
        for (const ConfigStore::Write& w : store->journal())
            applied += w.applied;
        EXPECT_EQ(r.writes, applied);
        if (r.slot >= 0) {
            EXPECT_EQ(kOne, store->value(getPresetValidKey(r.slot)));
            EXPECT_EQ(std::string(), store->value(getPresetNameKey(r.slot)));
        }
        // TearDown sees only the last store, so every row has to check its own.
        EXPECT_EQ(0, store->proxiesAlive());
    }
}

// The two functions use the same two codes the other way round: a slot never used is out of range
// for SelectPreset and not accessible for SetPreset, and a cleared slot is the reverse. Callers
// can't read one meaning from the code alone.
TEST_F(PtzPresetsTest, NoSuchPresetCodesDifferBetweenSelectAndSet) {
    cleared(5);
    inUse(6);
    inUse(7, "home");
    struct Row {
        const char* what;
        int slot;
        CError select, set;
    };
    const CError noSuchOutOfRange(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "No such preset");
    const CError noSuchNotAccessible(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "No such preset");
    const Row rows[] = {
        {"never used", 3, noSuchOutOfRange, noSuchNotAccessible},
        {"cleared", 5, noSuchNotAccessible, noSuchOutOfRange},
        {"in use without a position", 6, CError(RTN_BAD_STATE, ORIGIN_UNSPECIFIED, "Unable to read preset position"),
         CError::Success()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CallbackProbe select, set;
        // Select has to run before set: for slot 6 SetPreset stores the position whose absence
        // SelectPreset is expected to report.
        EXPECT_FALSE(SelectPreset(db(), &head, r.slot, select.make()).isCancelable());
        EXPECT_EQ(r.select, select.only());
        SetPreset(db(), &head, r.slot, set.make());
        EXPECT_EQ(r.set, set.only());
    }
    EXPECT_TRUE(head.moves.empty());

    // A stored position goes to the head, whose answer is the answer.
    head.error = CError(RTN_BAD_PARAMETER, ORIGIN_DEVICE, "bad position");
    CallbackProbe select;
    SelectPreset(db(), &head, 7, select.make());
    EXPECT_EQ(std::vector<std::string>{"home"}, head.moves);
    EXPECT_EQ(head.error, select.only());
}

TEST_F(PtzPresetsTest, ReadFaultsArePassedOn) {
    // Slot 2 is complete, so each error seen below comes from the injected fault and not from a
    // missing key.
    inUse(2, "pos");
    struct Row {
        const char* what;
        ConfigStore::Op op;
        const char* key;
    };
    const Row rows[] = {{"flag", ConfigStore::GetRaw, "preset_valid_2"}, {"position", ConfigStore::GetString, "preset_pos_2"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // In the second row the flag reads well and the position fails, which proves that both
        // reads pass on the store's own error instead of a "No such preset".
        store->failNext(r.op, r.key, kDbFault);
        CallbackProbe cb;
        SelectPreset(db(), &head, 2, cb.make());
        EXPECT_EQ(kDbFault, cb.only());
    }
    store->failNext(ConfigStore::GetRaw, "preset_valid_2", kDbFault);
    CallbackProbe set;
    SetPreset(db(), &head, 2, set.make());
    EXPECT_EQ(kDbFault, set.only());
    EXPECT_TRUE(head.moves.empty());
}

// Clearing writes the flag only. Name and position stay in the store, and the zero flag is what
// makes the slot free again.
TEST_F(PtzPresetsTest, ClearPreset) {
    inUse(1, "pos");
    store->seedString(getPresetNameKey(1), "door");
    CallbackProbe cb;
    EXPECT_FALSE(ClearPreset(db(), 1, cb.make()).isCancelable());
    EXPECT_EQ(CError::Success(), cb.only());
    EXPECT_EQ(kZero, store->value("preset_valid_1"));
    EXPECT_EQ(std::string("door"), store->value("preset_name_1")) << "left for the next AddPreset";
    EXPECT_EQ(std::string("pos"), store->value("preset_pos_1"));

    CallbackProbe never;
    // A slot never used is already free, so this succeeds without a write; otherwise clearing
    // would turn it into a cleared slot, which gets different codes.
    ClearPreset(db(), 9, never.make());
    EXPECT_EQ(CError::Success(), never.only());
    EXPECT_FALSE(store->has("preset_valid_9")) << "no key created";

    // Slot 1 is already cleared, yet the fault comes through: an existing flag is written again
    // even when it is zero.
    store->failNext(ConfigStore::SetRaw, "preset_valid_1", kDbFault);
    CallbackProbe fault;
    ClearPreset(db(), 1, fault.make());
    EXPECT_EQ(kDbFault, fault.only());
}

TEST_F(PtzPresetsTest, Names) {
    inUse(3);
    cleared(4);
    const CError noSuch(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "No such preset");
    // A marker value: every failing read below must leave the caller's string as it was.
    std::string name = "unchanged";
    EXPECT_EQ(CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Unable to read preset name"), GetPresetName(db(), 3, name));
    EXPECT_EQ("unchanged", name);
    EXPECT_EQ(noSuch, GetPresetName(db(), 4, name));
    EXPECT_EQ(noSuch, GetPresetName(db(), 8, name));
    EXPECT_EQ(noSuch, SetPresetName(db(), 4, "x"));
    EXPECT_EQ(noSuch, SetPresetName(db(), 8, "x"));
    // The refused name must not be stored either, where it would lie in a slot nobody uses.
    EXPECT_FALSE(store->has("preset_name_4"));

    EXPECT_EQ(CError::Success(), SetPresetName(db(), 3, "gate"));
    EXPECT_EQ(CError::Success(), GetPresetName(db(), 3, name));
    EXPECT_EQ("gate", name);

    store->failNext(ConfigStore::GetString, "preset_name_3", kDbFault);
    name = "unchanged";
    EXPECT_EQ(kDbFault, GetPresetName(db(), 3, name));
    EXPECT_EQ("unchanged", name);
    store->failNext(ConfigStore::SetString, "preset_name_3", kDbFault);
    EXPECT_EQ(kDbFault, SetPresetName(db(), 3, "x"));
    // The flag is read before the name is written, so a fault there is answered as it is.
    store->failNext(ConfigStore::GetRaw, "preset_valid_3", kDbFault);
    EXPECT_EQ(kDbFault, SetPresetName(db(), 3, "x"));
}

// Slots are seeded out of order, with a cleared one between them and one past the last valid
// number, 49. Only 3 and 7 may appear, in ascending order.
TEST_F(PtzPresetsTest, GetPresetListAppendsTheSlotsInUse) {
    inUse(7);
    inUse(3);
    cleared(5);
    inUse(50);
    // The value already in the list shows that results are appended and the caller's content is
    // kept.
    std::vector<int> slots = {99};
    EXPECT_EQ(CError::Success(), GetPresetList(db(), slots));
    EXPECT_EQ((std::vector<int>{99, 3, 7}), slots);

    // The scan goes upward, so 3 is already in the list when the flag of slot 7 fails.
    store->failNext(ConfigStore::GetRaw, "preset_valid_7", kDbFault);
    slots.clear();
    EXPECT_EQ(kDbFault, GetPresetList(db(), slots));
    EXPECT_EQ(std::vector<int>{3}, slots) << "what was found before the fault stays";
}

TEST_F(PtzPresetsTest, NoDatabase) {
    inUse(0, "pos");
    // A getter may return null, and each function has to answer that with the same error instead
    // of using the pointer.
    ConfigDbGetter none = [] { return static_cast<IConfigDbProxy*>(nullptr); };
    int slot = -1;
    std::string name;
    std::vector<int> slots;
    // These return their result, while the second group answers through the callback; hence two
    // tables.
    const std::vector<std::pair<const char*, std::function<CError()>>> direct = {
        {"SetPresetName", [&] { return SetPresetName(none, 0, "x"); }},
        {"GetPresetName", [&] { return GetPresetName(none, 0, name); }},
        {"GetPresetList", [&] { return GetPresetList(none, slots); }},
    };
    for (const auto& op : direct) {
        SCOPED_TRACE(op.first);
        EXPECT_EQ(kNoConfigDb, op.second());
    }
    const std::vector<std::pair<const char*, std::function<void(const CCallback&)>>> answered = {
        {"ClearPreset", [&](const CCallback& cb) { ClearPreset(none, 0, cb); }},
        {"SelectPreset", [&](const CCallback& cb) { SelectPreset(none, &head, 0, cb); }},
        {"SetPreset", [&](const CCallback& cb) { SetPreset(none, &head, 0, cb); }},
        {"AddPreset", [&](const CCallback& cb) { AddPreset(none, &head, slot, cb); }},
    };
    for (const auto& op : answered) {
        SCOPED_TRACE(op.first);
        CallbackProbe cb;
        op.second(cb.make());
        EXPECT_EQ(kNoConfigDb, cb.only());
    }
    // A missing database is noticed before any slot is chosen, so the output keeps its start
    // value.
    EXPECT_EQ(-1, slot);
    EXPECT_TRUE(store->journal().empty());

    // Reachable for the check, gone by the time the head answers.
    int calls = 0;
    std::shared_ptr<ConfigStore> s = store;
    // Gives a proxy on the first call and null on the second. SetPreset fetches one proxy to check
    // the flag and another to store the position, so the second fetch has to be checked as well.
    ConfigDbGetter once = [s, &calls]() -> IConfigDbProxy* { return calls++ == 0 ? s->newProxy() : nullptr; };
    CallbackProbe late;
    SetPreset(once, &head, 0, late.make());
    EXPECT_EQ(kNoConfigDb, late.only());
    EXPECT_EQ(2, calls);
    // Seeding isn't journaled, so an empty journal proves that SetPreset wrote nothing.
    EXPECT_TRUE(store->journal().empty());
}

// When the position can't be stored, the callback must get the store's error alone, without a
// success from the head's answer before or after it.
TEST_F(PtzPresetsTest, FailedPositionWriteAnswersOnlyItsError) {
    inUse(0);
    store->failNext(ConfigStore::SetString, "preset_pos_0", kDbFault);
    CallbackProbe cb;
    SetPreset(db(), &head, 0, cb.make());
    EXPECT_EQ(kDbFault, cb.only());
    EXPECT_FALSE(store->has("preset_pos_0"));
}

} // namespace
