// The one-shot timer of an event connection: its expiry runs on the event service's curl strand,
// where all connection work runs. It holds the service weakly, so a timer never keeps the
// service alive, and an expiry after the service has gone does nothing.
//
// The timers of one service share one asio timer (CTavixEventTimerQueue): with a ping timer per
// connection, a timer each would cost every connection three thread hand-overs per tick (expiry
// on the timer's strand, the post to the curl strand, the re-arm back on the timer's strand).
// The queue lets a timer run a little after its time (at most a sixteenth of the wait, and never
// more than 10 ms) so that the expiries falling within that slack share one wake-up; it never
// runs one before its time.
#pragma once

#include <halden/hdnAsio.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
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
} // namespace detail

class CTavixEventTimerQueue : public boost::enable_shared_from_this<CTavixEventTimerQueue> {
public:

    // Holds the service weakly.
    static boost::shared_ptr<CTavixEventTimerQueue> Create(const boost::shared_ptr<CTavixEventService>& service);
    ~CTavixEventTimerQueue();

    // The timer's one pending time becomes `when` (the latest request wins).
    void schedule(CTavixEventTimer& timer, const boost::posix_time::ptime& when);
    void cancel(CTavixEventTimer& timer);
    // On the curl strand: runs every timer whose time has come, then re-arms for the next.
    void runDue();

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

    boost::weak_ptr<CTavixEventService> m_service;
    boost::shared_ptr<handler_impl::CAsioTimer> m_timer;
    std::mutex m_mutex;
    detail::TimerEntries m_byDue;    // when each pending timer becomes due
    detail::TimerEntries m_byLatest; // the latest each may run: the asio timer is armed for the earliest
    boost::optional<boost::posix_time::ptime> m_armed;
    std::vector<boost::shared_ptr<CTavixEventTimer>> m_running; // runDue's batch, kept for its capacity
};

class CTavixEventTimer : public boost::enable_shared_from_this<CTavixEventTimer> {
public:
    typedef boost::function<void()> Callback;

    static boost::shared_ptr<CTavixEventTimer> Create(const boost::shared_ptr<CTavixEventService>& service,
                                                      const Callback& callback);
    ~CTavixEventTimer();

    // Absolute UTC time; the latest request wins.
    void schedule(const boost::posix_time::ptime& when);
    void cancel();

    // The expiry, on the curl strand: runs the callback while the service exists.
    void handleEvent();

private:
    friend class CTavixEventTimerQueue;

    CTavixEventTimer(const boost::shared_ptr<CTavixEventService>& service, const Callback& callback);
    CTavixEventTimer(const CTavixEventTimer&) = delete;
    CTavixEventTimer& operator=(const CTavixEventTimer&) = delete;

    boost::shared_ptr<CTavixEventTimerQueue> m_queue;
    boost::weak_ptr<CTavixEventService> m_service;
    Callback m_callback;
    // The queue's entries of a pending timer; guarded by the queue's lock.
    bool m_pending = false;
    detail::TimerEntry m_due;
    detail::TimerEntry m_latest;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
