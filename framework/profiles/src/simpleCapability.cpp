/*
 * Answers queries on a capability XML document. A property or stream is searched for from the
 * root, and the caller's match function picks one node from the candidates by a conditions string.
 * That node is wrapped in a small object whose methods go one level further down in the same way,
 * or read and change the node itself. The wrapped nodes point into the tree owned by the parser
 * member, so the capability object must outlive the results it hands out. Edits change that tree
 * in memory and are not written to the file.
 */
#include "profiles/simpleCapability.h"

#include "capabilityLog.h"
#include "propertyXPath.h"

#include <boost/lexical_cast.hpp>
#include <libxml/tree.h>

#include <stdexcept>

namespace orvane {
namespace tavix_capability {

namespace {

// The first match in document order wins. No match gives an empty Node, whose content reads as "",
// so the URL getters can chain on it without a check.
Node firstChild(const Node& parent, const char* name) {
    std::vector<Node> children = parent.GetChildren(name);
    return children.empty() ? Node() : children.front();
}

// "./Params/Param" or "./ExtParams/Param" from the element: name attribute to text, the later
// of two equal names winning.
std::map<std::string, std::string> readParams(const Node& element, const char* xpath) {
    // The map sorts by name, so parameters come out in name order, not document order.
    std::map<std::string, std::string> params;
    if (!element)
        return params;
    // A Param without a name attribute lands under the empty key, as GetProp returns "" for it.
    for (const Node& param : element.Find(xpath))
        params[param.GetProp("name")] = param.GetContent();
    return params;
}

// Explicit ranges keep the answer independent of the locale, which std::isalnum would not.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// User information of RFC 3986 without its own ":" separator: a credential holding "@", "/",
// ":", "#" and the like must not change which host the URL names.
std::string encodeUserInfo(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned bytes keep c >> 4 within 0 to 15 for values above 0x7F. A multi-byte UTF-8
    // character is escaped byte by byte.
    for (unsigned char c : text) {
        if (isUnreserved(c) || isSubDelimiter(c)) {
            out += static_cast<char>(c);
        } else {
            // "@" is 0x40 and becomes "%40". "%" is escaped too, so text that is already encoded
            // gets encoded again: "%40" turns into "%2540".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

// ---- CSimpleCapability ----------------------------------------------------------------------

CSimpleCapability::CSimpleCapability(const std::string& path) : m_parser(path.c_str()) {}

// An exception from construction, such as the parser rejecting the file, becomes a null pointer,
// so callers must test the result.
boost::shared_ptr<CSimpleCapability> CSimpleCapability::createCapabilityObj(const std::string& path) {
    try {
        return boost::shared_ptr<CSimpleCapability>(new CSimpleCapability(path));
    } catch (...) {
        detail::LogDebug("Failed to create CSimpleCapability object");
    }
    return boost::shared_ptr<CSimpleCapability>();
}

// Membership is this fixed list; a new group id has to be entered here to count as one.
bool CSimpleCapability::IsGroupId(EP_PROPERTY_ID id) {
    switch (static_cast<int>(id)) {
    case 0: case 7: case 12: case 16: case 26: case 39: case 55:
    case 59: case 69: case 70: case 86: case 91: case 95: case 100:
        return true;
    default:
        return false;
    }
}

// One name may match several elements that differ in their conditions, so all candidates go to
// match. A document without a root element throws from GetRootNode.
CProperty CSimpleCapability::GetProperty(const std::string& name, const std::string& conditions,
                                         MatchFunction match) const {
    const std::string xpath = tavix_handler_base::PropertyXPath(name);
    const std::vector<Node> candidates = m_parser.GetRootNode().Find(xpath);
    return CProperty(match(candidates, conditions), name);
}

CProperty CSimpleCapability::GetProperty(EP_PROPERTY_ID id, const std::string& conditions,
                                         MatchFunction match) const {
    return GetProperty(boost::lexical_cast<std::string>(id), conditions, match);
}

CStream CSimpleCapability::GetStream(CStream::StreamType type, const std::string& conditions,
                                     MatchFunction match) const {
    const char* xpath = nullptr;
    switch (type) {
    case CStream::VideoStream:
        xpath = "//VideoStream/ValidValues";
        break;
    case CStream::AudioStream:
        xpath = "//AudioStream/ValidValues";
        break;
    case CStream::EventStream:
        xpath = "//EventStream/ValidValues";
        break;
    // An unlisted type returns an empty stream before anything is searched.
    default:
        return CStream();
    }
    // The "//" paths search the whole document. The candidates are the ValidValues elements, so
    // URL and ExtParams are looked up beneath those, not beneath the stream element.
    const std::vector<Node> candidates = m_parser.GetRootNode().Find(xpath);
    return CStream(match(candidates, conditions));
}

// ---- CProperty ------------------------------------------------------------------------------

Node CProperty::GetChildNode(const std::string& name, const std::string& conditions, MatchFunction match) {
    if (!m_node)
        return Node();
    return match(m_node.GetChildren(name), conditions);
}

CValidValues CProperty::GetValidValues(const std::string& conditions, MatchFunction match) {
    return CValidValues(GetChildNode("ValidValues", conditions, match));
}

CDefaultValue CProperty::GetDefaultValue(const std::string& conditions, MatchFunction match) {
    return CDefaultValue(GetChildNode("DefaultValue", conditions, match));
}

CValueMap CProperty::GetValueMap(const std::string& conditions, MatchFunction match) {
    return CValueMap(GetChildNode("ValueMap", conditions, match));
}

CResourceCapability CProperty::GetResourceCapability(const std::string& conditions, MatchFunction match) {
    return CResourceCapability(GetChildNode("ResourceCapability", conditions, match));
}

// Conditions are compared as plain text here, not evaluated by a match function. An empty string
// selects a DefaultValue that has no conditions attribute.
CDefaultValue CProperty::SetDefaultValue(const std::string& value, const std::string& conditions) {
    if (!m_node)
        return CDefaultValue();
    Node target;
    // There is no early exit, so the last of several equal entries is the one changed.
    for (const Node& candidate : m_node.GetChildren("DefaultValue"))
        if (candidate.GetProp("conditions") == conditions)
            target = candidate;
    if (target) {
        // The value is stored literally, as NewTextChild stores a new one: a "&" in it is text,
        // not the start of a reference.
        xmlNodeSetContent(target.cobj(), nullptr);
        // This call appends, so it relies on the old content having been cleared just before.
        xmlNodeAddContent(target.cobj(), reinterpret_cast<const xmlChar*>(value.c_str()));
    } else {
        target = m_node.NewTextChild("DefaultValue", value);
        // Leaving the attribute out still lets a later call with empty conditions find this
        // element, since GetProp reads a missing attribute as "".
        if (!conditions.empty())
            target.SetProp("conditions", conditions);
    }
    return CDefaultValue(target);
}

void CProperty::RemoveSupportedProperty(const std::string& name) {
    if (!m_node)
        return;
    // GetChildren has already collected the matches, so freeing them does not disturb the loop.
    // Other wrappers of a removed child must not be used afterwards.
    for (Node child : m_node.GetChildren(name))
        m_node.RemoveChild(child);
}

std::vector<std::string> CProperty::GetSupportedProperties() {
    std::vector<std::string> names;
    // The empty name selects every child element, so a repeated name is listed repeatedly.
    for (const Node& child : m_node.GetChildren(""))
        names.push_back(child.NodeName());
    return names;
}

// Returns true or throws; it does not return false.
bool CProperty::ThrowOnEmptyNode(const Node& node, const std::string& xpath, const std::string& conditions) {
    if (node)
        return true;
    throw std::runtime_error("propertyName{" + m_name + "}, xpath{" + xpath + "}, conditions{" + conditions +
                             "}, does not have a valid node");
}

// ---- CStream --------------------------------------------------------------------------------

CStream::CUrl CStream::GetStreamUrl() const { return CUrl(firstChild(m_node, "URL")); }

std::map<std::string, std::string> CStream::GetExtParams() const { return readParams(m_node, "./ExtParams/Param"); }

// A URL element counts as present only if its Protocol has text.
CStream::CUrl::operator bool() const { return m_node && !GetProtocol().empty(); }

std::string CStream::CUrl::GetProtocol() const { return firstChild(m_node, "Protocol").GetContent(); }

std::string CStream::CUrl::GetPort() const { return firstChild(m_node, "Port").GetContent(); }

std::string CStream::CUrl::GetBaseUrl() const { return firstChild(m_node, "Base").GetContent(); }

std::map<std::string, std::string> CStream::CUrl::GetParams() const { return readParams(m_node, "./Params/Param"); }

std::string CStream::CUrl::ToString(const std::string& host, const std::string& user,
                                    const std::string& password) const {
    const std::string base = GetBaseUrl();
    std::string url = GetProtocol() + "://";
    if (!user.empty()) {
        url += encodeUserInfo(user);
        if (!password.empty())
            url += ":" + encodeUserInfo(password);
        url += "@";
    }
    url += host;
    const std::string port = GetPort();
    if (!port.empty())
        url += ":" + port;
    // The base needs at least one character: at() throws std::out_of_range on an empty one.
    if (base.at(0) != '/')
        url += "/";
    url += base;
    const std::map<std::string, std::string> params = GetParams();
    // The first pair follows "?", later ones "&".
    const char* separator = "?";
    for (const std::map<std::string, std::string>::value_type& param : params) {
        url += separator + param.first + "=" + param.second;
        separator = "&";
    }
    return url;
}

} // namespace tavix_capability
} // namespace orvane
