// Part of every test program (not of the support library): the program's own syslog takes
// precedence over the C library's for calls made anywhere in the process, shared libraries and
// plug-ins opened later included, so their lines land in SyslogCapture instead of the system log.
#undef _FORTIFY_SOURCE
#include <support/LogCapture.h>

#include <cstdarg>
#include <syslog.h>

extern "C" {

void vsyslog(int priority, const char* format, va_list args) {
    orvane::fakehost::detail::RecordSyslog(priority, format, args);
}

void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    orvane::fakehost::detail::RecordSyslog(priority, format, args);
    va_end(args);
}

// The forms that code built with _FORTIFY_SOURCE calls.
void __vsyslog_chk(int priority, int, const char* format, va_list args) {
    orvane::fakehost::detail::RecordSyslog(priority, format, args);
}

void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    orvane::fakehost::detail::RecordSyslog(priority, format, args);
    va_end(args);
}
}
