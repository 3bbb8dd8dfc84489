/*
 * Caches a device's property answers by property name and parameters, while the live properties
 * listed here are fetched on every read. A lookup either goes through the base cache or straight
 * to the fetch function, and error answers are not stored.
 */
#include "handler/ovapiCache.h"

#include <algorithm>

namespace orvane {
namespace handler_impl {

using device_handler::v1_0::CProperty;
using device_handler::v1_0::CPropertyResponse;

// Orders by name, then by parameters pairwise (name before value), then by parameter count, so a
// property without parameters sorts before the same one with some. Parameter order counts: the
// same pairs in another order form a different key.
bool SPropertyLess::operator()(const CProperty& a, const CProperty& b) const {
    if (int c = a.getName().str().compare(b.getName().str()))
        return c < 0;
    const auto& pa = a.getParameters();
    const auto& pb = b.getParameters();
    const size_t n = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        if (int c = pa[i].getName().str().compare(pb[i].getName().str()))
            return c < 0;
        if (int c = pa[i].getValue().str().compare(pb[i].getValue().str()))
            return c < 0;
    }
    return pa.size() < pb.size();
}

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
    // The mutex is recursive and the base unlocks only its own level before it fetches, so this
    // level keeps it held until the answer is stored.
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
    // An error is still returned to the reader but leaves the table as it was, so the next read
    // asks the device again.
    if (response.getError())
        return;
    Base::SetValue(property, response);
}

} // namespace handler_impl
} // namespace orvane
