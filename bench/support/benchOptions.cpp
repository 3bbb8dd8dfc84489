/*
 * Reads the command line two words at a time; in "--n 5 --x" the first pair is already applied
 * when the missing second value makes the answer false.
 */
#include "benchOptions.h"

#include <cstdio>

namespace bench {

bool ReadOptions(int argc, char** argv, const char* usage,
                 const std::function<bool(const std::string& name, const char* value)>& take) {
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc || !take(argv[i], argv[i + 1])) {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
            return false;
        }
        ++i;
    }
    return true;
}

std::string DevsimBinary() {
#ifdef DEVSIM_BIN
    return DEVSIM_BIN;
#else
    return std::string();
#endif
}

} // namespace bench
