// Pieces shared by the curl and HTTP client tests: a loopback port that refuses, a collector of
// callback results, and a fixture whose service fails the test on any error it reports.
#pragma once

#include "halden/hdnAsio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace curltest {

// A loopback port that refuses: bound, never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    unsigned short port() const { return m_port; }

private:
    int m_fd;
    unsigned short m_port;
};

// What the callbacks of one test received, in order; callable from any thread.
template <class T>
struct Collected {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<T> results;

    void add(const T& value) {
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(value);
        cond.notify_all();
    }
    bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return results.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    T at(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return results.at(i);
    }
};

// A service of two threads whose error sink must stay silent through the test.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    boost::shared_ptr<orvane::handler_impl::CAsioService> service;
    std::mutex sinkMutex;
    std::vector<std::string> sinkTexts;
};

} // namespace curltest
