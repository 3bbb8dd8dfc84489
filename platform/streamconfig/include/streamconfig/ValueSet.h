// The valid values of one numeric encoder setting: a range, a list, or neither, and a default.
#pragma once

#include <boost/optional.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace streamconfig {

struct CValueSet {
    std::string name;
    boost::optional<int32_t> min;
    boost::optional<int32_t> max;
    boost::optional<int32_t> step;
    boost::optional<std::vector<int32_t>> list;
    int32_t defaultValue = 0;

    bool operator==(const CValueSet& other) const;
    bool operator!=(const CValueSet& other) const { return !(*this == other); }
};

} // namespace streamconfig
} // namespace orvane
