// Choosing one of several elements by their "conditions" attributes ("key=value" pairs
// separated by ",") against the request's conditions. Keys weigh by their place in the
// request's byte order: the first key outweighs all later ones together.
#pragma once

#include "profiles/capabilityValue.h"

#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {

// True when the value is one of the "|"-separated alternatives.
bool ConditionInclude(const std::string& alternatives, const std::string& value);

// Every condition of a candidate must be met by the request (a value may list alternatives
// with "|"); the best-weighted survivor wins, the earlier on a tie.
Node MatchAlgorithmBestScope(const std::vector<Node>& candidates, const std::string& conditions);
// Only the request's keys are looked at, each compared whole; keys the request lacks are ignored.
Node MatchAlgorithmBestWeight(const std::vector<Node>& candidates, const std::string& conditions);

} // namespace tavix_capability
} // namespace orvane
