// A property value translated between the recorder's form (NVR value) and the camera's form,
// by a pair list ("list") or by a base-and-step line ("range").
#pragma once

#include "profiles/capabilityValue.h"

#include <boost/bimap.hpp>

#include <string>

namespace orvane {
namespace tavix_capability {

// Pairs "camera=nvr" separated by ","; a pair reusing a camera or NVR value already present
// is dropped whole.
template <>
boost::bimap<std::string, std::string> CastFromString<boost::bimap<std::string, std::string>>(const std::string& text);

class CValueMap : public CValue {
public:
    explicit CValueMap(const Node& node = Node()) : CValue(node) {}

    // Both read the element afresh. The range kind throws CError (RTN_FAILURE, ORIGIN_HANDLER)
    // when the map is malformed, a step is 0 or the result does not fit 32 bits.
    std::string GetNvrValue(const std::string& cameraValue) const;
    std::string GetCameraValue(const std::string& nvrValue) const;
};

} // namespace tavix_capability
} // namespace orvane
