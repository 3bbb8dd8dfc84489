// Built with _FORTIFY_SOURCE, so syslog here is the checking form.
#include <cerrno>
#include <syslog.h>

extern "C" __attribute__((visibility("default"))) void fakehost_probe_syslog_fortified(int priority, int err) {
    errno = err;
    syslog(priority, "fortified probe: %m");
}
