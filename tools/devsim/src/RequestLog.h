// What the device saw: requests and connection opens and closes, as JSON lines. Holds no
// password: the Authorization header is reduced to its scheme and user name. The HTTP side
// and the RTSP threads both write it, hence the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

namespace devsim {

struct RequestRecord {
    long conn = 0;
    std::string listener; // "http", "https", "rtsp", ...
    std::string method;
    std::string path;
    std::string query;
    std::string auth; // scheme the client sent
    std::string user;
    bool authorized = false;
    int status = 0; // 0: no answer (black hole)
};

class RequestLog {
public:
    long newConnection() { return ++m_connections; }
    void request(const RequestRecord& r);
    void connection(const char* event, long conn, const std::string& listener);
    void note(const std::string& event, const std::string& route, long count);
    std::string text(size_t from) const;
    void reset();

private:
    void add(std::string line);
    long elapsedMs() const;

    mutable std::mutex m_mutex;
    std::atomic<long> m_connections{0};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::deque<std::string> m_lines;
    size_t m_dropped = 0; // lines dropped from the front once the cap is reached
    long m_seq = 0;
};

std::string jsonString(const std::string& s);

} // namespace devsim
