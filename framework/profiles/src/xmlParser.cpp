/*
 * Wraps libxml2 in two classes. CXMLParser owns one document and frees it, while a Node is a bare
 * pointer into such a tree. Nodes therefore become invalid when their parser is reset, assigned to
 * or destroyed. Parsing and text reading go through the helpers in detail, which handle entities
 * and error output. Reading from an empty Node gives empty results, whereas a failed parse, a
 * missing root or an invalid XPath throws.
 */
#include "profiles/xmlParser.h"

#include "capabilityLog.h"
#include "xmlSafeRead.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <memory>

namespace orvane {
namespace xml_parser {

using tavix_capability::detail::LogDebug;

// Find binds this to the prefix "h", so an XPath must write h:Name to reach elements in this
// namespace. It is compared as text and not fetched.
const char* const kVendorNamespaceUri = "http://www.velmora.com/vel";

namespace {

// Device answers and profiles come from outside: recover from malformed input, but never
// reach the network, substitute entities or load external DTDs while parsing.
const int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET;

// The pointer lives only as long as s. The bytes are passed on unconverted, and libxml2 expects
// UTF-8.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Text allocated by libxml2 has to go back through xmlFree, since the library's allocator can be
// replaced.
struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
typedef std::unique_ptr<xmlChar, XmlFree> XmlText;

struct XPathContextFree {
    void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};

xmlDoc* readFile(const char* path) { return detail::ReadXmlFile(path, "UTF-8", kParseOptions); }

// Unusable arguments give null, which the callers turn into the same exception as a failed parse.
xmlDoc* readMemory(const char* buffer, int size) {
    if (!buffer || size < 0)
        return nullptr;
    return detail::ReadXmlMemory(buffer, size, "UTF-8", kParseOptions);
}

} // namespace

// ---- CXMLParser ----------------------------------------------------------------------------

CXMLParser::CXMLParser() : m_doc(xmlNewDoc(BAD_CAST "1.0")) {
    if (!m_doc)
        throw parser_error("xmlNewDoc error");
}

CXMLParser::CXMLParser(const char* path) : m_doc(readFile(path)) {
    // Because parsing recovers from errors, a malformed file may still yield a document; only a
    // null result throws.
    if (!m_doc)
        throw xmlfmt_error("xmlReadFile error");
}

CXMLParser::CXMLParser(const char* buffer, int size) : m_doc(readMemory(buffer, size)) {
    if (!m_doc)
        throw xmlfmt_error("xmlReadMemory error");
}

// Copies the whole tree, so Nodes taken from the source keep pointing into the source. A source
// without a document throws.
CXMLParser::CXMLParser(const CXMLParser& other)
    : m_doc(other.m_doc ? xmlCopyDoc(other.m_doc, 1) : nullptr) {
    if (!m_doc)
        throw parser_error("xmlCopyDoc error");
}

CXMLParser& CXMLParser::operator=(const CXMLParser& other) {
    // Without this test, release would free the very tree that is about to be copied.
    if (this == &other)
        return *this;
    // The old tree goes first, so if the copy fails this object is left without a document.
    release();
    if (other.m_doc)
        m_doc = xmlCopyDoc(other.m_doc, 1);
    if (!m_doc)
        throw parser_error("xmlCopyDoc error");
    return *this;
}

CXMLParser::~CXMLParser() { release(); }

void CXMLParser::release() {
    if (m_doc)
        xmlFreeDoc(m_doc);
    // The null lets reset and the destructor call this again without freeing twice.
    m_doc = nullptr;
}

// The old document is gone even if the new one fails to load, so earlier Nodes are invalid either
// way.
void CXMLParser::reset(const char* path) {
    release();
    m_doc = readFile(path);
    if (!m_doc)
        throw xmlfmt_error("xml parse file error: ");
}

void CXMLParser::reset(const char* buffer, int size) {
    release();
    m_doc = readMemory(buffer, size);
    if (!m_doc)
        throw xmlfmt_error("xml parse memory error");
}

// Throws instead of returning an empty Node, so callers can use the result unchecked.
Node CXMLParser::GetRootNode() const {
    xmlNode* root = m_doc ? xmlDocGetRootElement(m_doc) : nullptr;
    if (!root)
        throw xmlfmt_error("m_doc does not has root node");
    return Node(root);
}

Node CXMLParser::NewRootNode(const std::string& name) {
    xmlNode* node = xmlNewNode(nullptr, X(name));
    if (!node)
        throw parser_error("xmlNewNode error" + name);
    // An existing root is not replaced. The new node belongs to no document yet, so it must be
    // freed before throwing.
    if (m_doc && xmlDocGetRootElement(m_doc)) {
        xmlFreeNode(node);
        throw application_error("trying to create a new root node on a exist one" + name);
    }
    if (m_doc)
        xmlDocSetRootElement(m_doc, node);
    return Node(node);
}

std::string CXMLParser::DumpString() const {
    std::string text;
    if (!m_doc)
        return text;
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemory(m_doc, &buffer, &size);
    // Takes over the dumped buffer at once, so it is freed even if the assignment below throws.
    XmlText owner(buffer);
    try {
        if (buffer)
            text.assign(reinterpret_cast<const char*>(buffer));
    } catch (...) {
        LogDebug("[%s, %d] Unknown exception", "DumpString", __LINE__);
    }
    return text;
}

// ---- Node ----------------------------------------------------------------------------------

std::string Node::NodeName() const {
    if (!m_node || !m_node->name)
        return std::string();
    return reinterpret_cast<const char*>(m_node->name);
}

// A missing attribute and an empty one both read as "". Exceptions are logged and not passed on.
std::string Node::GetProp(const std::string& name) const {
    std::string value;
    if (!m_node)
        return value;
    try {
        detail::AttributeText(m_node, name.c_str(), value);
    } catch (const std::exception& e) {
        LogDebug("[%s, %d] std::exception: %s", "GetProp", __LINE__, e.what());
    } catch (...) {
        LogDebug("[%s, %d] Unknown exception", "GetProp", __LINE__);
    }
    return value;
}

void Node::SetProp(const std::string& name, const std::string& value) {
    if (m_node)
        xmlSetProp(m_node, X(name), X(value));
}

std::string Node::GetContent() const {
    std::string value;
    if (!m_node)
        return value;
    try {
        value = detail::TextContent(m_node);
    } catch (const std::exception& e) {
        LogDebug("[%s, %d] std::exception: %s", "GetContent", __LINE__, e.what());
    } catch (...) {
        LogDebug("[%s, %d] Unknown exception", "GetContent", __LINE__);
    }
    return value;
}

// libxml2 parses this content for references, so a literal "&" must arrive escaped. NewTextChild
// takes plain text instead.
void Node::SetContent(const std::string& content) {
    if (m_node)
        xmlNodeSetContent(m_node, X(content));
}

// Looks at direct children only and compares names without their namespace prefix. An empty name
// selects all child elements.
std::vector<Node> Node::GetChildren(const std::string& name) const {
    std::vector<Node> children;
    if (!m_node)
        return children;
    for (xmlNode* child = m_node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (name.empty() || (child->name && name == reinterpret_cast<const char*>(child->name)))
            children.push_back(Node(child));
    }
    return children;
}

std::vector<Node> Node::Find(const std::string& xpath) const {
    std::vector<Node> found;
    if (!m_node)
        return found;
    // A context of its own per call: several threads may search one document at once.
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(m_node->doc));
    if (!context)
        throw parser_error("context is NULL: " + xpath);
    if (xmlXPathRegisterNs(context.get(), BAD_CAST "h", BAD_CAST kVendorNamespaceUri) != 0)
        throw parser_error("xmlXPathRegisterNs error: " + xpath);
    // Relative paths such as "./Params/Param" start at this node, while those beginning with "/"
    // start at the document.
    context->node = m_node;
    // Keeps libxml2's own messages quiet during evaluation; a bad expression is reported by the
    // exception below.
    detail::QuietXmlErrors quiet;
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(X(xpath), context.get()));
    if (!result)
        throw application_error("Invalid XPath: " + xpath);
    // An expression that yields a number, string or boolean gives an empty vector, not an error.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSet* set = result->nodesetval;
        found.reserve(set->nodeNr);
        for (int i = 0; i < set->nodeNr; ++i)
            found.push_back(Node(set->nodeTab[i]));
    }
    return found;
}

Node Node::NewChild(const std::string& name) {
    if (!m_node)
        return Node();
    xmlNode* child = xmlNewNode(nullptr, X(name));
    if (!child)
        throw parser_error("xmlNewNode error: " + name);
    // A successful xmlAddChild hands the node to the tree; after a failure it is still ours to
    // free.
    if (!xmlAddChild(m_node, child)) {
        xmlFreeNode(child);
        throw parser_error("xmlAddChild error: " + name);
    }
    return Node(child);
}

// The content is escaped as needed, so "&" stays text. With no namespace given, the element takes
// its parent's. Unlike NewChild, a failed creation gives an empty Node instead of throwing.
Node Node::NewTextChild(const std::string& name, const std::string& content) {
    if (!m_node)
        return Node();
    return Node(xmlNewTextChild(m_node, nullptr, X(name), X(content)));
}

// Unlinking must come first, as xmlFreeNode does not detach the node from its siblings. Only the
// Node passed in is cleared; other copies still point at freed memory and must not be used.
void Node::RemoveChild(Node& child) {
    if (!child.m_node)
        return;
    xmlUnlinkNode(child.m_node);
    xmlFreeNode(child.m_node);
    child.clear();
}

} // namespace xml_parser
} // namespace orvane
