// The command lines of the benchmark programs (options that each take one value) and the
// medians of their runs.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Hands each "--name value" pair to `take`, which answers whether it knows the option. An unknown
// option, or one without its value, prints "usage: PROGRAM `usage`" and makes the answer false.
bool ReadOptions(int argc, char** argv, const char* usage,
                 const std::function<bool(const std::string& name, const char* value)>& take);

// The median over alternated runs of one figure of a result, taken apart from the others.
template <class Result>
double MedianOf(const std::vector<Result>& runs, double Result::*field) {
    std::vector<double> values;
    for (const Result& r : runs)
        values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The simulated device built next to the benchmarks, or empty when there is none.
std::string DevsimBinary();

} // namespace bench
