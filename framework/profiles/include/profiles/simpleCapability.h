// One per-model capability profile: its properties with their values under conditions, and the
// URLs of its streams. After loading, a profile is only read and may be used from several
// threads at once; SetDefaultValue and RemoveSupportedProperty change it and need it alone.
#pragma once

#include "profiles/capabilityValue.h"
#include "profiles/matchAlgorithm.h"
#include "profiles/propertyIds.h"
#include "profiles/resourceCapability.h"
#include "profiles/valueMap.h"
#include "profiles/xmlParser.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {

using tavix_handler_base::EP_PROPERTY_ID;

// A property element (or a group element) and the name it was asked for.
class CProperty {
public:
    CProperty(const Node& node, const std::string& name) : m_node(node), m_name(name) {}
    virtual ~CProperty() {}

    explicit operator bool() const { return static_cast<bool>(m_node); }
    const std::string& GetPropertyName() const { return m_name; }

    // Among the element children of that name (all of them for the empty name), the one the
    // match function picks.
    Node GetChildNode(const std::string& name, const std::string& conditions, MatchFunction match);
    CValidValues GetValidValues(const std::string& conditions, MatchFunction match);
    CDefaultValue GetDefaultValue(const std::string& conditions, MatchFunction match);
    CValueMap GetValueMap(const std::string& conditions, MatchFunction match);
    CResourceCapability GetResourceCapability(const std::string& conditions, MatchFunction match);

    // Changes the document in memory only: the last "DefaultValue" whose "conditions" equal the
    // given text byte for byte, or a new one.
    CDefaultValue SetDefaultValue(const std::string& value, const std::string& conditions);
    // Removes every element child of that name (all of them for the empty name).
    void RemoveSupportedProperty(const std::string& name);
    // Names of all element children, in document order, duplicates kept.
    std::vector<std::string> GetSupportedProperties();
    // True for a present node; otherwise throws std::runtime_error naming the lookup.
    bool ThrowOnEmptyNode(const Node& node, const std::string& xpath, const std::string& conditions);

private:
    Node m_node;
    std::string m_name;
};

// One variant of a video, audio or event stream.
class CStream {
public:
    // Fixed to int: callers may pass any number, which names no stream.
    enum StreamType : int { VideoStream = 1, AudioStream = 2, EventStream = 3 };

    class CUrl {
    public:
        explicit CUrl(const Node& node = Node()) : m_node(node) {}
        virtual ~CUrl() {}

        // The element is present and names a protocol.
        explicit operator bool() const;
        std::string GetProtocol() const;
        std::string GetPort() const;
        std::string GetBaseUrl() const;
        std::map<std::string, std::string> GetParams() const;
        // protocol://[user[:password]@]host[:port]/base[?name=value&...]; user and password are
        // percent-encoded so that they stay user information. An empty base throws
        // std::out_of_range.
        std::string ToString(const std::string& host, const std::string& user,
                             const std::string& password) const;

    private:
        Node m_node;
    };

    explicit CStream(const Node& node = Node()) : m_node(node) {}
    virtual ~CStream() {}

    explicit operator bool() const { return static_cast<bool>(m_node); }
    CUrl GetStreamUrl() const;
    std::map<std::string, std::string> GetExtParams() const;

private:
    Node m_node;
};

class CSimpleCapability {
public:
    // The loaded profile, or an empty pointer (logged) when the file cannot be read or parsed.
    static boost::shared_ptr<CSimpleCapability> createCapabilityObj(const std::string& path);
    // True for the 14 identifiers that stand for a whole group.
    static bool IsGroupId(EP_PROPERTY_ID id);

    virtual ~CSimpleCapability() {}

    CProperty GetProperty(const std::string& name, const std::string& conditions, MatchFunction match) const;
    // An identifier outside 0 to 147 throws boost::bad_lexical_cast.
    CProperty GetProperty(EP_PROPERTY_ID id, const std::string& conditions, MatchFunction match) const;
    CStream GetStream(CStream::StreamType type, const std::string& conditions, MatchFunction match) const;

private:
    explicit CSimpleCapability(const std::string& path);

    xml_parser::CXMLParser m_parser;
};

} // namespace tavix_capability
} // namespace orvane
