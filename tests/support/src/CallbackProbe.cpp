/*
 * Records the errors that reach a test's callback together with the thread of each delivery; the
 * callback appends under the mutex and wakes waitFor(), and the accessors copy out under the same
 * mutex.
 */
#include "support/CallbackProbe.h"

#include <gtest/gtest.h>

namespace orvane {
namespace fakehost {

CCallback CallbackProbe::make() {
    // The lambda holds this, so the probe must outlive the callback's last call.
    return CCallback([this](const CError& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(e);
        m_threads.push_back(std::this_thread::get_id());
        m_cond.notify_all();
    });
}

bool CallbackProbe::waitFor(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [&] { return m_errors.size() >= n; });
}

size_t CallbackProbe::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors.size();
}

CError CallbackProbe::only() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_EQ(m_errors.size(), 1u) << "the callback must be answered exactly once";
    // EXPECT_EQ records a failure and carries on, so an empty list still needs a value here;
    // front() on it would be undefined.
    return m_errors.empty() ? CError(RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED, "no answer") : m_errors.front();
}

std::vector<CError> CallbackProbe::errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::thread::id CallbackProbe::thread(size_t i) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return i < m_threads.size() ? m_threads[i] : std::thread::id();
}

} // namespace fakehost
} // namespace orvane
