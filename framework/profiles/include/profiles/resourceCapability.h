// What a camera's video resource can be configured to, per codec, from a profile's
// "ResourceCapability" element, and its text in the stream-configuration library's XML.
#pragma once

#include "profiles/capabilityValue.h"

#include <halden/hdnStreamId.h>
#include <streamconfig/ValueSet.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {

using handler_impl::VideoCodec;

struct STavixVideoStreamCapability {
    std::vector<std::string> resolutions;
    std::string defaultResolution;
    streamconfig::CValueSet frameRates;
    streamconfig::CValueSet qualities;
    std::vector<std::string> bitRateControls;
    std::string defaultBitRateControl;
    streamconfig::CValueSet bitRates;
    streamconfig::CValueSet maxBitRates;
    std::vector<std::string> profiles;
    std::string defaultProfile;
    streamconfig::CValueSet keyFrameIntervals;
};

typedef std::map<VideoCodec, STavixVideoStreamCapability> TavixVideoStreamCapabilities;

// A "FrameRate", "Quality", "BitRate" or "KeyFrameInterval" element as a value set.
template <>
streamconfig::CValueSet CastFromNode<streamconfig::CValueSet>(const Node& node);
// The "Codec" children of a "ResourceCapability" element; a Codec without a valid "id" throws
// boost::bad_lexical_cast.
template <>
TavixVideoStreamCapabilities CastFromNode<TavixVideoStreamCapabilities>(const Node& node);

// The map as the stream-configuration library's XML text of a video resource.
std::ostream& operator<<(std::ostream& os, const TavixVideoStreamCapabilities& caps);

class CResourceCapability : public CValue {
public:
    explicit CResourceCapability(const Node& node = Node()) : CValue(node) {}

    // The XML rendering, not the element's text.
    operator std::string() const override;
    operator TavixVideoStreamCapabilities() const { return GetCaps(); }
    TavixVideoStreamCapabilities GetCaps() const;
};

} // namespace tavix_capability
} // namespace orvane
