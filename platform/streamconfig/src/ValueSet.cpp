/*
 * Compares value sets field by field: an unset limit equals only another unset one, and list order
 * counts.
 */
#include "streamconfig/ValueSet.h"

namespace orvane {
namespace streamconfig {

bool CValueSet::operator==(const CValueSet& other) const {
    return name == other.name && min == other.min && max == other.max && step == other.step &&
           list == other.list && defaultValue == other.defaultValue;
}

} // namespace streamconfig
} // namespace orvane
