// The command lines of the benchmark programs: options that each take one value.
#pragma once

#include <functional>
#include <string>

namespace bench {

// Hands each "--name value" pair to `take`, which answers whether it knows the option. An unknown
// option, or one without its value, prints "usage: PROGRAM `usage`" and makes the answer false.
bool ReadOptions(int argc, char** argv, const char* usage,
                 const std::function<bool(const std::string& name, const char* value)>& take);

// The simulated device built next to the benchmarks, or empty when there is none.
std::string DevsimBinary();

} // namespace bench
