// Debug lines of the HTTP executor and the CGI library: syslog at priority 7 without opening
// the log, "TAVIX::" and the message in double quotes. The format must be a literal, so device
// texts and URLs only ever travel as arguments.
#pragma once

#include <syslog.h>

#define TAVIX_HTTP_LOG(format, ...) syslog(LOG_DEBUG, "TAVIX::\"" format "\"", __VA_ARGS__)
