/*
 * Keeps the request log in memory as one JSON object per line. The event methods build an object's
 * members and pass them to add(), which numbers and stores the line; text() gives back the lines
 * after a given position. A mutex guards the lines and their counters, and m_dropped counts the
 * lines removed, so that positions stay valid when old ones go.
 */
#include "RequestLog.h"

#include <cstdio>

namespace devsim {
namespace {
// Bounds memory when a benchmark runs many connections for long.
constexpr size_t kMaxLines = 200000;
} // namespace

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // unsigned char matters: as a negative char, a byte from 0x80 up would pass the test below
    // 0x20. Such bytes are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Uses the steady clock, so changes of the system time do not disturb it.
long RequestLog::elapsedMs() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
}

// line is an object's members without the braces; the sequence number is given here, under
// the lock, so the log is in sequence order.
void RequestLog::add(std::string line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    line = "{\"seq\":" + std::to_string(++m_seq) + "," + line + "}";
    // At the limit the oldest line makes room, and m_dropped records it for text().
    if (m_lines.size() >= kMaxLines) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
}

void RequestLog::request(const RequestRecord& r) {
    add("\"ms\":" + std::to_string(elapsedMs()) +
        ",\"event\":\"request\",\"conn\":" + std::to_string(r.conn) + ",\"listener\":" + jsonString(r.listener) +
        ",\"method\":" + jsonString(r.method) + ",\"path\":" + jsonString(r.path) + ",\"query\":" +
        jsonString(r.query) + ",\"auth\":" + jsonString(r.auth) + ",\"user\":" + jsonString(r.user) +
        ",\"authorized\":" + (r.authorized ? "true" : "false") + ",\"status\":" + std::to_string(r.status));
}

// event is written without escaping, so it must be a plain word such as "open"; note() escapes its
// own.
void RequestLog::connection(const char* event, long conn, const std::string& listener) {
    add("\"ms\":" + std::to_string(elapsedMs()) + ",\"event\":\"" + event +
        "\",\"conn\":" + std::to_string(conn) + ",\"listener\":" + jsonString(listener));
}

void RequestLog::note(const std::string& event, const std::string& route, long count) {
    add("\"ms\":" + std::to_string(elapsedMs()) + ",\"event\":" +
        jsonString(event) + ",\"path\":" + jsonString(route) + ",\"count\":" + std::to_string(count));
}

std::string RequestLog::text(size_t from) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    // from counts lines since the log began, removed ones included. With 100 dropped, from = 103
    // skips three held lines; from = 50 starts at the oldest one held.
    size_t first = from > m_dropped ? from - m_dropped : 0;
    for (size_t i = first; i < m_lines.size(); ++i) {
        out += m_lines[i];
        out += '\n';
    }
    return out;
}

// Counts the cleared lines as dropped and leaves m_seq running, so a reader's last position still
// works after a reset.
void RequestLog::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropped += m_lines.size();
    m_lines.clear();
}

} // namespace devsim
