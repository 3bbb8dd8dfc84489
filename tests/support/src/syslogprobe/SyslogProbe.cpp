// A library that writes to syslog, opened by the test that checks that such lines are captured.
#include <syslog.h>

extern "C" __attribute__((visibility("default"))) void fakehost_probe_syslog(int priority, const char* text) {
    syslog(priority, "probe: %s", text);
}
