/*
 * Keeps the numbered preset and pattern slots of a video input in that input's configuration DB,
 * and offers a millisecond clock that starts at its first use. A slot is a char state under one
 * key and a name under a second, both keys built from kind and number. A preset goes from 0 (free)
 * to 1 (added) to 2 (set); a pattern is written only as 1 or 0. The DB functions each open their
 * own proxy and give up if there is none. Those that write hold one process-wide mutex from before
 * their slot access until they return; those that only read do not take it.
 */
#include "handler/tavixCommon.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using namespace device_handler;
using device_handler::v1_0::CString;
using device_handler::v1_0::IConfigDbProxy;

namespace {

// Owns the proxy for the length of one function, so every early error return releases it too.
typedef std::unique_ptr<IConfigDbProxy> DbProxy;

// Two PTZ controllers of one input would otherwise both see a slot free and both take it: the
// read-then-write functions run one at a time in the process.
std::mutex g_slotMutex;

// A null context yields a null proxy, so callers need one check for both a missing context and an
// unavailable DB.
DbProxy OpenInputDb(IDeviceContext* context, int32_t input) {
    return DbProxy(context ? context->getInputDb(INPUT_VIDEO, input) : nullptr);
}

CError NoDb(Origin origin = ORIGIN_UNSPECIFIED) {
    return CError(RTN_NOT_ACCESSIBLE, origin, "cannot access configuration DB proxy.");
}

// Kind 0 means preset and every other value means pattern: kind 0 with number 3 gives
// "preset_valid_3", kind 1 gives "pattern_valid_3". Slots already stored are found by these exact
// texts, so changing a prefix would orphan them.
std::string StateKey(int32_t kind, int32_t number) {
    return (kind == 0 ? "preset_valid_" : "pattern_valid_") + std::to_string(number);
}

std::string NameKey(int32_t kind, int32_t number) {
    return (kind == 0 ? "preset_name_" : "pattern_name_") + std::to_string(number);
}

std::string PresetKey(int32_t number) { return StateKey(0, number); }

// The returned CError tests true on failure, which is why callers write "if (CError error = ...)
// return error".
CError ReadState(IConfigDbProxy& db, const std::string& key, char& state) {
    state = 0;
    return db.getScalar(key, state);
}

CError NoSuchSlot(int32_t kind) {
    return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, kind == 0 ? "No such preset" : "No such pattern");
}

// Success for a slot whose state is present and not 0.
CError ExistingSlot(IConfigDbProxy& db, int32_t kind, int32_t number) {
    const std::string key = StateKey(kind, number);
    if (!db.hasKey(key))
        return NoSuchSlot(kind);
    char state = 0;
    if (CError error = ReadState(db, key, state))
        return error;
    // Clearing a slot keeps its key and writes 0, so a cleared slot must be reported just like one
    // whose key was never written.
    if (state == 0)
        return NoSuchSlot(kind);
    return CError::Success();
}

CError NoSpace() { return CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"); }

} // namespace

int64_t CTavixCommon::GetTickCount() {
    static std::once_flag once;
    static timeval reference;
    timeval now;
    gettimeofday(&now, nullptr);
    bool first = false;
    std::call_once(once, [&] {
        reference = now;
        first = true;
    });
    if (first)
        return 0;
    // The microsecond part may be negative and still adds up: from 10 s 900000 us to 12 s 100000
    // us is 2000 + (-800) = 1200 ms.
    return 1000 * static_cast<int64_t>(now.tv_sec - reference.tv_sec) +
           static_cast<int64_t>(now.tv_usec - reference.tv_usec) / 1000;
}

bool CTavixCommon::isDBPTZPreDefineValid(IDeviceContext* context, int32_t kind, int32_t input, int32_t number) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return false;
    const std::string key = StateKey(kind, number);
    char state = 0;
    // A missing key and a failed read both come out as false, so the caller cannot tell a DB error
    // from a free slot.
    if (!db->hasKey(key) || ReadState(*db, key, state))
        return false;
    return state != 0;
}

CError CTavixCommon::DBSetPTZPreDefineName(IDeviceContext* context, int32_t kind, int32_t number, int32_t input,
                                           const std::string& name) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    // The lock covers the check and the write, or DBClearPTZPreDefine could free the slot between
    // them and the name would land on a free slot.
    std::lock_guard<std::mutex> lock(g_slotMutex);
    if (CError error = ExistingSlot(*db, kind, number))
        return error;
    if (CError error = db->setString(NameKey(kind, number), CString(name)))
        return error;
    return CError::Success();
}

