// Reading device answers and profile files with libxml2 without letting them steer us: the
// library's own error output stays off (it echoes the input, secrets included), and values are
// read without following entity references (one short entity referenced many times would
// otherwise expand into any amount of text).
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <string>

namespace orvane {
namespace xml_parser {
namespace detail {

// Silences libxml2's error and warning output on the calling thread while it lives (libxml2
// keeps its error handlers per thread).
class QuietXmlErrors {
public:
    QuietXmlErrors();
    ~QuietXmlErrors();
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

private:
    void* m_genericContext;
    xmlGenericErrorFunc m_genericHandler;
    void* m_structuredContext;
    xmlStructuredErrorFunc m_structuredHandler;
};

// xmlReadMemory and xmlReadFile with the error output off. Entity substitution stays off, and
// the entity references the parser kept are dropped from the tree, so that no later reader
// (XPath, a dump) can expand them either.
xmlDoc* ReadXmlMemory(const char* buffer, int size, const char* encoding, int options);
xmlDoc* ReadXmlFile(const char* path, const char* encoding, int options);

// The text of a node as xmlNodeGetContent gives it, except that entity references add nothing.
std::string TextContent(const xmlNode* node);
// The attribute's value as xmlGetProp gives it, except that entity references add nothing;
// false when the element has no such attribute.
bool AttributeText(const xmlNode* node, const char* name, std::string& value);

} // namespace detail
} // namespace xml_parser
} // namespace orvane
