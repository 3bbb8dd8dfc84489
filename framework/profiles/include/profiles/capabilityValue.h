// Values below a property of a capability profile, and the text conversions shared by the
// capability model. Every handle points into the profile's document, which must outlive it.
#pragma once

#include "profiles/xmlParser.h"

#include <dhinterface/Property.h>

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {

using xml_parser::Node;

// Picks one of the candidate elements (in document order) under the request's conditions, or
// gives an empty Node.
typedef Node (*MatchFunction)(const std::vector<Node>& candidates, const std::string& conditions);

// Conversions of an element's text or of a text to T. Lists split at every ",", keeping empty
// pieces (the empty text gives none); integers must be whole (boost::bad_lexical_cast).
template <class T>
T CastFromNode(const Node& node);
template <class T>
T CastFromString(const std::string& text);

template <>
std::string CastFromNode<std::string>(const Node& node);
template <>
int CastFromNode<int>(const Node& node);
template <>
std::vector<std::string> CastFromNode<std::vector<std::string>>(const Node& node);
template <>
std::vector<int> CastFromNode<std::vector<int>>(const Node& node);
template <>
device_handler::v1_0::CRanged CastFromNode<device_handler::v1_0::CRanged>(const Node& node);

template <>
std::vector<std::string> CastFromString<std::vector<std::string>>(const std::string& text);
template <>
std::vector<int> CastFromString<std::vector<int>>(const std::string& text);
// "key=value" pieces; a piece that does not split into exactly two parts is ignored and a later
// key replaces an earlier one.
template <>
std::map<std::string, std::string> CastFromString<std::map<std::string, std::string>>(const std::string& text);

// One element below a property: "ValidValues", "DefaultValue", "ValueMap" or "ResourceCapability".
class CValue {
public:
    explicit CValue(const Node& node = Node()) : m_node(node) {}
    virtual ~CValue() {}

    virtual operator std::string() const;

    explicit operator bool() const { return static_cast<bool>(m_node); }
    operator Node() const { return m_node; }

    // The element's text, nothing trimmed.
    std::string GetValue() const;
    template <class T>
    T GetValue() const {
        return CastFromString<T>(GetValue());
    }

protected:
    Node m_node;
};

class CDefaultValue : public CValue {
public:
    explicit CDefaultValue(const Node& node = Node()) : CValue(node) {}

    // The "base" attribute: the first index of the property's numbering (empty when absent).
    std::string GetBase() const;
    // The text as a whole integer; anything else throws boost::bad_lexical_cast.
    operator int() const;
};

class CValidValues : public CValue {
public:
    explicit CValidValues(const Node& node = Node()) : CValue(node) {}

    device_handler::v1_0::CRanged GetRanged() const;
};

} // namespace tavix_capability
} // namespace orvane
