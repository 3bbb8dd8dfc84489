/*
 * Runs posted jobs on a fixed set of worker threads and lets tests wait until nothing is left to
 * do. Workers take jobs from one queue in posting order and run them without the mutex, so a job
 * may itself post. Queue, counters and recorded exceptions share that mutex. A job may also
 * release the last owner of the executor, in which case the destructor runs on a worker.
 */
#include "support/JobExecutor.h"

#include <exception>

namespace orvane {
namespace fakehost {

using device_handler::v1_0::CError;
using device_handler::v1_0::CFunction;

namespace {
// Set when the last owner let go of the executor from inside one of its own jobs: that worker
// must then leave without touching the executor again.
thread_local bool t_executorGone = false;
} // namespace

std::shared_ptr<JobExecutor> JobExecutor::Create(size_t threads) {
    // With no workers a posted job would never run, so 0 becomes 1.
    return std::shared_ptr<JobExecutor>(new JobExecutor(threads ? threads : 1));
}

JobExecutor::JobExecutor(size_t threads) {
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

JobExecutor::~JobExecutor() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        // A thread can't join itself, so this worker is detached and told through the flag to
        // leave. The others are joined, and they empty the queue first; with a single worker, jobs
        // still queued are dropped.
        if (t.get_id() == std::this_thread::get_id()) {
            t_executorGone = true;
            t.detach();
        } else {
            t.join();
        }
    }
}

void JobExecutor::post(const CFunction& job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(job);
    }
    m_wake.notify_one();
}

// Returns false if work remains at the timeout. Called from a job it can't succeed, as that job
// itself counts as running.
bool JobExecutor::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [&] { return m_queue.empty() && m_running == 0; });
}

size_t JobExecutor::pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

size_t JobExecutor::running() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

size_t JobExecutor::finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

std::vector<std::string> JobExecutor::exceptions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exceptions;
}

bool JobExecutor::onWorkerThread() const {
    // Needs no lock: m_threads is filled in the constructor, before a job can be posted, and is
    // next touched in the destructor.
    for (const std::thread& t : m_threads)
        if (t.get_id() == std::this_thread::get_id())
            return true;
    return false;
}

void JobExecutor::work() {
    for (;;) {
        CFunction job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping alone doesn't end a worker; it leaves once the queue is empty too.
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Counted under the same lock as the pop, so waitIdle() can't see an empty queue and
            // no running job while this one is in hand.
            ++m_running;
        }
        std::string escaped;
        // An exception leaving the thread function would terminate the process, so it is kept as
        // text for exceptions().
        try {
            job();
        } catch (const CError& e) {
            escaped = "CError: " + e.getDetails();
        } catch (const std::exception& e) {
            escaped = e.what();
        } catch (...) {
            escaped = "unknown exception";
        }
        // Dropping the job releases what it captured, which may be the executor's last owner.
        job = CFunction();
        if (t_executorGone)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!escaped.empty())
                m_exceptions.push_back(escaped);
            --m_running;
            ++m_finished;
        }
        m_idle.notify_all();
    }
}

} // namespace fakehost
} // namespace orvane
