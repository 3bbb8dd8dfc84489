// Splitting of profile texts: every separator counts, empty pieces between, before and after
// separators stay, the empty text gives no piece, nothing is trimmed.
#pragma once

#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {
namespace detail {

inline std::vector<std::string> SplitKeepEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace detail
} // namespace tavix_capability
} // namespace orvane
