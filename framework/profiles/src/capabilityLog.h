// Debug lines of the XML wrapper and the capability model: syslog at priority 7 without
// opening the log, the text being "TAVIX::" and the message in double quotes.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace orvane {
namespace tavix_capability {
namespace detail {

__attribute__((format(printf, 1, 2))) inline void LogDebug(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    syslog(LOG_DEBUG, "TAVIX::\"%s\"", message);
}

} // namespace detail
} // namespace tavix_capability
} // namespace orvane
