#include "handler/ovapiCache.h"

namespace orvane {
namespace handler_impl {

using device_handler::v1_0::CProperty;
using device_handler::v1_0::CPropertyResponse;

COvapiCache::COvapiCache(const FetchFunction& fetch) : Base(fetch) { InitOvapiNoCache(); }

COvapiCache::~COvapiCache() { m_noCache.clear(); }

void COvapiCache::InitOvapiNoCache() {
    // Live state of the device: positions, presets, contact and relay states.
    static const char* const kNames[] = {
        "InterfaceConnection",
        "PtzProperties", "PtzMethods", "PtzEnabled", "PtzPosition", "PtzNorthPos", "PtzInvert",
        "PtzPanPos", "PtzTiltPos", "PtzZoomPos", "PtzPresetCount", "PtzPresetList", "PtzPresetName",
        "PtzPatternCount", "PtzPatternName", "PtzPatternList", "PtzPort", "PtzBusAddress",
        "DryContactInputProperties", "DryContactInputCount", "DryContactInputState",
        "DryContactInputDeBounce", "DryContactInputActiveState",
        "RelayOutputProperties", "RelayOutputCount", "RelayOutputState", "RelayOutputPulse",
    };
    for (const char* name : kNames)
        m_noCache[name] = false;
}

CPropertyResponse COvapiCache::operator[](const CProperty& property) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto it = m_noCache.find(property.getName().str());
    if (it == m_noCache.end() || it->second)
        // Held across the fetch on purpose: one reader asks the device at a time.
        return Base::operator[](property);
    int64_t limitMs = m_ageLimitMs;
    FetchFunction fetch = chooseFetch(property, limitMs);
    lock.unlock();
    return fetch(property);
}

void COvapiCache::SetValue(const CProperty& property, const CPropertyResponse& response) {
    if (response.getError())
        return;
    Base::SetValue(property, response);
}

} // namespace handler_impl
} // namespace orvane
