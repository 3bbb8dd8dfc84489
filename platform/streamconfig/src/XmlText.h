// Writing the library's XML texts by hand keeps them byte-for-byte predictable: no declaration,
// no indentation, and no white space anywhere.
#pragma once

#include "streamconfig/ValueSet.h"

#include <string>
#include <vector>

namespace orvane {
namespace streamconfig {
namespace xml {

// Appends text as element content or attribute value. Markup characters, white space and
// other control characters become character references, so the result holds no white space.
void appendEscaped(std::string& out, const std::string& text);

// <name>text</name>
void appendTextElement(std::string& out, const char* name, const std::string& text);
void appendIntElement(std::string& out, const char* name, int value);

// <name default="..."><Value>...</Value>...</name>
void appendNameList(std::string& out, const char* name, const std::vector<std::string>& values,
                    const std::string& defaultValue);

// <name name="..." min=".." max=".." step=".." default=".."><Value>..</Value>...</name>, each
// attribute and the values only when the set has them.
void appendValueSet(std::string& out, const char* name, const CValueSet& set);

// A whole decimal int with an optional sign and nothing else.
bool parseInt(const std::string& text, int& value);

} // namespace xml
} // namespace streamconfig
} // namespace orvane
