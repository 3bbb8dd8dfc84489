#include "events/tavixEventTimer.h"

#include "events/tavixEventService.h"

#include <boost/make_shared.hpp>

#include <ctime>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

namespace pt = boost::posix_time;

pt::ptime EventClockNow() {
    static const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // One addition: each one checks for special values again.
    return epoch + pt::microseconds(static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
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
    schedule(timer, when, EventClockNow());
}

void CTavixEventTimerQueue::schedule(CTavixEventTimer& timer, const pt::ptime& when, const pt::ptime& now) {
    const pt::ptime latest = when + Slack(when - now);
    std::lock_guard<std::mutex> lock(m_mutex);
    remove(timer);
    timer.m_due.time = when;
    timer.m_due.timer = &timer;
    timer.m_latest.time = latest;
    timer.m_latest.timer = &timer;
    const CTavixEventTimer* last = m_inOrder.empty() ? nullptr : m_inOrder.back().timer;
    timer.m_inOrder = !last || (last->m_due.time <= when && last->m_latest.time <= latest);
    if (timer.m_inOrder) {
        timer.m_link.timer = &timer;
        m_inOrder.push_back(timer.m_link);
    } else {
        m_byDue.insert(timer.m_due);
        m_byLatest.insert(timer.m_latest);
    }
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
    if (timer.m_inOrder) {
        m_inOrder.erase(m_inOrder.iterator_to(timer.m_link));
    } else {
        m_byDue.erase(m_byDue.iterator_to(timer.m_due));
        m_byLatest.erase(m_byLatest.iterator_to(timer.m_latest));
    }
    timer.m_pending = false;
}

CTavixEventTimer* CTavixEventTimerQueue::firstBy(const detail::TimerEntries& set,
                                                 detail::TimerEntry CTavixEventTimer::*entry) const {
    CTavixEventTimer* first = m_inOrder.empty() ? nullptr : m_inOrder.front().timer;
    if (!set.empty() && (!first || set.begin()->time < (first->*entry).time))
        first = set.begin()->timer;
    return first;
}

CTavixEventTimer* CTavixEventTimerQueue::firstDue() const { return firstBy(m_byDue, &CTavixEventTimer::m_due); }

void CTavixEventTimerQueue::arm() {
    // A wait for a time whose timer has since gone stays armed: its expiry finds nothing due
    // and arms the next.
    const CTavixEventTimer* first = firstBy(m_byLatest, &CTavixEventTimer::m_latest);
    if (!first)
        return;
    const pt::ptime next = first->m_latest.time;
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
        CTavixEventTimer* first = nullptr;
        while ((first = firstDue()) && first->m_due.time <= now && due.size() < kMaxBatch) {
            CTavixEventTimer& timer = *first;
            // A timer being destroyed waits for the lock to leave the queue: skip it.
            if (boost::shared_ptr<CTavixEventTimer> alive = timer.weak_from_this().lock()) {
                alive->m_lastDue = timer.m_due.time;
                due.push_back(std::move(alive));
            }
            remove(timer);
        }
        if ((first = firstDue()) && first->m_due.time <= now)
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

CTavixEventTimer::CTavixEventTimer(Key, const boost::shared_ptr<CTavixEventService>& service, const Callback& callback)
    : m_queue(service->getTimerQueue()), m_service(service), m_callback(callback) {}

CTavixEventTimer::~CTavixEventTimer() { m_queue->cancel(*this); }

boost::shared_ptr<CTavixEventTimer> CTavixEventTimer::Create(const boost::shared_ptr<CTavixEventService>& service,
                                                             const Callback& callback) {
    // One allocation with its count: the queue's look at whether a due timer still lives then
    // touches no memory apart from the timer's own.
    return boost::make_shared<CTavixEventTimer>(Key(), service, callback);
}

void CTavixEventTimer::schedule(const pt::ptime& when) { m_queue->schedule(*this, when); }

void CTavixEventTimer::schedule(const pt::ptime& when, const pt::ptime& now) { m_queue->schedule(*this, when, now); }

void CTavixEventTimer::cancel() { m_queue->cancel(*this); }

void CTavixEventTimer::handleEvent() {
    if (!m_service.expired())
        m_callback();
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
