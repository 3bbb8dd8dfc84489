// Diagnostics of the camera: syslog at priority 7 (or the one given) without opening the log,
// "TAVIX::" and the message in double quotes. The format must be a literal, so device texts
// only ever travel as arguments.
#pragma once

#include <syslog.h>

#define TAVIX_CAMERA_LOG(format, ...) syslog(LOG_DEBUG, "TAVIX::\"" format "\"", __VA_ARGS__)
