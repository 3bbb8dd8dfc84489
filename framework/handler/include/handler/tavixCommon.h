// The preset and pattern slot store in a camera input's configuration database, and the
// process-wide millisecond tick counter.
#pragma once

#include <dhinterface/Error.h>
#include <dhinterface/Host.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::v1_0::CError;
using device_handler::v1_0::IDeviceContext;

// Kind 0 selects the preset keys, any other the pattern keys. Slot states: preset 0 free,
// 1 added, 2 set; pattern 0 free, 1 valid.
class CTavixCommon {
public:
    // Milliseconds since the first call in the process (which answers 0).
    static int64_t GetTickCount();

    static bool isDBPTZPreDefineValid(IDeviceContext* context, int32_t kind, int32_t input, int32_t number);
    static CError DBSetPTZPreDefineName(IDeviceContext* context, int32_t kind, int32_t number, int32_t input,
                                        const std::string& name);
    static CError DBValidatePTZPreset(IDeviceContext* context, int32_t number, int32_t input);
    static CError DBClearPTZPreDefine(IDeviceContext* context, int32_t kind, int32_t number, int32_t input);
    static CError DBGetPTZPreDefineName(IDeviceContext* context, int32_t kind, int32_t number, int32_t input,
                                        std::string& name);
    static CError DBAddPattern(IDeviceContext* context, int32_t input, int32_t count, int32_t number);
    static CError DBSetPreset(IDeviceContext* context, int32_t input, int32_t count, int32_t number);
    static CError DBGetPTZPreDefineList(IDeviceContext* context, int32_t kind, int32_t input, int32_t count,
                                        std::vector<int32_t>& list);
    static CError DBAddPreset(IDeviceContext* context, int32_t input, int32_t count, int32_t& number);
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
