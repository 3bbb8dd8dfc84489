// PTZ presets kept by the handler for heads that cannot store them: per slot a flag, a name
// and the head's coded position, in one of the host's configuration databases. A vendor PTZ
// controller answers its preset operations with these.
#pragma once

#include <dhinterface/DeviceHandler.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace orvane {
namespace handler_impl {

// Gives a new proxy that the caller deletes, or null when the database cannot be reached.
typedef boost::function<device_handler::v1_0::IConfigDbProxy*()> ConfigDbGetter;

// 50: slots 0 to 49 are searched and listed; the other functions take any slot number.
int GetNumPresets();

// "preset_valid_<n>" (a char, 1 in use, 0 free), "preset_name_<n>", "preset_pos_<n>".
std::string getPresetValidKey(int slot);
std::string getPresetNameKey(int slot);
std::string getPresetPosKey(int slot);

// Marks the slot free; name and position stay behind. A slot never used answers success.
device_handler::v1_0::CAsyncOp ClearPreset(ConfigDbGetter getDb, int slot, const device_handler::v1_0::CCallback& cb);
// Moves the head to the stored position; the PTZ controller answers cb.
device_handler::v1_0::CAsyncOp SelectPreset(ConfigDbGetter getDb, device_handler::v1_0::IPtzController* ptz, int slot,
                                            const device_handler::v1_0::CCallback& cb);
device_handler::v1_0::CError SetPresetName(ConfigDbGetter getDb, int slot, const std::string& name);
// The caller's name is only written on success.
device_handler::v1_0::CError GetPresetName(ConfigDbGetter getDb, int slot, std::string& name);
// Appends the slots in use, in order, to what slots already holds.
device_handler::v1_0::CError GetPresetList(ConfigDbGetter getDb, std::vector<int>& slots);
// Stores the head's current position in a slot in use, when the PTZ controller reports it.
device_handler::v1_0::CAsyncOp SetPreset(ConfigDbGetter getDb, device_handler::v1_0::IPtzController* ptz, int slot,
                                         const device_handler::v1_0::CCallback& cb);
// Takes the first free slot (its number in slot at once) and stores the position in it.
device_handler::v1_0::CAsyncOp AddPreset(ConfigDbGetter getDb, device_handler::v1_0::IPtzController* ptz, int& slot,
                                         const device_handler::v1_0::CCallback& cb);
// SetPreset's continuation, on whatever thread the PTZ controller answers from.
void finishSetPreset(ConfigDbGetter getDb, int slot, const device_handler::v1_0::CCallback& cb,
                     boost::shared_ptr<device_handler::v1_0::CString> position,
                     device_handler::v1_0::CError error);

} // namespace handler_impl
} // namespace orvane
