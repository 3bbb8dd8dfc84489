/*
 * Runs many HTTP streams on one thread, with curl's multi socket interface driven by epoll, and
 * turns what arrives into GStreamer events on each stream's pad. Body data becomes state events, a
 * timer queue adds pings, and a finished or long silent transfer yields EOS. The constructor fills
 * the shared state before it starts the loop thread, and the curl callbacks run inside that
 * thread's curl calls, so only the stop flag needs to be atomic. Events are pushed directly or
 * handed to a second thread, which drains its queue at shutdown before the pads are released.
 */
#include "plainEvents.h"

#include <dhinterface/GstBridge.h>

#include <curl/curl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace bench {

namespace dh = orvane::device_handler;

namespace {

const int64_t kHeartbeatUs = 15000000; // the connections' default heartbeat time-out

// Deadlines and silence are measured on this clock because setting the system time does not move
// it; 2 s and 5,000,000 ns give 2,005,000.
int64_t MonotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

uint64_t WallNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

// The pushes of the loop, on a thread of their own: queued under a lock, the thread woken only
// when it sleeps, and each wake-up's whole queue pushed in one go.
class Pusher {
public:
    Pusher() : m_thread([this] { run(); }) {}
    ~Pusher() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void push(GstPad* pad, GstEvent* event) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(pad, event);
            // The first push to a sleeping thread takes the flag and notifies; later pushes before
            // it wakes find it false and skip the notify.
            wake = m_idle;
            m_idle = false;
        }
        if (wake)
            m_wake.notify_one();
    }

private:
    void run() {
        std::deque<std::pair<GstPad*, GstEvent*>> batch;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (m_queue.empty() && !m_stop) {
                m_idle = true;
                m_wake.wait(lock);
            }
            // Stop alone does not end the thread: events still queued go out first, and it returns
            // only once the queue is empty.
            if (m_queue.empty())
                return;
            // Swapping lets the pushes run without the lock, so a slow pipeline does not block the
            // loop in push().
            batch.swap(m_queue);
            lock.unlock();
            for (auto& item : batch)
                gst_pad_push_event(item.first, item.second);
            batch.clear();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<GstPad*, GstEvent*>> m_queue;
    bool m_idle = false, m_stop = false;
    // Declared last so that the mutex, queue and flags exist before the thread starts using them.
    std::thread m_thread;
};

} // namespace

struct PlainEventLoop::Impl {
    std::unique_ptr<Pusher> pusher; // none: the loop pushes itself

    void push(GstPad* pad, GstEvent* event) {
        if (pusher)
            pusher->push(pad, event);
        else
            gst_pad_push_event(pad, event);
    }
    // Takes ownership of the wrapper: the event reference is obtained before the delete, and the
    // pad push then consumes it.
    void push(GstPad* pad, dh::v1_0::CEventBase* event) {
        push(pad, event->refEvent());
        delete event;
    }

    struct Transfer {
        CURL* easy = nullptr;
        Impl* impl = nullptr;
        GstPad* pad = nullptr;
        int state = 0, activeState = 0;
        bool answered = false, success = false; // the status read once, at the first body data
        int64_t lastData = 0;
    };

    // Sized once before the thread starts and never grown after, since curl holds pointers to the
    // elements.
    std::vector<Transfer> transfers;
    std::vector<std::string> urls;
    // Every connection re-arms its ping at now plus the same period, so the queue stays in due order.
    std::deque<std::pair<int64_t, size_t>> pings;
    int pingMs = 0;
    int epoll = -1;
    CURLM* multi = nullptr;
    int64_t curlDue = -1; // when curl wants its time-out action, or -1
    std::atomic<bool> stop{false};
    std::thread thread;

