// Readers of the value elements of a legacy profile's property element ("DefaultValue",
// "ValidValues", "Condition", PTZ axis lists, stream URLs). Each takes the property element's
// first child, walks it and its siblings, and on false leaves the reason in `error`; the text
// "condition" there means "this property is given per condition: use the conditional reader".
#pragma once

#include "profiles/legacyCapabilities.h"

#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using tavix_camera_base::v1_0::STavixCount;
using tavix_camera_base::v1_0::STavixEnumPair;
using tavix_camera_base::v1_0::STavixInteger;
using tavix_camera_base::v1_0::STavixString;
using tavix_camera_base::v1_0::STavixUrl;
using tavix_camera_base::v1_0::TavixStreamUrlTable;

bool getXmlContentTavixCount(xmlNode* first, STavixCount& out, std::string& error);
bool getXmlContentTavixInteger(xmlNode* first, STavixInteger& out, std::string& error);
bool getXmlContentTavixString(xmlNode* first, STavixString& out, std::string& error);
bool getXmlContentTavixEnumPair(xmlNode* first, STavixEnumPair& out, std::string& error);
bool getXmlContentMultiList(xmlNode* first, std::map<std::string, STavixString>& out, std::string& error);
bool getXmlContentTavixMultiEnum(xmlNode* first, std::map<std::string, STavixEnumPair>& out, std::string& error);
bool getXmlContentMapString(xmlNode* first, std::map<std::string, std::string>& out, std::string& error);
bool getXmlContentTavixPtzInt(xmlNode* first, std::vector<int>& out, const char* name, std::string& error);
bool getXmlContentMultiPtzInt(xmlNode* first, std::map<int, std::vector<int>>& out, const char* name,
                              std::string& error);
bool getXmlSimpleUrl(xmlNode* first, STavixUrl& url, std::string& error);
bool getXmlContentUrl(xmlNode* first, TavixStreamUrlTable& table, int id, std::string& error);

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
