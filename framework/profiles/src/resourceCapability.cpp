/*
 * Reads the video codec capabilities out of a profile node and prints them as XML. GetCaps casts
 * the node held by CResourceCapability into one record per codec id, and the helpers fill each
 * record from optional child elements, so a missing child leaves its field as constructed. The
 * stream operator then copies the MJPEG, MPEG-4 and H.264 records into streamconfig objects and
 * writes their XML dump, which the string conversion collects.
 */
#include "profiles/resourceCapability.h"

#include "capabilityLog.h"

#include <streamconfig/VideoCodecCaps.h>
#include <streamconfig/VideoResourceCapabilities.h>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <sstream>

namespace orvane {
namespace tavix_capability {

using streamconfig::CValueSet;

namespace {

// Returns an empty Node when no child has that name. Callers test the result as a condition, which
// is how optional elements are skipped.
Node firstChild(const Node& parent, const char* name) {
    std::vector<Node> children = parent.GetChildren(name);
    return children.empty() ? Node() : children.front();
}

// "Resolution", "BitRateControl" and "Profile": a list of names and a default name.
void readNames(const Node& codec, const char* name, std::vector<std::string>& values, std::string& defaultValue) {
    const Node element = firstChild(codec, name);
    if (!element)
        return;
    // The two parts are independent: either may be missing, and the matching output then keeps
    // what the caller passed in.
    if (const Node valid = firstChild(element, "ValidValues"))
        values = CastFromNode<std::vector<std::string>>(valid);
    if (const Node def = firstChild(element, "DefaultValue"))
        defaultValue = CastFromNode<std::string>(def);
}

void readValueSet(const Node& codec, const char* name, CValueSet& set) {
    if (const Node element = firstChild(codec, name))
        set = CastFromNode<CValueSet>(element);
}

// Maps the singular element name to the plural name the value set carries. Null marks an element
// that is not a value set, and the cast below then returns an untouched set.
const char* valueSetName(const std::string& element) {
    if (element == "FrameRate")
        return "FrameRates";
    if (element == "Quality")
        return "Qualities";
    if (element == "BitRate")
        return "BitRates";
    if (element == "KeyFrameInterval")
        return "KeyFrameIntervals";
    return nullptr;
}

} // namespace

// Accepts a "list" or a "range" of integers. The list 25, 15 gives a default of 25, the range 1,
// 30, 1 gives min 1, max 30, step 1 and a default of 1. The set gets its name only when such
// values were read.
template <>
CValueSet CastFromNode<CValueSet>(const Node& node) {
    CValueSet set;
    if (!node)
        return set;
    const std::string element = node.NodeName();
    const char* name = valueSetName(element);
    if (!name)
        return set;
    if (const Node valid = firstChild(node, "ValidValues")) {
        const std::string type = valid.GetProp("type");
        if (type == "list") {
            const std::vector<int> values = CastFromNode<std::vector<int>>(valid);
            set.name = name;
            set.list = std::vector<int32_t>(values.begin(), values.end());
            if (!values.empty())
                set.defaultValue = values.front();
        } else if (type == "range") {
            const std::vector<int> values = CastFromNode<std::vector<int>>(valid);
            // A range needs minimum, maximum and step in this order. With fewer values nothing is
            // taken over, and the set stays without a name.
            if (values.size() >= 3) {
                set.name = name;
                set.min = values[0];
                set.max = values[1];
                set.step = values[2];
                set.defaultValue = values[0];
            }
        } else {
            detail::LogDebug("nodeName{%s}, The value not supported at this moment.", element.c_str());
        }
    }
    // Has to follow the block above, so that an explicit default replaces the one taken from the
    // first value. It applies even when the values were absent or of another type.
    if (const Node def = firstChild(node, "DefaultValue"))
        set.defaultValue = CastFromNode<int>(def);
    return set;
}

// Codec children are the only ones read, and their child elements may be missing, but the id may
// not: lexical_cast throws on a token it cannot convert.
template <>
TavixVideoStreamCapabilities CastFromNode<TavixVideoStreamCapabilities>(const Node& node) {
    TavixVideoStreamCapabilities caps;
    for (const Node& codec : node.GetChildren("Codec")) {
        STavixVideoStreamCapability record;
        readNames(codec, "Resolution", record.resolutions, record.defaultResolution);
        readValueSet(codec, "FrameRate", record.frameRates);
        readValueSet(codec, "Quality", record.qualities);
        readNames(codec, "BitRateControl", record.bitRateControls, record.defaultBitRateControl);
        readValueSet(codec, "BitRate", record.bitRates);
        readNames(codec, "Profile", record.profiles, record.defaultProfile);
        readValueSet(codec, "KeyFrameInterval", record.keyFrameIntervals);
        // Through the codec's own extraction: exactly one of the tokens, or the whole read fails.
        const VideoCodec id = boost::lexical_cast<VideoCodec>(codec.GetProp("id"));
        // A later Codec of the same id replaces the earlier record whole.
        caps[id] = record;
    }
    return caps;
}

namespace {

// The caps of a codec with profiles and bit rates, when caps hold that codec.
template <class Caps>
boost::optional<boost::shared_ptr<Caps>> rateCodecCaps(const TavixVideoStreamCapabilities& caps, VideoCodec codec) {
    // Uses find because indexing the map would need a non-const object and would insert a record
    // for a codec the profile lacks.
    TavixVideoStreamCapabilities::const_iterator it = caps.find(codec);
    if (it == caps.end())
        return boost::none;
    const STavixVideoStreamCapability& c = it->second;
    // The constructor takes its arguments by position, so their order must follow that of the Caps
    // class. The defaults are not among them and are set afterwards.
    boost::shared_ptr<Caps> p = boost::make_shared<Caps>(c.resolutions, c.frameRates, c.bitRateControls, c.bitRates,
                                                         c.maxBitRates, c.profiles, c.qualities, c.keyFrameIntervals);
    p->setDefaultResolution(c.defaultResolution);
    p->setDefaultProfile(c.defaultProfile);
    p->setDefaultBitRateControl(c.defaultBitRateControl);
    return p;
}

} // namespace

// A codec absent from caps is passed on as an empty optional rather than as an object with empty
// lists. Records under ids other than the three looked up here are not printed.
std::ostream& operator<<(std::ostream& os, const TavixVideoStreamCapabilities& caps) {
    boost::optional<boost::shared_ptr<streamconfig::CVideoMjpegCaps>> mjpeg;

    TavixVideoStreamCapabilities::const_iterator it = caps.find(handler_impl::MJPEG);
    if (it != caps.end()) {
        const STavixVideoStreamCapability& c = it->second;
        // Built apart from rateCodecCaps, since this constructor takes just resolutions, frame
        // rates and qualities, without bit rates or profiles.
        boost::shared_ptr<streamconfig::CVideoMjpegCaps> p =
            boost::make_shared<streamconfig::CVideoMjpegCaps>(c.resolutions, c.frameRates, c.qualities);
        p->setDefaultResolution(c.defaultResolution);
        mjpeg = p;
    }
    const streamconfig::CVideoResourceCapabilities resource(
        mjpeg, rateCodecCaps<streamconfig::CVideoMpeg4Caps>(caps, handler_impl::MP4V),
        rateCodecCaps<streamconfig::CVideoH264Caps>(caps, handler_impl::H264));
    os << resource.getXmlDump();
    return os;
}

// Reads the node anew on each call and returns the result by value. Without a node the result is
// empty; a bad codec id throws through to the caller.
TavixVideoStreamCapabilities CResourceCapability::GetCaps() const {
    if (!m_node)
        return TavixVideoStreamCapabilities();
    return CastFromNode<TavixVideoStreamCapabilities>(m_node);
}

// Goes through GetCaps and the stream operator, so it passes on their exceptions. With no node it
// prints a resource without codecs.
CResourceCapability::operator std::string() const {
    std::ostringstream os;
    os << GetCaps();
    return os.str();
}

} // namespace tavix_capability
} // namespace orvane
