// Syslog lines of the event service: "TAVIX::" and the message in double quotes. The format
// must be a literal, so URLs and device bytes only ever travel as arguments, and those go
// through LoggableUrl and DataForLog first.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <syslog.h>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {
namespace detail {

__attribute__((format(printf, 2, 3))) inline void EventLog(int priority, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    syslog(priority, "TAVIX::\"%s\"", message);
}

// Device bytes for a log line: control and non-ASCII bytes escaped, at most 200 bytes shown.
std::string DataForLog(const std::string& bytes);

} // namespace detail
} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane

#define TAVIX_EVENT_ERROR(format, ...) ::orvane::tavix_utility::v1_0::detail::EventLog(LOG_ERR, format, __VA_ARGS__)
#define TAVIX_EVENT_DEBUG(format, ...) ::orvane::tavix_utility::v1_0::detail::EventLog(LOG_DEBUG, format, __VA_ARGS__)
