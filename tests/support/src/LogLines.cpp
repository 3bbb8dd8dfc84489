/*
 * Stores log lines from any thread and answers questions about them, and turns printf-style
 * arguments into text. Writers append under a mutex and wake the threads blocked in waitFor().
 * Queries take the same mutex and return copies, so a result stays valid when lines are added or
 * cleared later.
 */
#include "support/LogLines.h"

#include <cstdio>
#include <sstream>

namespace orvane {
namespace fakehost {

std::string FormatLine(const char* format, va_list args) {
    va_list again;
    // The first vsnprintf() only measures but uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        // The measured length leaves out the terminating zero. For "id %d" with 42, n is 5, the
        // buffer has 6 bytes and the text gets 5. An error or an empty result gives an empty
        // string.
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

void LogLines::add(LogLine line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_cond.notify_all();
}

void LogLines::add(int level, const std::string& text) {
    LogLine line;
    line.level = level;
    line.text = text;
    // Goes through the other overload without locking here, since the mutex isn't recursive.
    add(std::move(line));
}

void LogLines::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

std::vector<LogLine> LogLines::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

size_t LogLines::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

// Counts lines, not occurrences: a line that contains the part twice adds one.
size_t LogLines::count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const LogLine& l : m_lines)
        if (l.text.find(part) != std::string::npos)
            ++n;
    return n;
}

std::optional<LogLine> LogLines::find(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const LogLine& l : m_lines)
        if (l.text.find(part) != std::string::npos)
            return l;
    return std::nullopt;
}

// Lines already stored count too, so it doesn't matter whether the message comes before or after
// the call. Returns false if no match is there at the timeout.
bool LogLines::waitFor(const std::string& part, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [&] {
        for (const LogLine& l : m_lines)
            if (l.text.find(part) != std::string::npos)
                return true;
        return false;
    });
}

testing::AssertionResult LogLines::lacks(const std::string& secret) const {
    // An empty string is found in every line, so without this check it would count as leaked.
    if (secret.empty())
        return testing::AssertionSuccess();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const LogLine& l : m_lines) {
        size_t at = l.text.find(secret);
        if (at == std::string::npos)
            continue;
        // The failure shows where, not the secret itself.
        std::string shown = l.text;
        // The search goes on behind the inserted stars. With the secret "*", "a*b" becomes "a***b"
        // and the search resumes at index 4; starting at the replacement again would never end.
        for (; at != std::string::npos; at = shown.find(secret, at + 3))
            shown.replace(at, secret.size(), "***");
        return testing::AssertionFailure() << "a secret reached the log line \"" << shown << "\"";
    }
    return testing::AssertionSuccess();
}

// Writes one line per entry, such as "[3] text", or "[3 name] text" if it has a category.
std::string LogLines::str() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream os;
    for (const LogLine& l : m_lines) {
        os << '[' << l.level;
        if (!l.category.empty())
            os << ' ' << l.category;
        os << "] " << l.text << '\n';
    }
    return os.str();
}

} // namespace fakehost
} // namespace orvane