CError CTavixCommon::DBValidatePTZPreset(IDeviceContext* context, int32_t number, int32_t input) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb(ORIGIN_HANDLER);
    char state = 0;
    if (CError error = ReadState(*db, PresetKey(number), state))
        return error;
    // Stricter than isDBPTZPreDefineValid: a preset in state 1, added but not yet set, counts as
    // valid there and is refused here.
    if (state != 2)
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Preset is not set properly");
    return CError::Success();
}

CError CTavixCommon::DBClearPTZPreDefine(IDeviceContext* context, int32_t kind, int32_t number, int32_t input) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    std::lock_guard<std::mutex> lock(g_slotMutex);
    const std::string key = StateKey(kind, number);
    if (!db->hasKey(key))
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Index not present for deletion");
    char state = 0;
    if (CError error = ReadState(*db, key, state))
        return error;
    if (state == 0)
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Index has already been deleted");
    // Only the state is reset. The old name stays in the DB but cannot be read through
    // DBGetPTZPreDefineName, which checks the state first.
    if (CError error = db->setScalar(key, static_cast<char>(0)))
        return error;
    return CError::Success();
}

CError CTavixCommon::DBGetPTZPreDefineName(IDeviceContext* context, int32_t kind, int32_t number, int32_t input,
                                           std::string& name) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    if (CError error = ExistingSlot(*db, kind, number))
        return error;
    const std::string nameKey = NameKey(kind, number);
    if (!db->hasKey(nameKey))
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER,
                      kind == 0 ? "Unable to read preset name" : "Unable to read pattern name");
    // Read into a local, so the caller's name changes only on success.
    CString stored;
    if (CError error = db->getString(nameKey, stored))
        return error;
    name = stored.str();
    return CError::Success();
}

CError CTavixCommon::DBAddPattern(IDeviceContext* context, int32_t input, int32_t count, int32_t number) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    // Numbers start at 0: with count 4, number 3 is the last one accepted and 4 gets the no-space
    // error.
    if (number >= count)
        return NoSpace();
    std::lock_guard<std::mutex> lock(g_slotMutex);
    if (CError error = db->setScalar(StateKey(1, number), static_cast<char>(1)))
        return error;
    if (CError error = db->setString(NameKey(1, number), CString()))
        return error;
    return CError::Success();
}

CError CTavixCommon::DBSetPreset(IDeviceContext* context, int32_t input, int32_t count, int32_t number) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    if (count <= number)
        return NoSpace();
    std::lock_guard<std::mutex> lock(g_slotMutex);
    const std::string key = PresetKey(number);
    char state = 0;
    if (CError error = ReadState(*db, key, state))
        return error;
    // DBAddPreset has to come first, since only a slot in state 1 or 2 may become 2. Setting a
    // preset again just rewrites 2.
    if (state == 0)
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Preset is not added");
    if (CError error = db->setScalar(key, static_cast<char>(2)))
        return error;
    return CError::Success();
}

CError CTavixCommon::DBGetPTZPreDefineList(IDeviceContext* context, int32_t kind, int32_t input, int32_t count,
                                           std::vector<int32_t>& list) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    // Numbers are appended in ascending order and the list is not emptied first. With states 1, no
    // key, 0 and 2 and count 4, it gains 0 and 3.
    for (int32_t i = 0; i < count; ++i) {
        const std::string key = StateKey(kind, i);
        if (!db->hasKey(key))
            continue;
        char state = 0;
        if (CError error = ReadState(*db, key, state))
            return error;
        if (state != 0)
            list.push_back(i);
    }
    return CError::Success();
}

CError CTavixCommon::DBAddPreset(IDeviceContext* context, int32_t input, int32_t count, int32_t& number) {
    DbProxy db = OpenInputDb(context, input);
    if (!db)
        return NoDb();
    if (count < 1)
        return NoSpace();
    std::lock_guard<std::mutex> lock(g_slotMutex);
    // The lowest free number wins, and a slot without a key is free because state stays 0. With
    // states 2, 0 and no key, the new preset gets number 1.
    for (int32_t i = 0; i < count; ++i) {
        const std::string key = PresetKey(i);
        char state = 0;
        if (db->hasKey(key)) {
            if (CError error = ReadState(*db, key, state))
                return error;
        }
        if (state != 0)
            continue;
        if (CError error = db->setScalar(key, static_cast<char>(1)))
            return error;
        // Blanks the name a cleared preset may have left behind, so a reused slot does not show
        // it.
        if (CError error = db->setString(NameKey(0, i), CString()))
            return error;
        number = i;
        return CError::Success();
    }
    return NoSpace();
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
