/*
 * Keeps camera presets in a config database, each slot using three keys: a valid flag, a name and
 * a coded position. The flag decides whether a slot counts as used, and the other operations check
 * it before touching name or position. Moving the head and reading its position go through the PTZ
 * controller, whose answer arrives by callback. Each operation opens its own database proxy
 * through the getter and releases it on return.
 */
#include "halden/hdnPtzPresets.h"

#include <boost/make_shared.hpp>

#include <memory>

namespace orvane {
namespace handler_impl {

using namespace device_handler;
using namespace device_handler::v1_0;

namespace {

// Slots run from 0 to 49.
const int kNumPresets = 50;

typedef std::unique_ptr<IConfigDbProxy> Db;

CError NoConfigDb() { return CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Can't get configdb"); }
CError NoSuchPreset(RtnCode code) { return CError(code, ORIGIN_HANDLER, "No such preset"); }

// For results known at once: the callback has already run when the caller receives the operation,
// so there is nothing to cancel.
CAsyncOp Answer(const CCallback& cb, const CError& error) {
    Call(cb, error);
    return CAsyncOp::Noncancelable();
}

// A slot is in use when its valid key exists and holds a flag other than 0.
struct SlotState {
    bool hasKey = false;
    bool inUse = false;
    CError error;
};

// A missing key is not reported as an error: hasKey stays false and the slot counts as free. If
// the flag can't be read, error is set and inUse stays false, so callers must look at error before
// treating the slot as free.
SlotState ReadSlot(IConfigDbProxy& db, int slot) {
    SlotState s;
    const std::string key = getPresetValidKey(slot);
    s.hasKey = db.hasKey(key);
    if (!s.hasKey)
        return s;
    char flag = 0;
    s.error = db.getScalar(key, flag);
    s.inUse = !s.error && flag != 0;
    return s;
}

// Success when the slot is in use; otherwise the error to answer. A slot without its valid key
// and one that is not in use answer each with their own code, which differ between callers.
CError SlotInUse(IConfigDbProxy& db, int slot, RtnCode missing, RtnCode unused) {
    const SlotState s = ReadSlot(db, slot);
    if (!s.hasKey)
        return NoSuchPreset(missing);
    if (s.error)
        return s.error;
    if (!s.inUse)
        return NoSuchPreset(unused);
    return CError::Success();
}

} // namespace

int GetNumPresets() { return kNumPresets; }

// Slot 7 uses preset_valid_7, preset_name_7 and preset_pos_7. Stored presets are found by these
// names, so changing a prefix would lose them.
std::string getPresetValidKey(int slot) { return "preset_valid_" + std::to_string(slot); }
std::string getPresetNameKey(int slot) { return "preset_name_" + std::to_string(slot); }
std::string getPresetPosKey(int slot) { return "preset_pos_" + std::to_string(slot); }

// Only the flag is reset; the name and position stay stored but are out of reach while the slot is
// unused. A slot without a flag key succeeds without a write.
CAsyncOp ClearPreset(ConfigDbGetter getDb, int slot, const CCallback& cb) {
    Db db(getDb());
    if (!db)
        return Answer(cb, NoConfigDb());
    const std::string key = getPresetValidKey(slot);
    if (db->hasKey(key)) {
        if (CError e = db->setScalar(key, char(0)))
            return Answer(cb, e);
    }
    return Answer(cb, CError::Success());
}

CAsyncOp SelectPreset(ConfigDbGetter getDb, IPtzController* ptz, int slot, const CCallback& cb) {
    Db db(getDb());
    if (!db)
        return Answer(cb, NoConfigDb());
    if (CError e = SlotInUse(*db, slot, RTN_OUT_OF_RANGE, RTN_NOT_ACCESSIBLE))
        return Answer(cb, e);
    // AddPreset sets the flag before the head has reported its position, so a used slot may have
    // no position yet.
    const std::string posKey = getPresetPosKey(slot);
    if (!db->hasKey(posKey))
        return Answer(cb, CError(RTN_BAD_STATE, ORIGIN_UNSPECIFIED, "Unable to read preset position"));
    CString position;
    if (CError e = db->getString(posKey, position))
        return Answer(cb, e);
    return ptz->moveToCodedPosition(position, cb);
}

CError SetPresetName(ConfigDbGetter getDb, int slot, const std::string& name) {
    Db db(getDb());
    if (!db)
        return NoConfigDb();
    if (CError e = SlotInUse(*db, slot, RTN_NOT_ACCESSIBLE, RTN_NOT_ACCESSIBLE))
        return e;
    return db->setString(getPresetNameKey(slot), CString(name));
}

// The caller's name is written only on success.
CError GetPresetName(ConfigDbGetter getDb, int slot, std::string& name) {
    Db db(getDb());
    if (!db)
        return NoConfigDb();
    if (CError e = SlotInUse(*db, slot, RTN_NOT_ACCESSIBLE, RTN_NOT_ACCESSIBLE))
        return e;
    const std::string key = getPresetNameKey(slot);
    if (!db->hasKey(key))
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Unable to read preset name");
    CString value;
    if (CError e = db->getString(key, value))
        return e;
    name = value.str();
    return CError::Success();
}

// Used slots are appended in ascending order. The first read error ends the scan, leaving those
// already found in the vector.
CError GetPresetList(ConfigDbGetter getDb, std::vector<int>& slots) {
    Db db(getDb());
    if (!db)
        return NoConfigDb();
    for (int slot = 0; slot < kNumPresets; ++slot) {
        const SlotState s = ReadSlot(*db, slot);
        if (s.error)
            return s.error;
        if (s.inUse)
            slots.push_back(slot);
    }
    return CError::Success();
}

CAsyncOp SetPreset(ConfigDbGetter getDb, IPtzController* ptz, int slot, const CCallback& cb) {
    Db db(getDb());
    if (!db)
        return Answer(cb, NoConfigDb());
    if (CError e = SlotInUse(*db, slot, RTN_NOT_ACCESSIBLE, RTN_OUT_OF_RANGE))
        return Answer(cb, e);
    // The head writes the position into the shared string, which its answer keeps alive.
    boost::shared_ptr<CString> position = boost::make_shared<CString>();
    // The proxy opened above is gone by the time the head answers, so the callback carries the
    // getter and finishSetPreset opens a new one.
    CCallback next([getDb, slot, cb, position](const CError& error) {
        finishSetPreset(getDb, slot, cb, position, error);
    });
    return ptz->getCodedPosition(*position, next);
}

// Second half of SetPreset, run when the head has answered. On an error the previously stored
// position is left as it was.
void finishSetPreset(ConfigDbGetter getDb, int slot, const CCallback& cb, boost::shared_ptr<CString> position,
                     CError error) {
    if (error) {
        Call(cb, error);
        return;
    }
    Db db(getDb());
    if (!db) {
        Call(cb, NoConfigDb());
        return;
    }
    if (CError e = db->setString(getPresetPosKey(slot), *position)) {
        Call(cb, e);
        return;
    }
    Call(cb, CError::Success());
}

// Takes the lowest free slot: with 0, 1 and 3 in use it picks 2. The caller's slot is set before
// the position is stored, so the final result is known only from the callback.
CAsyncOp AddPreset(ConfigDbGetter getDb, IPtzController* ptz, int& slot, const CCallback& cb) {
    Db db(getDb());
    if (!db)
        return Answer(cb, NoConfigDb());
    int found = -1;
    for (int candidate = 0; candidate < kNumPresets && found < 0; ++candidate) {
        const SlotState s = ReadSlot(*db, candidate);
        if (s.error)
            return Answer(cb, s.error);
        if (!s.inUse)
            found = candidate;
    }
    if (found < 0)
        return Answer(cb, CError(RTN_NO_SPACE, ORIGIN_HANDLER, "No available slots"));
    // The flag has to be written before SetPreset is called, because that refuses a slot that is
    // not in use.
    if (CError e = db->setScalar(getPresetValidKey(found), char(1)))
        return Answer(cb, e);
    if (CError e = db->setString(getPresetNameKey(found), CString("")))
        return Answer(cb, e);
    // SetPreset opens its own proxy, so this one is released first to avoid holding two at once.
    db.reset();
    slot = found;
    return SetPreset(getDb, ptz, found, cb);
}

} // namespace handler_impl
} // namespace orvane
