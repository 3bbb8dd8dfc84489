// The host's executor behind IHandlerContext::postJob: N worker threads running posted jobs in
// order of posting. Shared between the test and the handler context, so deleting the handler
// (which deletes its context) never stops an executor that still has jobs.
//   auto executor = JobExecutor::Create(2);
//   ... operations post jobs ...
//   ASSERT_TRUE(executor->waitIdle());
//   EXPECT_TRUE(executor->exceptions().empty());
#pragma once

#include <dhinterface/Error.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace fakehost {

class JobExecutor {
public:
    static std::shared_ptr<JobExecutor> Create(size_t threads = 1);
    // Runs what is still queued, then joins the workers.
    ~JobExecutor();
    JobExecutor(const JobExecutor&) = delete;
    JobExecutor& operator=(const JobExecutor&) = delete;

    void post(const device_handler::v1_0::CFunction& job);
    // True once nothing is queued or running (jobs that post jobs included).
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Jobs posted and not yet started.
    size_t pending() const;
    size_t running() const;
    size_t finished() const;
    // What escaped a job: the exception's text, "CError: <details>", or "unknown exception".
    std::vector<std::string> exceptions() const;
    bool onWorkerThread() const;

private:
    explicit JobExecutor(size_t threads);
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<device_handler::v1_0::CFunction> m_queue;
    size_t m_running = 0;
    size_t m_finished = 0;
    bool m_stopping = false;
    std::vector<std::string> m_exceptions;
    std::vector<std::thread> m_threads;
};

} // namespace fakehost
} // namespace orvane
