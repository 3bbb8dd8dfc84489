#include "events/tavixEventTimer.h"

#include "events/tavixEventService.h"

#include <ctime>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

namespace pt = boost::posix_time;

pt::ptime EventClockNow() {
    static const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return epoch + pt::seconds(ts.tv_sec) + pt::microseconds(ts.tv_nsec / 1000);
}

CTavixEventTimerQueue::CTavixEventTimerQueue(const boost::shared_ptr<CTavixEventService>& service)
    : m_service(service) {}

CTavixEventTimerQueue::~CTavixEventTimerQueue() {
    if (m_timer)
        m_timer->cancel();
}

boost::shared_ptr<CTavixEventTimerQueue> CTavixEventTimerQueue::Create(
    const boost::shared_ptr<CTavixEventService>& service) {
    boost::shared_ptr<CTavixEventTimerQueue> queue(new CTavixEventTimerQueue(service));
    boost::weak_ptr<CTavixEventTimerQueue> weak = queue;
    boost::weak_ptr<CTavixEventService> weakService = service;
    queue->m_timer = handler_impl::CAsioTimer::Create(service->getAsioService(), [weak] {
        if (boost::shared_ptr<CTavixEventTimerQueue> self = weak.lock())
            self->handleExpiry();
    });
    queue->m_multi = service->getCurl().getMulti();
    // Already on the strand, inside a pass.
    queue->m_multi->setTimerCallback([weak, weakService] {
        const boost::shared_ptr<CTavixEventService> alive = weakService.lock();
        if (!alive)
            return;
        if (boost::shared_ptr<CTavixEventTimerQueue> self = weak.lock())
            self->runDue();
    });
    return queue;
}

pt::time_duration CTavixEventTimerQueue::Slack(const pt::time_duration& lead) {
    static const pt::time_duration kMax = pt::milliseconds(10);
    if (lead.is_negative())
        return pt::time_duration(0, 0, 0);
    const pt::time_duration slack = lead / 16;
    return slack < kMax ? slack : kMax;
}

void CTavixEventTimerQueue::schedule(CTavixEventTimer& timer, const pt::ptime& when) {
    const pt::ptime latest = when + Slack(when - EventClockNow());
    std::lock_guard<std::mutex> lock(m_mutex);
    remove(timer);
    timer.m_due.time = when;
    timer.m_due.timer = &timer;
    m_byDue.insert(timer.m_due);
    timer.m_latest.time = latest;
    timer.m_latest.timer = &timer;
    m_byLatest.insert(timer.m_latest);
    timer.m_pending = true;
    arm();
}

void CTavixEventTimerQueue::cancel(CTavixEventTimer& timer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    remove(timer);
}

void CTavixEventTimerQueue::remove(CTavixEventTimer& timer) {
    if (!timer.m_pending)
        return;
    m_byDue.erase(m_byDue.iterator_to(timer.m_due));
    m_byLatest.erase(m_byLatest.iterator_to(timer.m_latest));
    timer.m_pending = false;
}

void CTavixEventTimerQueue::arm() {
    // A wait for a time whose timer has since gone stays armed: its expiry finds nothing due
    // and arms the next.
    if (m_byLatest.empty())
        return;
    const pt::ptime next = m_byLatest.begin()->time;
    if (m_armed && *m_armed <= next)
        return;
    armAt(next);
}

void CTavixEventTimerQueue::armAt(const pt::ptime& when) {
    m_armed = when;
    if (!m_multi->setTimerAt(when))
        m_timer->schedule(when);
}

void CTavixEventTimerQueue::handleExpiry() {
    boost::shared_ptr<CTavixEventService> service = m_service.lock();
    if (!service)
        return;
    boost::shared_ptr<CTavixEventTimerQueue> self = shared_from_this();
    service->getCurl().post([service, self] { self->runDue(); });
}

void CTavixEventTimerQueue::runDue() {
    // Only the strand runs this, one batch at a time: the batch borrows the queue's vector, whose
    // capacity then outlives the batch (a callback that throws only loses the capacity).
    std::vector<boost::shared_ptr<CTavixEventTimer>> due;
    due.swap(m_running);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed.reset();
        const pt::ptime now = EventClockNow();
        while (!m_byDue.empty() && m_byDue.begin()->time <= now && due.size() < kMaxBatch) {
            CTavixEventTimer& timer = *m_byDue.begin()->timer;
            // A timer being destroyed waits for the lock to leave the queue: skip it.
            if (boost::shared_ptr<CTavixEventTimer> alive = timer.weak_from_this().lock()) {
                alive->m_lastDue = timer.m_due.time;
                due.push_back(std::move(alive));
            }
            remove(timer);
        }
        if (!m_byDue.empty() && m_byDue.begin()->time <= now)
            armAt(now); // the rest in the next pass, after the sockets ready by then
        else
            arm();
    }
    // Outside the lock: a callback re-arms its own timer.
    for (const boost::shared_ptr<CTavixEventTimer>& timer : due)
        timer->handleEvent();
    due.clear();
    m_running.swap(due);
}

CTavixEventTimer::CTavixEventTimer(const boost::shared_ptr<CTavixEventService>& service, const Callback& callback)
    : m_queue(service->getTimerQueue()), m_service(service), m_callback(callback) {}

CTavixEventTimer::~CTavixEventTimer() { m_queue->cancel(*this); }

boost::shared_ptr<CTavixEventTimer> CTavixEventTimer::Create(const boost::shared_ptr<CTavixEventService>& service,
                                                             const Callback& callback) {
    return boost::shared_ptr<CTavixEventTimer>(new CTavixEventTimer(service, callback));
}

void CTavixEventTimer::schedule(const pt::ptime& when) { m_queue->schedule(*this, when); }

void CTavixEventTimer::cancel() { m_queue->cancel(*this); }

void CTavixEventTimer::handleEvent() {
    if (!m_service.expired())
        m_callback();
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
