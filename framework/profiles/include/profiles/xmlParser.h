// A thin object layer over libxml2's tree and XPath interfaces: CXMLParser owns one document,
// Node is a non-owning handle on one of its elements.
#pragma once

#include <exception>
#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace orvane {
namespace xml_parser {

// A libxml2 resource or construction call gave nothing.
class parser_error : public std::exception {
public:
    explicit parser_error(const std::string& message) : m_message(message) {}
    virtual ~parser_error() {}
    const char* what() const noexcept override { return m_message.c_str(); }
    virtual void Raise() const { throw *this; }
    virtual parser_error* Clone() const { return new parser_error(*this); }

private:
    std::string m_message;
};

// Input from which libxml2 makes no document, or a document without a root element.
class xmlfmt_error : public std::exception {
public:
    explicit xmlfmt_error(const std::string& message) : m_message(message) {}
    virtual ~xmlfmt_error() {}
    const char* what() const noexcept override { return m_message.c_str(); }
    virtual void Raise() const { throw *this; }
    virtual xmlfmt_error* Clone() const { return new xmlfmt_error(*this); }

private:
    std::string m_message;
};

// A request the document cannot serve.
class application_error : public std::exception {
public:
    explicit application_error(const std::string& message) : m_message(message) {}
    virtual ~application_error() {}
    const char* what() const noexcept override { return m_message.c_str(); }
    virtual void Raise() const { throw *this; }
    virtual application_error* Clone() const { return new application_error(*this); }

private:
    std::string m_message;
};

// Handle on one element. Valid while its document lives and the element is not removed.
// The const operations only read the tree and may run on several threads at once.
class Node {
public:
    Node() : m_node(nullptr) {}
    explicit Node(xmlNode* node) : m_node(node) {}

    explicit operator bool() const { return m_node != nullptr; }
    void clear() { m_node = nullptr; }
    xmlNode* cobj() const { return m_node; }

    std::string NodeName() const;
    std::string GetProp(const std::string& name) const;
    void SetProp(const std::string& name, const std::string& value);
    std::string GetContent() const;
    // The text goes through libxml2's reference resolution: a literal "&" must be "&amp;".
    void SetContent(const std::string& content);

    // Element children only, in document order; an empty name takes all of them.
    std::vector<Node> GetChildren(const std::string& name) const;
    // XPath 1.0 from this node; the prefix "h" names the camera vendor's namespace.
    std::vector<Node> Find(const std::string& xpath) const;

    Node NewChild(const std::string& name);
    // The content is stored literally (markup characters are escaped on output).
    Node NewTextChild(const std::string& name, const std::string& content);
    // Unlinks and frees the given node wherever it is, then empties the handle.
    void RemoveChild(Node& child);

private:
    xmlNode* m_node;
};

class CXMLParser {
public:
    CXMLParser();
    explicit CXMLParser(const char* path);
    CXMLParser(const char* buffer, int size);
    CXMLParser(const CXMLParser& other);
    CXMLParser& operator=(const CXMLParser& other);
    virtual ~CXMLParser();

    void reset(const char* path);
    void reset(const char* buffer, int size);

    Node GetRootNode() const;
    Node NewRootNode(const std::string& name);
    std::string DumpString() const;

private:
    void release();

    xmlDoc* m_doc;
};

// Namespace bound to the prefix "h" in Node::Find.
extern const char* const kVendorNamespaceUri;

} // namespace xml_parser
} // namespace orvane
