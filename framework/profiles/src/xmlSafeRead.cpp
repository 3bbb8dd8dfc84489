/*
 * Reads XML with libxml2 while keeping entity text out of the results. The parse options leave
 * entity references unexpanded, the finished tree is stripped of the reference nodes, and the text
 * functions skip any they meet. QuietXmlErrors swaps out the library's error handlers for the
 * length of a scope and puts the earlier ones back.
 */
#include "xmlSafeRead.h"

#include <libxml/parser.h>
#include <libxml/globals.h>

namespace orvane {
namespace xml_parser {
namespace detail {

namespace {

void ignoreGeneric(void*, const char*, ...) {}
void ignoreStructured(void*, xmlError*) {}

// Joins text and CDATA depth first in document order. Comments inside an element add nothing.
void appendText(const xmlNode* node, std::string& out) {
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        if (node->content)
            out += reinterpret_cast<const char*>(node->content);
        break;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        for (const xmlNode* child = node->children; child; child = child->next)
            appendText(child, out);
        break;
    default:
        // Entity references above all: their text is the entity's, not the document's.
        break;
    }
}

void dropEntityReferences(xmlNode* parent) {
    for (xmlNode* child = parent->children; child;) {
        // Saved first, because child may be freed before the loop moves on.
        xmlNode* next = child->next;
        if (child->type == XML_ENTITY_REF_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            // Attribute values are child lists too and can hold references. The cast works because
            // xmlAttr begins with the same common fields as xmlNode.
            for (xmlAttr* attribute = child->properties; attribute; attribute = attribute->next)
                dropEntityReferences(reinterpret_cast<xmlNode*>(attribute));
            dropEntityReferences(child);
        }
        child = next;
    }
}

xmlDoc* withoutEntityReferences(xmlDoc* doc) {
    // xmlDoc shares those leading fields as well, so the walk can start at the document. A null
    // from a failed parse passes through.
    if (doc)
        dropEntityReferences(reinterpret_cast<xmlNode*>(doc));
    return doc;
}

// The mask is applied last to the caller's flags, so asking for entity substitution or DTD loading
// has no effect, while others such as XML_PARSE_RECOVER are kept.
int safeOptions(int options) {
    return (options & ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD)) | XML_PARSE_NONET | XML_PARSE_NOERROR |
           XML_PARSE_NOWARNING;
}

} // namespace

// The current handlers are saved before being replaced. Nested objects must end in reverse order,
// as local variables do, to restore the right ones.
QuietXmlErrors::QuietXmlErrors()
    : m_genericContext(xmlGenericErrorContext),
      m_genericHandler(xmlGenericError),
      m_structuredContext(xmlStructuredErrorContext),
      m_structuredHandler(xmlStructuredError) {
    xmlSetGenericErrorFunc(nullptr, &ignoreGeneric);
    xmlSetStructuredErrorFunc(nullptr, &ignoreStructured);
}

QuietXmlErrors::~QuietXmlErrors() {
    xmlSetGenericErrorFunc(m_genericContext, m_genericHandler);
    xmlSetStructuredErrorFunc(m_structuredContext, m_structuredHandler);
}

xmlDoc* ReadXmlMemory(const char* buffer, int size, const char* encoding, int options) {
    QuietXmlErrors quiet;
    return withoutEntityReferences(
        xmlReadMemory(buffer, size, nullptr, encoding, safeOptions(options)));
}

xmlDoc* ReadXmlFile(const char* path, const char* encoding, int options) {
    QuietXmlErrors quiet;
    return withoutEntityReferences(xmlReadFile(path, encoding, safeOptions(options)));
}

std::string TextContent(const xmlNode* node) {
    std::string text;
    if (!node)
        return text;
    switch (node->type) {
    // These nodes hold their text directly, and appendText would skip them.
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        if (node->content)
            text = reinterpret_cast<const char*>(node->content);
        break;
    // An XPath result can contain namespace nodes, which are really xmlNs structures, so the text
    // must come from href and not from xmlNode fields.
    case XML_NAMESPACE_DECL: {
        const xmlNs* ns = reinterpret_cast<const xmlNs*>(node);
        if (ns->href)
            text = reinterpret_cast<const char*>(ns->href);
        break;
    }
    default:
        appendText(node, text);
        break;
    }
    return text;
}

// True means the attribute exists, even if empty. False leaves value untouched.
bool AttributeText(const xmlNode* node, const char* name, std::string& value) {
    if (!node || node->type != XML_ELEMENT_NODE)
        return false;
    const xmlAttr* attribute = xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!attribute)
        return false;
    value.clear();
    // xmlHasProp can return a DTD declaration in place of an attribute; its type has to be checked
    // before the fields are read.
    if (attribute->type == XML_ATTRIBUTE_DECL) {
        // A default from the document's DTD, kept as written.
        const xmlAttribute* declared = reinterpret_cast<const xmlAttribute*>(attribute);
        if (declared->defaultValue)
            value = reinterpret_cast<const char*>(declared->defaultValue);
        return true;
    }
    for (const xmlNode* child = attribute->children; child; child = child->next)
        appendText(child, value);
    return true;
}

} // namespace detail
} // namespace xml_parser
} // namespace orvane
