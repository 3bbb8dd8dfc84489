// Captured log lines (device-context log, syslog, GStreamer debug log), safe to fill from any
// thread while a test reads them.
//   EXPECT_TRUE(lines.contains("Can't get configdb"));
//   EXPECT_TRUE(lines.waitFor("heartbeat", std::chrono::seconds(5)));
//   EXPECT_TRUE(lines.lacks("s3cret"));
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {
namespace fakehost {

struct LogLine {
    // Device log: 0..3; syslog: the priority (LOG_DEBUG 7 ...); GStreamer: its GstDebugLevel.
    int level = 0;
    std::string text;
    // GStreamer debug log only: category, function and the object's name.
    std::string category;
    std::string function;
    std::string object;
};

class LogLines {
public:
    LogLines() = default;
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    void add(LogLine line);
    void add(int level, const std::string& text);
    void clear();

    std::vector<LogLine> lines() const;
    size_t size() const;
    // Number of lines whose text contains the part.
    size_t count(const std::string& part) const;
    bool contains(const std::string& part) const { return count(part) > 0; }
    // The first line whose text contains the part.
    std::optional<LogLine> find(const std::string& part) const;
    // Waits until some line contains the part.
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Success when no line contains the secret (an empty secret is never "found"); the failure
    // names the line.
    testing::AssertionResult lacks(const std::string& secret) const;
    // Every line, one per row, for failure messages.
    std::string str() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<LogLine> m_lines;
};

// The text of a printf format and its arguments, as the loggers under test print it; args is
// used up.
std::string FormatLine(const char* format, va_list args);

} // namespace fakehost
} // namespace orvane