    static size_t OnBody(char* data, size_t size, size_t count, void* p) {
        Transfer& t = *static_cast<Transfer*>(p);
        Impl& impl = *t.impl;
        const size_t n = size * count;
        if (!t.answered) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            t.answered = true;
            t.success = status >= 200 && status <= 299;
        }
        // Returning the full count keeps curl from aborting the transfer. An error body does not
        // refresh lastData, so such a stream still counts as silent.
        if (!t.success)
            return n;
        t.lastData = MonotonicUs();
        int state;
        // Only a change is pushed. With activeState 2 and state 2, a line giving 2 is dropped, 3
        // pushes inactive, and a later 4 pushes inactive again.
        if (!ParseDcLine(std::string_view(data, n), state) || state == t.state)
            return n;
        t.state = state;
        const bool active = state == t.activeState;
        impl.push(t.pad, dh::v1_0::CDCStateEvent::Create(WallNs(), active ? dh::DC_STATE_ACTIVE : dh::DC_STATE_INACTIVE));
        return n;
    }

    static int OnSocket(CURL*, curl_socket_t s, int what, void* self, void* known) {
        Impl& impl = *static_cast<Impl*>(self);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(impl.epoll, EPOLL_CTL_DEL, s, nullptr);
            return 0;
        }
        epoll_event ev = {};
        ev.events = ((what & CURL_POLL_IN) ? unsigned(EPOLLIN) : 0u) | ((what & CURL_POLL_OUT) ? unsigned(EPOLLOUT) : 0u);
        ev.data.fd = s;
        if (known) {
            epoll_ctl(impl.epoll, EPOLL_CTL_MOD, s, &ev);
        } else {
            // The assigned pointer comes back as known on later calls for this socket; null
            // therefore means it is not yet in epoll and must be added, not modified.
            curl_multi_assign(impl.multi, s, &impl);
            epoll_ctl(impl.epoll, EPOLL_CTL_ADD, s, &ev);
        }
        return 0;
    }

    static int OnTimer(CURLM*, long ms, void* self) {
        // A negative value from curl cancels the timer; zero makes it due at once.
        static_cast<Impl*>(self)->curlDue = ms < 0 ? -1 : MonotonicUs() + int64_t(ms) * 1000;
        return 0;
    }

    void runPings(int64_t now) {
        while (!pings.empty() && pings.front().first <= now) {
            const size_t i = pings.front().second;
            pings.pop_front();
            Transfer& t = transfers[i];
            if (t.lastData + kHeartbeatUs < now)
                push(t.pad, gst_event_new_eos());
            else
                push(t.pad, dh::v1_0::CPingEvent::Create(WallNs()));
            // Counted from now, not from the missed due time, so a late loop sends one ping per
            // connection instead of a burst to catch up.
            pings.emplace_back(now + int64_t(pingMs) * 1000, i);
        }
    }

    void run() {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::OnTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        const int64_t start = MonotonicUs();
        for (size_t i = 0; i < transfers.size(); ++i) {
            Transfer& t = transfers[i];
            t.lastData = start;
            t.easy = curl_easy_init();
            curl_easy_setopt(t.easy, CURLOPT_URL, urls[i].c_str());
            curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT, 3L);
            curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
            curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
            // Adding a handle makes curl call OnTimer, which gets the first transfer going, so the
            // callbacks must be set before this.
            curl_multi_add_handle(multi, t.easy);
            if (pingMs > 0)
                pings.emplace_back(start + int64_t(pingMs) * 1000, i);
        }
        int running = 0;
        epoll_event events[64];
        while (!stop) {
            const int64_t now = MonotonicUs();
            // The 100 ms cap bounds how long an idle loop takes to notice stop.
            int64_t due = now + 100000;
            if (curlDue >= 0)
                due = std::min(due, curlDue);
            if (!pings.empty())
                due = std::min(due, pings.front().first);
            // Rounded up to whole milliseconds: 1,500 us waits 2 ms. Rounding down would spin with
            // zero waits during the last fraction before a deadline.
            const int wait = due <= now ? 0 : int((due - now + 999) / 1000);
            const int n = epoll_wait(epoll, events, 64, wait);
            for (int i = 0; i < n; ++i) {
                const int bits = ((events[i].events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                                 ((events[i].events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                                 ((events[i].events & EPOLLERR) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(multi, events[i].data.fd, bits, &running);
            }
            const int64_t after = MonotonicUs();
            if (curlDue >= 0 && curlDue <= after) {
                // Cleared before the call, because curl may set a new deadline through OnTimer
                // during it, and clearing afterwards would lose that one.
                curlDue = -1;
                curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            int left;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                // A stream that ended: its pipeline hears of it, as from the service.
                for (Transfer& t : transfers)
                    if (t.easy == msg->easy_handle)
                        push(t.pad, gst_event_new_eos());
            }
            runPings(after);
        }
        for (Transfer& t : transfers) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
        }
        curl_multi_cleanup(multi);
        // Closed last, as curl can still call OnSocket while handles are removed and connections
        // are shut.
        close(epoll);
    }
};

PlainEventLoop::PlainEventLoop(const std::vector<Stream>& streams, int pingMs, bool handOff) : m_impl(new Impl) {
    m_impl->pingMs = pingMs;
    if (handOff)
        m_impl->pusher.reset(new Pusher);
    m_impl->transfers.resize(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        Impl::Transfer& t = m_impl->transfers[i];
        t.impl = m_impl.get();
        // Returns a new reference, held until the destructor so the pad outlives both threads'
        // pushes.
        t.pad = gst_element_get_static_pad(streams[i].appsrc, "src");
        t.state = streams[i].state;
        t.activeState = streams[i].activeState;
        m_impl->urls.push_back(streams[i].url);
    }
    m_impl->thread = std::thread([this] { m_impl->run(); });
}

PlainEventLoop::~PlainEventLoop() {
    // The order matters: the loop must end before the pusher it feeds is destroyed, and the pusher
    // must drain before the pads its queue points to are unreferenced.
    m_impl->stop = true;
    m_impl->thread.join();
    m_impl->pusher.reset();
    for (Impl::Transfer& t : m_impl->transfers)
        gst_object_unref(t.pad);
}

} // namespace bench
