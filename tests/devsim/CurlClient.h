// Small libcurl helpers for the simulator's own tests: one blocking GET, and a streaming GET on
// a thread of its own that collects what arrives.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace devsimtest {

// Runs libcurl transfers for tests and reports failures as CURLcode values, not exceptions. get()
// builds a fresh easy handle from a Request for each call, so no connection or login carries over,
// and returns a filled Reply. StreamReader performs its transfer on a second thread; callbacks
// append to a buffer under one mutex and wake the waiting test. Global libcurl setup is left to
// the program and belongs before the first thread.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string type;
    long authAvail = 0;
    long long elapsedMs = 0;
};

// The timeout limits the whole transfer, not just the connect. caFile is no constructor argument
// and has to be set afterwards.
struct Request {
    Request(std::string u, unsigned long a = CURLAUTH_NONE, std::string name = "", std::string pw = "",
            long timeout = 5000)
        : url(std::move(u)), auth(a), user(std::move(name)), password(std::move(pw)), timeoutMs(timeout) {}
    std::string url;
    unsigned long auth; // CURLAUTH_NONE: no credentials sent
    std::string user;
    std::string password;
    long timeoutMs;
    std::string caFile; // HTTPS: verify against this CA
};

// libcurl aborts the transfer if a write callback returns less than it was given.
inline size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

inline Reply get(const Request& r) {
    Reply reply;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    // Keeps libcurl from using signals for timeouts, which do not mix with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    // With CURLAUTH_NONE, any user and password in the request are ignored.
    if (r.auth != CURLAUTH_NONE) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(r.auth));
        curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
    }
    if (!r.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, r.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    auto start = std::chrono::steady_clock::now();
    reply.code = curl_easy_perform(c);
    reply.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The status stays 0 if no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &reply.authAvail);
    char* type = nullptr;
    // The type string belongs to the handle, so it is copied before the cleanup frees it.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.type = type;
    curl_easy_cleanup(c);
    return reply;
}

// A long GET running on its own thread; stops when the server ends it or when stopped.
class StreamReader {
public:
    explicit StreamReader(std::string url) : m_url(std::move(url)) {
        m_thread = std::thread([this] { run(); });
    }
    // The join waits until libcurl next calls onProgress, or until the transfer ends by itself.
    ~StreamReader() {
        m_stop = true;
        m_thread.join();
    }

    // Waits until the received text contains what (or the transfer ended).
    bool waitFor(const std::string& what, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The end of the transfer also wakes the wait, so the text is searched once more to decide
        // the result.
        m_cond.wait_for(lock, timeout, [&] { return m_done || m_data.find(what) != std::string::npos; });
        return m_data.find(what) != std::string::npos;
    }
    bool waitDone(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] { return m_done; });
    }
    std::string data() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    bool done() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }
    // Reads CURLE_OK until the transfer has ended, so check done() or waitDone() first.
    CURLcode code() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_code;
    }

private:
    static size_t onData(char* data, size_t size, size_t n, void* self) {
        auto* s = static_cast<StreamReader*>(self);
        std::lock_guard<std::mutex> lock(s->m_mutex);
        s->m_data.append(data, size * n);
        s->m_cond.notify_all();
        return size * n;
    }
    // A nonzero return makes libcurl abort the transfer.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<StreamReader*>(self)->m_stop ? 1 : 0;
    }
    void run() {
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        // Progress callbacks are off by default; without this, m_stop would go unnoticed.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
        CURLcode rc = curl_easy_perform(c);
        curl_easy_cleanup(c);
        // Taken only after the transfer, because onData locks the same mutex while it runs.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_code = rc;
        m_done = true;
        m_cond.notify_all();
    }

    std::string m_url;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_data;
    bool m_done = false;
    CURLcode m_code = CURLE_OK;
    std::thread m_thread;
};

} // namespace devsimtest
