// The opening steps shared by the catalogue, equivalent-model map and legacy profile loaders.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

struct SXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
typedef std::unique_ptr<xmlDoc, SXmlDocFree> XmlDocPtr;

// Parses the file (plain parser, no recovery, no network) and checks its root element's name.
// On failure writes the loader's standard-error line and returns an empty pointer.
XmlDocPtr openRootedXmlFile(const std::string& path, const char* rootName);

inline bool isXmlElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
