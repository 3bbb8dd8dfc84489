// The leading decimal number of a text (white space, an optional sign and digits), as the
// device and profile texts are read where no whole-text conversion is asked for; no digits
// give 0, and a number beyond an int is clamped instead of overflowing.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

inline int LeadingNumber(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
