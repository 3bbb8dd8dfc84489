// Makes host callbacks that record every answer, so tests can assert "exactly once".
#pragma once

#include <dhinterface/Error.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace fakehost {

using device_handler::v1_0::CCallback;
using device_handler::v1_0::CError;
using namespace device_handler;

class CallbackProbe {
public:
    // The probe must outlive every callback it made.
    CCallback make();
    bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    size_t count() const;
    // The one answer; fails the test unless there was exactly one.
    CError only() const;
    std::vector<CError> errors() const;
    std::thread::id thread(size_t i) const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<CError> m_errors;
    std::vector<std::thread::id> m_threads;
};

} // namespace fakehost
} // namespace orvane
