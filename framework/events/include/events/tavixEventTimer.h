// The one-shot timer of an event connection: its expiry runs on the event service's curl strand,
// where all connection work runs. It holds the service weakly, so a timer never keeps the
// service alive, and an expiry after the service has gone does nothing.
//
// The timers of one service share one timer (CTavixEventTimerQueue): with a ping timer per
// connection, a timer each would cost every connection three thread hand-overs per tick (expiry
// on the timer's strand, the post to the curl strand, the re-arm back on the timer's strand).
// That one timer lives in the curl engine's own set, so its expiry runs in a pass of the curl
// strand, on the worker that waits there, without waking another; where the set has no timer,
// an asio timer's expiry posts to the strand instead.
// The queue lets a timer run a little after its time (at most a sixteenth of the wait, and never
// more than 10 ms) so that the expiries falling within that slack share one wake-up; it never
// runs one before its time.
#pragma once

#include <halden/hdnAsio.h>
#include <halden/hdnCurl.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <mutex>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

class CTavixEventService;
class CTavixEventTimer;

// The current UTC time, as the microsecond clock gives it, without its calendar conversion.
boost::posix_time::ptime EventClockNow();

namespace detail {
// A timer's place in one of the queue's two orders: the entries live in the timers themselves,
// so re-arming a timer allocates nothing.
struct TimerEntry : boost::intrusive::set_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>> {
    boost::posix_time::ptime time;
    CTavixEventTimer* timer = nullptr;
    bool operator<(const TimerEntry& other) const { return time < other.time; }
};
typedef boost::intrusive::multiset<TimerEntry> TimerEntries;
// A timer's place in the queue's list of timers that came in the order of both their times.
struct TimerLink : boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>> {
    CTavixEventTimer* timer = nullptr;
};
typedef boost::intrusive::list<TimerLink> TimerLinks;
} // namespace detail

class CTavixEventTimerQueue : public boost::enable_shared_from_this<CTavixEventTimerQueue> {
public:

    // Holds the service weakly.
    static boost::shared_ptr<CTavixEventTimerQueue> Create(const boost::shared_ptr<CTavixEventService>& service);
    ~CTavixEventTimerQueue();

    // The timer's one pending time becomes `when` (the latest request wins); `now` when the
    // caller has just read the clock.
    void schedule(CTavixEventTimer& timer, const boost::posix_time::ptime& when);
    void schedule(CTavixEventTimer& timer, const boost::posix_time::ptime& when, const boost::posix_time::ptime& now);
    void cancel(CTavixEventTimer& timer);
    // On the curl strand: runs the timers whose time has come, at most kMaxBatch of them (the
    // rest in the next pass, so that a crowd of ticks never holds the strand for long), then
    // re-arms for the next.
    void runDue();
    static const size_t kMaxBatch = 16;

    // The longest a timer scheduled `lead` ahead may run late.
    static boost::posix_time::time_duration Slack(const boost::posix_time::time_duration& lead);

private:
    explicit CTavixEventTimerQueue(const boost::shared_ptr<CTavixEventService>& service);
    CTavixEventTimerQueue(const CTavixEventTimerQueue&) = delete;
    CTavixEventTimerQueue& operator=(const CTavixEventTimerQueue&) = delete;

    // The asio timer's expiry, on its own strand: one post of runDue to the curl strand.
    void handleExpiry();
    // Under the lock.
    void remove(CTavixEventTimer& timer);
    void arm();
    void armAt(const boost::posix_time::ptime& when);
    // The pending timer first by `entry` (its due or its latest time), `set` holding those
    // entries of the timers outside the list; or none.
    CTavixEventTimer* firstBy(const detail::TimerEntries& set, detail::TimerEntry CTavixEventTimer::*entry) const;
    CTavixEventTimer* firstDue() const;

    boost::weak_ptr<CTavixEventService> m_service;
    boost::shared_ptr<handler_impl::CCurlMulti> m_multi; // its timer, when it has one
    boost::shared_ptr<handler_impl::CAsioTimer> m_timer; // else this one
    std::mutex m_mutex;
    // A pending timer is in the list or in both sets. Timers of one period come back in the
    // order they ran, each due no earlier than the last one scheduled: such a timer joins the
    // end of the list, which stays in the order of both times without the sets' rebalancing
    // (that touches the long-cold entries of other timers). Any other goes into the sets.
    detail::TimerLinks m_inOrder;
    detail::TimerEntries m_byDue;    // when each pending timer becomes due
    detail::TimerEntries m_byLatest; // the latest each may run: the asio timer is armed for the earliest
    boost::optional<boost::posix_time::ptime> m_armed;
    std::vector<boost::shared_ptr<CTavixEventTimer>> m_running; // runDue's batch, kept for its capacity
};

class CTavixEventTimer : public boost::enable_shared_from_this<CTavixEventTimer> {
    struct Key {}; // only Create makes a timer

public:
    typedef boost::function<void()> Callback;

    CTavixEventTimer(Key, const boost::shared_ptr<CTavixEventService>& service, const Callback& callback);

    static boost::shared_ptr<CTavixEventTimer> Create(const boost::shared_ptr<CTavixEventService>& service,
                                                      const Callback& callback);
    ~CTavixEventTimer();

    // Absolute UTC time; the latest request wins.
    void schedule(const boost::posix_time::ptime& when);
    void schedule(const boost::posix_time::ptime& when, const boost::posix_time::ptime& now);
    void cancel();

    // The expiry, on the curl strand: runs the callback while the service exists.
    void handleEvent();
    // On the strand: the time the timer's last expiry was due at, not a date before the first.
    const boost::posix_time::ptime& lastDue() const { return m_lastDue; }

private:
    friend class CTavixEventTimerQueue;

    CTavixEventTimer(const CTavixEventTimer&) = delete;
    CTavixEventTimer& operator=(const CTavixEventTimer&) = delete;

    boost::shared_ptr<CTavixEventTimerQueue> m_queue;
    boost::weak_ptr<CTavixEventService> m_service;
    Callback m_callback;
    // The queue's entries of a pending timer; guarded by the queue's lock. The times are kept
    // in the entries wherever the timer waits.
    bool m_pending = false;
    bool m_inOrder = false; // in the queue's list, not in its sets
    detail::TimerEntry m_due;
    detail::TimerEntry m_latest;
    detail::TimerLink m_link;
    boost::posix_time::ptime m_lastDue; // the strand's
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
