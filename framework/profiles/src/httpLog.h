// Debug lines of the HTTP executor and the CGI library: syslog at priority 7 without opening
// the log, "TAVIX::" and the message in double quotes. The format must be a literal, so device
// texts and URLs only ever travel as arguments; bodies with the precision "%.*s" and
// kLoggedBodyLimit, URLs through LoggableUrl (profiles/httpExecutor.h).
#pragma once

#include <syslog.h>

#define TAVIX_HTTP_LOG(format, ...) syslog(LOG_DEBUG, "TAVIX::\"" format "\"", __VA_ARGS__)

namespace orvane {
namespace tavix_http_utility {
namespace v1_0 {

// At most this much of an answer body goes into one log line.
const int kLoggedBodyLimit = 4096;

} // namespace v1_0
} // namespace tavix_http_utility
} // namespace orvane
