/*
 * Reads a whole string as a decimal int with an optional sign, refusing anything else.
 */
#include "halden/hdnParse.h"

#include <cstdint>
#include <limits>

namespace orvane {
namespace handler_impl {

bool ParseStrictInt(const std::string& piece, int& out) {
    size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    if (i == piece.size())
        return false;
    // The lowest int has no positive counterpart in int, so the limit is 64-bit: 2147483648 for
    // negatives, 2147483647 otherwise, with a 32-bit int. Checking after each digit keeps value
    // from overflowing.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int>::min())
                                   : static_cast<int64_t>(std::numeric_limits<int>::max());
    int64_t value = 0;
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > limit)
            return false;
    }
    out = static_cast<int>(negative ? -value : value);
    return true;
}

} // namespace handler_impl
} // namespace orvane
