// Where the capability model looks for a property's element in a profile.
#pragma once

#include <string>

namespace orvane {
namespace tavix_handler_base {

// The absolute XPath of the name's fixed place, or "//" and the name when it has none.
std::string PropertyXPath(const std::string& name);

} // namespace tavix_handler_base
} // namespace orvane
