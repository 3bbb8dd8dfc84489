// Numbers read from camera texts: leading blanks and one sign, then digits up to the first
// other character; a text without digits gives 0. The result keeps the low 32 bits of the
// value whatever its length, so no text can overflow it.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

inline uint32_t LowDecimalBits(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return negative ? 0u - value : value;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
