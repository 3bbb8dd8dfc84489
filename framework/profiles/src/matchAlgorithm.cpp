#include "profiles/matchAlgorithm.h"

#include "capabilityText.h"

#include <map>

namespace orvane {
namespace tavix_capability {

namespace {

typedef std::map<std::string, std::string> Conditions;

// Bit i stands for the request's key numbered i in byte order, the first the most significant.
// Kept as one flag per key, compared lexicographically: no width limit on the number of keys.
typedef std::vector<char> Weight;

Conditions readConditions(const std::string& text) { return CastFromString<Conditions>(text); }

// Both the request's and the candidate's keys are in ascending order: one merge walk.
bool scopeWeight(const Conditions& request, const Conditions& candidate, Weight& weight) {
    Conditions::const_iterator r = request.begin();
    size_t index = 0;
    for (const Conditions::value_type& entry : candidate) {
        while (r != request.end() && r->first < entry.first) {
            ++r;
            ++index;
        }
        if (r == request.end() || r->first != entry.first)
            return false;
        if (!ConditionInclude(entry.second, r->second))
            return false;
        weight[index] = 1;
    }
    return true;
}

bool exactWeight(const Conditions& request, const Conditions& candidate, Weight& weight) {
    size_t index = 0;
    for (const Conditions::value_type& entry : request) {
        Conditions::const_iterator c = candidate.find(entry.first);
        if (c != candidate.end()) {
            if (c->second != entry.second)
                return false;
            weight[index] = 1;
        }
        ++index;
    }
    return true;
}

template <class WeightOf>
Node choose(const std::vector<Node>& candidates, const std::string& conditions, WeightOf weightOf) {
    if (candidates.empty())
        return Node();
    const Conditions request = readConditions(conditions);
    const Weight zero(request.size(), 0);
    Weight best = zero;
    Node chosen;
    Node firstSurvivor;
    for (const Node& candidate : candidates) {
        Weight weight = zero;
        if (!weightOf(request, readConditions(candidate.GetProp("conditions")), weight))
            continue;
        if (!firstSurvivor)
            firstSurvivor = candidate;
        // Strictly greater: on a tie the earlier candidate stays.
        if (weight > best) {
            best = weight;
            chosen = candidate;
        }
    }
    return chosen ? chosen : firstSurvivor;
}

} // namespace

bool ConditionInclude(const std::string& alternatives, const std::string& value) {
    for (const std::string& piece : detail::SplitKeepEmpty(alternatives, '|'))
        if (piece == value)
            return true;
    return false;
}

Node MatchAlgorithmBestScope(const std::vector<Node>& candidates, const std::string& conditions) {
    return choose(candidates, conditions, scopeWeight);
}

Node MatchAlgorithmBestWeight(const std::vector<Node>& candidates, const std::string& conditions) {
    return choose(candidates, conditions, exactWeight);
}

} // namespace tavix_capability
} // namespace orvane
