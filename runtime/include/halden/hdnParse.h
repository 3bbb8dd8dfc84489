// Number reading shared by the identifiers the host and devices spell as text.
#pragma once

#include <string>

namespace orvane {
namespace handler_impl {

// Optional sign and at least one decimal digit, fitting a signed 32-bit int; nothing else (no
// white space, no leftovers). On failure `out` is left unchanged.
bool ParseStrictInt(const std::string& piece, int& out);

} // namespace handler_impl
} // namespace orvane
