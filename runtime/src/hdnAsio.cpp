#include "halden/hdnAsio.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <exception>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace orvane {
namespace handler_impl {

namespace pt = boost::posix_time;

namespace {
const char* const kWorkerCaught = "handler_impl::asio_worker caught ";
}

namespace {
typedef std::vector<std::pair<void (*)(void*), void*>> WorkList;

struct WorkerThread {
    boost::shared_ptr<CAsioWorker> worker;
    WorkList after; // put off by the running handler
    WorkList running; // what RunPutOff runs; its capacity kept, as nearly every pass puts work off
};
thread_local WorkerThread* t_worker = nullptr;

void RunPutOff(WorkerThread& self) {
    while (!self.after.empty()) {
        self.running.swap(self.after);
        for (const auto& work : self.running)
            work.first(work.second);
        self.running.clear();
    }
}

// One handler at a time, then what it put off; until the io_service stops or another worker
// took this one's place.
void RunWorker(const boost::shared_ptr<boost::asio::io_service>& io, const boost::function<void()>& body) {
    WorkerThread self;
    self.worker = boost::make_shared<CAsioWorker>(body);
    t_worker = &self;
    struct Leave {
        WorkerThread& self;
        // A handler that threw may have put work off: it still runs, the worker's last.
        ~Leave() {
            RunPutOff(self);
            t_worker = nullptr;
        }
    } leave{self};
    while (!self.worker->replaced() && io->run_one())
        RunPutOff(self);
}
} // namespace

void ThreadFunc_catch(boost::shared_ptr<boost::asio::io_service> io, AsioErrorSink sink) {
    // A worker that caught an exception does not go back into run(): the service is one
    // worker short from then on, and the sink has said why.
    std::string text;
    try {
        RunWorker(io, boost::bind(&ThreadFunc_catch, io, sink));
        return;
    } catch (const std::exception& e) {
        text = std::string(kWorkerCaught) + "exception of type " + typeid(e).name() + ": " + e.what();
    } catch (...) {
        text = std::string(kWorkerCaught) + "unknown exception";
    }
    sink(text.c_str());
}

void ThreadFunc_unsafe(boost::shared_ptr<boost::asio::io_service> io) {
    RunWorker(io, boost::bind(&ThreadFunc_unsafe, io));
}

const boost::shared_ptr<CAsioWorker>& CAsioWorker::Current() {
    static const boost::shared_ptr<CAsioWorker> none;
    return t_worker ? t_worker->worker : none;
}

bool CAsioWorker::AfterHandler(void (*work)(void*), void* target) {
    if (!t_worker)
        return false;
    const std::pair<void (*)(void*), void*> entry(work, target);
    for (const auto& known : t_worker->after)
        if (known == entry)
            return true;
    t_worker->after.push_back(entry);
    return true;
}

bool CAsioWorker::WorkWaiting() { return t_worker && !t_worker->after.empty(); }

bool CAsioWorker::RunWaiting(void (*handOver)(void*), void* target) {
    if (!t_worker || t_worker->after.empty())
        return true;
    CAsioWorker& self = *t_worker->worker;
    self.m_handOver = handOver;
    self.m_handOverTarget = target;
    self.m_handOverState.store(kHandOverArmed, std::memory_order_release);
    RunPutOff(*t_worker);
    int armed = kHandOverArmed;
    if (self.m_handOverState.compare_exchange_strong(armed, kNoHandOver, std::memory_order_acq_rel))
        return true;
    // Taken by replace(): its call uses the caller's objects, so the caller waits for its end.
    while (self.m_handOverState.load(std::memory_order_acquire) != kHandOverDone)
        boost::this_thread::yield();
    self.m_handOverState.store(kNoHandOver, std::memory_order_relaxed);
    return false;
}

bool CAsioWorker::replace() {
    if (m_replaced.exchange(true, std::memory_order_acq_rel))
        return true;
    // The held work's caller hands what it was doing over before a new worker starts.
    int armed = kHandOverArmed;
    if (m_handOverState.compare_exchange_strong(armed, kHandOverTaken, std::memory_order_acq_rel)) {
        m_handOver(m_handOverTarget);
        m_handOverState.store(kHandOverDone, std::memory_order_release);
    }
    try {
        boost::thread worker(m_body);
        worker.detach();
        return true;
    } catch (...) {
        m_replaced.store(false, std::memory_order_release);
        return false;
    }
}

namespace {
long SpareWorkers(unsigned long threads) { return threads > 1 ? static_cast<long>(threads - 1) : 0; }
} // namespace

CAsioService::CAsioService(unsigned long threads)
    : ioService(new boost::asio::io_service),
      m_work(new boost::asio::io_service::work(*ioService)),
      m_spareWorkers(SpareWorkers(threads)) {
    createThreads(threads, boost::bind(&ThreadFunc_unsafe, ioService));
}

CAsioService::CAsioService(unsigned long threads, const AsioErrorSink& sink)
    : ioService(new boost::asio::io_service),
      m_work(new boost::asio::io_service::work(*ioService)),
      m_spareWorkers(SpareWorkers(threads)) {
    createThreads(threads, boost::bind(&ThreadFunc_catch, ioService, sink));
}

CAsioService::~CAsioService() {
    m_work.reset();
    ioService.reset();
}

void CAsioService::createThreads(unsigned long count, const boost::function<void()>& body) {
    for (unsigned long i = 0; i < count; ++i) {
        boost::thread worker(body);
        worker.detach();
    }
}

bool CAsioService::takeSpareWorker() {
    long spare = m_spareWorkers.load();
    while (spare > 0)
        if (m_spareWorkers.compare_exchange_weak(spare, spare - 1))
            return true;
    return false;
}

void CAsioService::returnSpareWorker() { ++m_spareWorkers; }

boost::shared_ptr<CAsioService> CreateAsioService(unsigned long threads, const AsioErrorSink& sink) {
    return boost::shared_ptr<CAsioService>(new CAsioService(threads, sink));
}

boost::shared_ptr<CAsioTimer> CAsioTimer::Create(const boost::shared_ptr<CAsioService>& service,
                                                 const Callback& callback) {
    return boost::shared_ptr<CAsioTimer>(new CAsioTimer(service, callback));
}

CAsioTimer::CAsioTimer(const boost::shared_ptr<CAsioService>& service, const Callback& callback)
    : m_service(service), m_strand(*service->ioService), m_timer(*service->ioService), m_callback(callback) {}

CAsioTimer::~CAsioTimer() {
    m_due.reset();
    m_armed.reset();
    m_callback.clear();
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
}

void CAsioTimer::schedule(const pt::ptime& when) {
    m_strand.dispatch(boost::bind(&CAsioTimer::handleReset, shared_from_this(), when));
}

void CAsioTimer::unschedule() { m_strand.dispatch(boost::bind(&CAsioTimer::handleClear, shared_from_this())); }

void CAsioTimer::cancel() { m_strand.dispatch(boost::bind(&CAsioTimer::handleCancel, shared_from_this())); }

void CAsioTimer::handleReset(const pt::ptime& when) {
    pt::ptime now = pt::microsec_clock::universal_time();
    if (when < now) {
        // An armed wait stays and finds nothing due when it completes.
        m_due.reset();
        m_callback();
    } else if (!m_armed) {
        m_due = when;
        setTimer(when);
    } else if (when < *m_armed) {
        // The cancelled wait's completion arms the earlier time.
        m_due = when;
        m_armed.reset();
        boost::system::error_code ignored;
        m_timer.cancel(ignored);
    } else {
        // The current wait expires first and re-arms for the later time.
        m_due = when;
    }
}

void CAsioTimer::handleClear() { m_due.reset(); }

void CAsioTimer::handleCancel() {
    m_due.reset();
    if (m_armed) {
        m_armed.reset();
        boost::system::error_code ignored;
        m_timer.cancel(ignored);
    }
}

void CAsioTimer::setTimer(const pt::ptime& when) {
    m_armed = when;
    ++m_generation;
    boost::system::error_code ignored;
    m_timer.expires_at(when, ignored);
    m_timer.async_wait(boost::bind(&CAsioTimer::handleEventSafe, shared_from_this(),
                                   boost::placeholders::_1, m_generation));
}

void CAsioTimer::handleEventSafe(const boost::system::error_code&, unsigned long generation) {
    m_strand.dispatch(boost::bind(&CAsioTimer::handleEvent, shared_from_this(), generation));
}

void CAsioTimer::handleEvent(unsigned long generation) {
    // Expiry and cancellation are treated alike; only a superseded wait is told apart.
    if (generation != m_generation)
        return;
    m_armed.reset();
    if (!m_due)
        return;
    pt::ptime now = pt::microsec_clock::universal_time();
    if (now < *m_due) {
        setTimer(*m_due);
        return;
    }
    m_due.reset();
    m_callback();
}

} // namespace handler_impl
} // namespace orvane
