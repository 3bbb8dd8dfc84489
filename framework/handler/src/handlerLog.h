// Debug lines of the handler: syslog at priority 7 without opening the log, "TAVIX::" and the
// message in double quotes. The format must be a literal; device texts go only as arguments.
#pragma once

#include <syslog.h>

#define TAVIX_HANDLER_LOG(format, ...) syslog(LOG_DEBUG, "TAVIX::\"" format "\"", ##__VA_ARGS__)

namespace orvane {
namespace tavix_handler {
namespace v1_0 {

// Host texts may be absent; printf must never see a null pointer.
inline const char* LogText(const char* text) { return text ? text : ""; }

} // namespace v1_0
} // namespace tavix_handler
} // namespace orvane
