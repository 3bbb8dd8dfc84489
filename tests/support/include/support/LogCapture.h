// Captures of the process's other log destinations, each for the lifetime of the object:
//   SyslogCapture syslogLines;            // every syslog()/vsyslog() of the process, libraries too
//   ... EXPECT_TRUE(syslogLines.lines().contains("TAVIX::"));
//   std::string err = CaptureStderr([&] { handler = CreateDeviceHandler(ctx, 1, 0); });
//   GstLogCapture gstLines(GST_LEVEL_DEBUG);   // GStreamer debug log at that level and above
//   ... EXPECT_TRUE(gstLines.lines().contains("link pad failed"));
// Every test program defines syslog itself (SyslogHook.cpp), so no line reaches the system log;
// lines written while no SyslogCapture exists are dropped.
#pragma once

#include "support/LogLines.h"

#include <gst/gst.h>

#include <cstdarg>
#include <functional>
#include <string>

namespace orvane {
namespace fakehost {

class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    // Level: the priority without the facility (LOG_ERR 3, LOG_WARNING 4, LOG_DEBUG 7).
    LogLines& lines() { return m_lines; }

private:
    LogLines m_lines;
};

// Standard error (file descriptor 2) goes to a file of the build tree until stop() or the end of
// the object; the file stays behind only if the program dies meanwhile (a sanitizer report, for
// instance, is then in it).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and answers what was written; later calls answer the same.
    std::string stop();

private:
    int m_saved = -1;
    std::string m_file;
    std::string m_text;
};

// What the call writes to standard error.
std::string CaptureStderr(const std::function<void()>& call);

// Lines of the GStreamer debug log of categories matching the pattern, at the level and above.
// While a capture exists the default printer stays quiet (but for lines at or above the default
// threshold), so raising the level does not flood standard error.
class GstLogCapture {
public:
    explicit GstLogCapture(GstDebugLevel level = GST_LEVEL_DEBUG, const std::string& categories = "*");
    ~GstLogCapture();
    GstLogCapture(const GstLogCapture&) = delete;
    GstLogCapture& operator=(const GstLogCapture&) = delete;

    // Level: the GstDebugLevel; category, function and object name filled in.
    LogLines& lines() { return m_lines; }

private:
    std::string m_categories;
    LogLines m_lines;
};

namespace detail {
// Called by the test program's own syslog functions.
void RecordSyslog(int priority, const char* format, va_list args);
} // namespace detail

} // namespace fakehost
} // namespace orvane
