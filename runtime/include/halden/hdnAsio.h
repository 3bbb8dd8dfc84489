// The asio service (an io_service run by detached worker threads) and the one-shot timer that
// the curl driver and the event connections build on.
#pragma once

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/io_service_strand.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace orvane {
namespace handler_impl {

// CLOCK_MONOTONIC in nanoseconds, read with clock_gettime itself: the event path reads it for
// every part, and the C++ library's steady clock would be one more page of code each time.
inline int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

typedef boost::function<void(char const*)> AsioErrorSink;

// Worker threads are detached and never joined: each holds the io_service, which therefore
// outlives this object until the last worker leaves run(). The destructor only drops the work
// guard; an owner that wants the workers gone at once stops the io_service.
class CAsioService {
public:
    explicit CAsioService(unsigned long threads);
    CAsioService(unsigned long threads, const AsioErrorSink& sink);
    ~CAsioService();

    static void createThreads(unsigned long count, const boost::function<void()>& body);

    // A worker that stays inside one handler for a while (the curl driver's wait loop) takes a
    // spare first, so that at least one worker is always left to the io_service.
    bool takeSpareWorker();
    void returnSpareWorker();

    // Public: timers and drivers build on it, owners stop it.
    boost::shared_ptr<boost::asio::io_service> ioService;

private:
    CAsioService(const CAsioService&) = delete;
    CAsioService& operator=(const CAsioService&) = delete;

    boost::scoped_ptr<boost::asio::io_service::work> m_work;
    std::atomic<long> m_spareWorkers;
};

boost::shared_ptr<CAsioService> CreateAsioService(unsigned long threads, const AsioErrorSink& sink);

// Worker bodies: the first hands the text of an escaped exception to the sink and ends the
// worker; the second lets it end the process. Each runs one handler at a time and, after each,
// what that handler put off (CAsioWorker::AfterHandler).
void ThreadFunc_catch(boost::shared_ptr<boost::asio::io_service> io, AsioErrorSink sink);
void ThreadFunc_unsafe(boost::shared_ptr<boost::asio::io_service> io);

// A worker thread of an io_service run by the bodies above. Work that may wait on something
// outside the service (a push into a pipeline) runs after the handler that asked for it has
// returned, on the same thread and outside any strand: no other thread is woken for it. Such
// work can hold the worker, so another thread may start a worker in its place.
class CAsioWorker {
public:
    explicit CAsioWorker(const boost::function<void()>& body) : m_body(body) {}

    // The calling thread's worker; empty on any other thread.
    static const boost::shared_ptr<CAsioWorker>& Current();

    // On a worker: work(target) once after the current handler has returned (or when it calls
    // RunWaiting), however often asked for the same pair, and true. Elsewhere: nothing, and
    // false. `work` must not throw.
    static bool AfterHandler(void (*work)(void*), void* target);
    // Whether the calling worker has work put off: a handler that would go on for a while
    // returns first.
    static bool WorkWaiting();
    // On a worker, from a handler that holds no strand and goes on for a while (the curl driver's
    // stay): runs the work put off so far now. Should that work hold the worker until another
    // takes its place (replace()), handOver(target) runs first, on the replacing thread, and this
    // answers false once it has returned: what the caller was doing is the hand-over's from then
    // on. True otherwise, and off a worker.
    static bool RunWaiting(void (*handOver)(void*), void* target);

    // Starts another worker for the same io_service; this one ends once its present work has
    // returned. False when no thread could be started: this one stays.
    bool replace();
    bool replaced() const { return m_replaced.load(std::memory_order_acquire); }

private:
    CAsioWorker(const CAsioWorker&) = delete;
    CAsioWorker& operator=(const CAsioWorker&) = delete;

    const boost::function<void()> m_body; // what a worker in its place runs
    std::atomic<bool> m_replaced{false};
    // RunWaiting's hand-over: armed while it runs the put-off work, taken by replace().
    enum HandOverState { kNoHandOver, kHandOverArmed, kHandOverTaken, kHandOverDone };
    std::atomic<int> m_handOverState{kNoHandOver};
    void (*m_handOver)(void*) = nullptr;
    void* m_handOverTarget = nullptr;
};

// A re-schedulable one-shot timer on absolute UTC times. The latest request wins; the callback
// runs on the timer's own strand. Pending work holds the timer, so it lives until its due
// callback has run even when its owner lets go.
class CAsioTimer : public boost::enable_shared_from_this<CAsioTimer> {
public:
    typedef boost::function<void()> Callback;

    static boost::shared_ptr<CAsioTimer> Create(const boost::shared_ptr<CAsioService>& service,
                                                const Callback& callback);
    CAsioTimer(const boost::shared_ptr<CAsioService>& service, const Callback& callback);
    ~CAsioTimer();

    void schedule(const boost::posix_time::ptime& when);
    void unschedule();
    void cancel();

private:
    CAsioTimer(const CAsioTimer&) = delete;
    CAsioTimer& operator=(const CAsioTimer&) = delete;

    void handleReset(const boost::posix_time::ptime& when);
    void handleClear();
    void handleCancel();
    void setTimer(const boost::posix_time::ptime& when);
    void handleEventSafe(const boost::system::error_code& ec, unsigned long generation);
    void handleEvent(unsigned long generation);

    boost::shared_ptr<CAsioService> m_service;
    boost::asio::io_service::strand m_strand;
    boost::asio::deadline_timer m_timer;
    Callback m_callback;
    boost::optional<boost::posix_time::ptime> m_due;
    boost::optional<boost::posix_time::ptime> m_armed;
    // Counts started waits; a completion of any but the latest is stale and ignored, so a
    // cancelled wait never disturbs the one that replaced it.
    unsigned long m_generation = 0;
};

} // namespace handler_impl
} // namespace orvane
