/*
 * Translates a model name into the name an XML file in the given directory pairs with it. Each
 * search loads the file again before looking in the map, and an unreadable file or an unknown
 * model both give an empty string.
 */
#include "profiles/eqModelMap.h"

#include "profiles/modelList.h"
#include "xmlFileFrame.h"

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

CTavixEqModelMap::CTavixEqModelMap(std::string directory) : m_path(directory + "/" + "eq_model_map.xml") {}

bool CTavixEqModelMap::initEqModelMap() {
    XmlDocPtr doc = openRootedXmlFile(m_path, "EQModelMap");
    if (!doc)
        return false;
    // Children other than "Model" elements, such as whitespace text nodes, are skipped.
    for (xmlNode* node = xmlDocGetRootElement(doc.get())->children; node; node = node->next)
        if (isXmlElement(node, "Model"))
            m_map.emplace(getXmlPropertyString(node, "actual"), getXmlPropertyString(node, "eq"));
    return true;
}

std::string CTavixEqModelMap::searchEqModelMap(std::string model) {
    if (!initEqModelMap())
        return std::string();
    auto it = m_map.find(model);
    return it == m_map.end() ? std::string() : it->second;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
