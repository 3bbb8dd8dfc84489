/*
 * Turns the text of profile elements into typed values for the capability classes. The
 * CastFromString specialisations do the splitting and number conversion. The CastFromNode ones
 * fetch an element's text and mostly hand it on to them, and the CValue family calls in at the
 * end. Nothing is cached, so each accessor reads its element again, and conversion errors pass
 * through to the caller.
 */
#include "profiles/capabilityValue.h"

#include "capabilityText.h"

#include <boost/lexical_cast.hpp>

namespace orvane {
namespace tavix_capability {

using detail::SplitKeepEmpty;
using device_handler::v1_0::CEmptyRange;
using device_handler::v1_0::CRanged;
using device_handler::v1_0::CSteppedRange;
using device_handler::v1_0::CString;
using device_handler::v1_0::CVector;

template <>
std::vector<std::string> CastFromString<std::vector<std::string>>(const std::string& text) {
    return SplitKeepEmpty(text, ',');
}

// One bad piece fails the whole list: "1,,2" or "1, 2" throws boost::bad_lexical_cast, as neither
// an empty piece nor a leading space is a number. The empty text gives an empty vector.
template <>
std::vector<int> CastFromString<std::vector<int>>(const std::string& text) {
    std::vector<int> values;
    for (const std::string& piece : SplitKeepEmpty(text, ','))
        values.push_back(boost::lexical_cast<int>(piece));
    return values;
}

template <>
std::map<std::string, std::string> CastFromString<std::map<std::string, std::string>>(const std::string& text) {
    std::map<std::string, std::string> entries;
    for (const std::string& piece : SplitKeepEmpty(text, ',')) {
        // Only pieces with exactly one "=" count, and a later key replaces an earlier one:
        // "a=1,b,c=2=3,a=4" ends as the single entry a=4, while "a=" stores an empty value.
        std::vector<std::string> parts = SplitKeepEmpty(piece, '=');
        if (parts.size() == 2)
            entries[parts[0]] = parts[1];
    }
    return entries;
}

template <>
std::string CastFromNode<std::string>(const Node& node) {
    return node.GetContent();
}

template <>
int CastFromNode<int>(const Node& node) {
    return boost::lexical_cast<int>(node.GetContent());
}

template <>
std::vector<std::string> CastFromNode<std::vector<std::string>>(const Node& node) {
    return CastFromString<std::vector<std::string>>(node.GetContent());
}

template <>
std::vector<int> CastFromNode<std::vector<int>>(const Node& node) {
    return CastFromString<std::vector<int>>(node.GetContent());
}

template <>
CRanged CastFromNode<CRanged>(const Node& node) {
    CRanged ranged;
    // An absent element yields the empty range before any attribute is read.
    if (!node) {
        ranged.setRange(CEmptyRange());
        return ranged;
    }
    const std::string type = node.GetProp("type");
    if (type == "range") {
        const std::vector<std::string> pieces = SplitKeepEmpty(node.GetContent(), ',');
        // Two pieces are passed on as a range without a third argument; any other count leaves the
        // CRanged as default-constructed.
        if (pieces.size() == 3)
            ranged.setRange(CSteppedRange(pieces[0], pieces[1], pieces[2]));
        else if (pieces.size() == 2)
            ranged.setRange(CSteppedRange(pieces[0], pieces[1]));
    } else if (type == "list") {
        const std::vector<std::string> pieces = SplitKeepEmpty(node.GetContent(), ',');
        ranged.setRange(CVector<CString>(pieces.begin(), pieces.end()));
    } else {
        ranged.setRange(CEmptyRange());
    }
    return ranged;
}

// CResourceCapability overrides this conversion with its XML rendering, while GetValue still gives
// the element's text.
CValue::operator std::string() const { return GetValue(); }

std::string CValue::GetValue() const { return m_node.GetContent(); }

std::string CDefaultValue::GetBase() const { return m_node.GetProp("base"); }

CDefaultValue::operator int() const { return CastFromNode<int>(m_node); }

CRanged CValidValues::GetRanged() const { return CastFromNode<CRanged>(m_node); }

} // namespace tavix_capability
} // namespace orvane
