#include "halden/hdnCurl.h"

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <syslog.h>
#include <unistd.h>

namespace orvane {
namespace handler_impl {

namespace pt = boost::posix_time;

CEpoll::CEpoll(int sizeHint) : m_fd(epoll_create(sizeHint)) {
    if (m_fd < 0)
        Errno_Throw(errno);
}

CEpoll::~CEpoll() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

namespace {
boost::optional<int> EpollCtl(int epfd, int op, int fd, unsigned int events) {
    epoll_event ev = {};
    ev.events = events;
    ev.data.fd = fd;
    const int err = epoll_ctl(epfd, op, fd, &ev) != 0 ? errno : 0;
    return boost::make_optional(err != 0, err);
}
} // namespace

boost::optional<int> CEpoll::addFd(int fd, unsigned int events) { return EpollCtl(m_fd, EPOLL_CTL_ADD, fd, events); }
boost::optional<int> CEpoll::modFd(int fd, unsigned int events) { return EpollCtl(m_fd, EPOLL_CTL_MOD, fd, events); }
boost::optional<int> CEpoll::rmFd(int fd) { return EpollCtl(m_fd, EPOLL_CTL_DEL, fd, 0); }

int CEpoll::wait(epoll_event* events, int capacity, int timeoutMs) {
    return epoll_wait(m_fd, events, capacity, timeoutMs);
}

boost::optional<int> CEpoll::flush() {
    epoll_event events[64];
    int n;
    while ((n = wait(events, 64, 0)) > 0) {
    }
    if (n < 0)
        return errno;
    return boost::none;
}

SCurlGlobals::SCurlGlobals() {
    CURLcode global_init = curl_global_init(CURL_GLOBAL_ALL);
    if (global_init != CURLE_OK) {
        std::fprintf(stderr, "%s:%d: assertion \"global_init == CURLE_OK\" failed\n", __FILE__, __LINE__);
        std::abort();
    }
}

SCurlGlobals::~SCurlGlobals() { curl_global_cleanup(); }

CURLM* SCurlGlobals::createMulti() const { return curl_multi_init(); }
CURL* SCurlGlobals::createHandle() const { return curl_easy_init(); }

SCurlGlobals const& GetCurlGlobals() {
    static const SCurlGlobals globals;
    return globals;
}

namespace {
// Sets libcurl up while the library loads, before any worker thread can race for it.
SCurlGlobals const& g_loadTimeGlobals = GetCurlGlobals();
} // namespace

CCurlMulti::CCurlMulti(SCurlGlobals const& globals)
    : m_multi(globals.createMulti()), m_running(0), m_wakeFd(-1), m_wakeSent(false), m_timerFd(-1) {
    if (!m_multi)
        throw std::runtime_error("Multi handle failed to initialize!");
    try {
        m_epoll.reset(new CEpoll(8));
        // Without one the owner keeps its timer elsewhere (setTimerAt answers false).
        const int timer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer >= 0 && m_epoll->addFd(timer, EPOLLIN))
            close(timer);
        else
            m_timerFd = timer;
        CurlMulti_ThrowOnError(curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CCurlMulti::SocketFunction));
        CurlMulti_ThrowOnError(curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this));
    } catch (...) {
        curl_multi_cleanup(m_multi);
        throw;
    }
}

CCurlMulti::~CCurlMulti() {
    // Every client holds the multi, so no easy handle is attached any more; curl may still
    // report sockets of cached connections as removed, which needs the epoll set.
    curl_multi_cleanup(m_multi);
    m_handles.clear();
    m_epoll.reset();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    if (m_timerFd >= 0)
        close(m_timerFd);
}

void CCurlMulti::addHandle(CURL* easy, CCurlClient* client) {
    if (m_handles.count(easy))
        throw std::runtime_error("The specified handle is already in the multi!");
    m_handles[easy] = client;
    CurlMulti_ThrowOnError(curl_multi_add_handle(m_multi, easy));
}

void CCurlMulti::removeHandle(CURL* easy) {
    auto it = m_handles.find(easy);
    if (it == m_handles.end())
        throw std::runtime_error("The specified handle isn't in the multi!");
    m_handles.erase(it);
    CurlMulti_ThrowOnError(curl_multi_remove_handle(m_multi, easy));
}

int CCurlMulti::SocketFunction(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp) {
    if (userp)
        static_cast<CCurlMulti*>(userp)->socketFunction(easy, socket, what, socketp != nullptr);
    return 0;
}

void CCurlMulti::socketFunction(CURL*, curl_socket_t socket, int what, bool known) {
    if (what == CURL_POLL_REMOVE) {
        // curl may have closed the socket already; the kernel then dropped it from the set.
        boost::optional<int> err = m_epoll->rmFd(socket);
        if (err && *err != EBADF)
            syslog(LOG_WARNING, "CCurlMulti::socketFunction -- error %d trying to remove epoll %p fd %d", *err,
                   static_cast<void*>(m_epoll.get()), socket);
        return;
    }
    if (what == CURL_POLL_NONE)
        return;
    // Level-triggered on purpose: perform() may stop draining on an error and must find the
    // rest still ready.
    unsigned int mask = 0;
    if (what & CURL_POLL_IN)
        mask |= EPOLLIN;
    if (what & CURL_POLL_OUT)
        mask |= EPOLLOUT;
    boost::optional<int> err;
    if (known) {
        err = m_epoll->modFd(socket, mask);
    } else {
        CURLMcode rc = curl_multi_assign(m_multi, socket, reinterpret_cast<void*>(1));
        if (rc != CURLM_OK) {
            if (!m_socketError)
                m_socketError = CurlMulti_MakeErrorCode(rc);
            return;
        }
        err = m_epoll->addFd(socket, mask);
    }
    if (err && !m_socketError)
        m_socketError = boost::system::error_code(*err, boost::system::generic_category());
}

void CCurlMulti::socketAction(curl_socket_t socket, int bits) {
    CURLMcode rc;
    do {
        rc = curl_multi_socket_action(m_multi, socket, bits, &m_running);
        bits = 0;
    } while (rc == CURLM_CALL_MULTI_PERFORM);
    if (m_socketError) {
        boost::system::error_code ec = m_socketError;
        m_socketError.clear();
        throw boost::system::system_error(ec);
    }
    CurlMulti_ThrowOnError(rc);
}

// Sockets acted on in one pass (kPassBatch). Each socket action also runs every transfer curl
// marked to read again, so the pass takes each ready socket once: epoll gives a socket once per
// wait and, the set being level-triggered, rotates the ready ones through successive waits.
const int CCurlMulti::kPassBatch;

int CCurlMulti::waitReady(epoll_event* events, int timeoutMs) {
    const int n = m_epoll->wait(events, kPassBatch, timeoutMs);
    if (n >= 0)
        return n;
    const int err = errno;
    if (err == EINTR || err == EAGAIN)
        return 0;
    Errno_Throw(err);
    return 0;
}

void CCurlMulti::act(const epoll_event* events, int count) {
    bool timerDue = false;
    for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == m_timerFd) {
            // Resets the expiry count; a failure can only be EAGAIN, a count already read.
            uint64_t expiries;
            if (read(m_timerFd, &expiries, sizeof expiries) < 0)
                expiries = 0;
            timerDue = true;
            continue;
        }
        if (events[i].data.fd == m_wakeFd) {
            // Resets the counter; a failure can only be EAGAIN, a counter already at 0.
            uint64_t wakes;
            if (read(m_wakeFd, &wakes, sizeof wakes) < 0)
                wakes = 0;
            m_wakeSent = false;
            continue;
        }
        int bits = 0;
        if (events[i].events & EPOLLIN)
            bits |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT)
            bits |= CURL_CSELECT_OUT;
        if (events[i].events & EPOLLERR)
            bits |= CURL_CSELECT_ERR;
        socketAction(events[i].data.fd, bits);
    }
    // After the sockets: the callback may start or end transfers.
    if (timerDue) {
        const std::shared_ptr<const boost::function<void()>> due = std::atomic_load(&m_timerDue);
        if (due && *due)
            (*due)();
    }
    // Always read completions: a transfer that fails inside its first action leaves the
    // running count where it was, and its message would otherwise wait for ever.
    notifyHandles();
}

bool CCurlMulti::perform() {
    // One batch, not "until the set is empty": a device that sends faster than its parts are
    // worked would keep that loop going for ever, and with it every timer and posted task.
    epoll_event events[kPassBatch];
    const int ready = waitReady(events, 0);
    act(events, ready);
    return ready > 0;
}

bool CCurlMulti::armWake() {
    if (m_wakeFd >= 0)
        return true;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (m_epoll->addFd(fd, EPOLLIN)) {
        close(fd);
        return false;
    }
    m_wakeFd = fd;
    return true;
}

void CCurlMulti::wake() {
    if (m_wakeSent.exchange(true))
        return;
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0)
        m_wakeSent = false;
}

void CCurlMulti::setTimerCallback(const boost::function<void()>& due) {
    std::atomic_store(&m_timerDue, std::make_shared<const boost::function<void()>>(due));
}

bool CCurlMulti::setTimerAt(const pt::ptime& utc) {
    if (m_timerFd < 0)
        return false;
    static const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const int64_t us = (utc - epoch).total_microseconds();
    itimerspec expiry = {};
    if (us <= 0) {
        expiry.it_value.tv_nsec = 1; // 0 would disarm it: the earliest time there is instead
    } else {
        expiry.it_value.tv_sec = static_cast<time_t>(us / 1000000);
        expiry.it_value.tv_nsec = static_cast<long>(us % 1000000 * 1000);
    }
    return timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0;
}

void CCurlMulti::timedout() {
    socketAction(CURL_SOCKET_TIMEOUT, 0);
    notifyHandles();
}

void CCurlMulti::notifyHandles() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            throw std::runtime_error((boost::format("Unknown CURLMsg value: %d") % msg->msg).str());
        // The message dies with the handle's removal, which notifyDone does first.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        auto it = m_handles.find(easy);
        if (it == m_handles.end())
            throw std::runtime_error("The completed handle isn't in the multi!");
        it->second->notifyDone(result);
    }
}

CCurlClient::CCurlClient(SCurlGlobals const& globals, const boost::shared_ptr<CCurlMulti>& multi)
    : m_handle(globals.createHandle()), m_multi(multi), m_xfer(0) {}

CCurlClient::~CCurlClient() {
    try {
        if (m_pending)
            cancelAll();
        // A cancel callback that started a new transfer on this very client: take it back out
        // so the multi never keeps a handle that is about to be freed.
        if (m_pending) {
            m_pending.reset();
            m_multi->removeHandle(m_handle);
        }
    } catch (...) {
        // Nothing may leave a destructor; removeHandle dropped the map entry before curl's
        // removal could fail, and curl_easy_cleanup detaches the handle itself.
    }
    curl_easy_cleanup(m_handle);
}

void CCurlClient::activate(const Callback& callback) {
    bool idle = !m_pending;
    m_pending = boost::make_shared<Callback>(callback);
    if (idle)
        m_multi->addHandle(m_handle, this);
}

void CCurlClient::notifyDone(CURLcode code) {
    if (!m_pending)
        throw std::runtime_error("Curl xfer completed without callback!");
    m_multi->removeHandle(m_handle);
    boost::shared_ptr<Callback> callback;
    callback.swap(m_pending);
    ++m_xfer;
    // The client is idle already: the callback may start the next transfer or destroy it.
    (*callback)(code);
}

bool CCurlClient::cancel(unsigned long number) {
    if (!m_pending || number != m_xfer)
        return false;
    cancelPending();
    return true;
}

void CCurlClient::cancelAll() {
    if (m_pending)
        cancelPending();
}

void CCurlClient::cancelPending() {
    m_multi->removeHandle(m_handle);
    // Idle before the callback, as on completion: the callback may start the next transfer
    // (which a still-pending client would swallow) or release the client.
    boost::shared_ptr<Callback> callback;
    callback.swap(m_pending);
    (*callback)(boost::none);
}

std::string CCurlClient::uriEncode(char const* text, int length) { return UriEncode(m_handle, text, length); }
std::string CCurlClient::uriDecode(char const* text, int length) { return UriDecode(m_handle, text, length); }

std::string UriEncode(CURL* handle, char const* text, int length) {
    char* out = curl_easy_escape(handle, text, length);
    if (!out)
        return std::string();
    std::string result(out);
    curl_free(out);
    return result;
}

std::string UriDecode(CURL* handle, char const* text, int length) {
    int outLength = 0;
    char* out = curl_easy_unescape(handle, text, length, &outLength);
    if (!out)
        return std::string();
    std::string result(out, static_cast<size_t>(outLength));
    curl_free(out);
    return result;
}

std::string UriEncode(SCurlGlobals const& globals, char const* text, int length) {
    CURL* handle = globals.createHandle();
    std::string result = UriEncode(handle, text, length);
    curl_easy_cleanup(handle);
    return result;
}

std::string UriDecode(SCurlGlobals const& globals, char const* text, int length) {
    CURL* handle = globals.createHandle();
    std::string result = UriDecode(handle, text, length);
    curl_easy_cleanup(handle);
    return result;
}

// curl reads a length of 0 as "up to the NUL", which for an empty range is text beyond it.
std::string UriEncode(char const* begin, char const* end) {
    if (begin == end)
        return std::string();
    return UriEncode(GetCurlGlobals(), begin, static_cast<int>(end - begin));
}

std::string UriDecode(char const* begin, char const* end) {
    if (begin == end)
        return std::string();
    return UriDecode(GetCurlGlobals(), begin, static_cast<int>(end - begin));
}

std::string UriEncode(char const* text) { return UriEncode(GetCurlGlobals(), text, 0); }
std::string UriDecode(char const* text) { return UriDecode(GetCurlGlobals(), text, 0); }

boost::shared_ptr<CAsioCurlState> CAsioCurlState::Create(const boost::shared_ptr<CAsioService>& service) {
    boost::shared_ptr<CAsioCurlState> state(new CAsioCurlState(service));
    state->startWait();
    try {
        state->initTimer(service);
    } catch (...) {
        state->shutdown();
        throw;
    }
    return state;
}

CAsioCurlState::CAsioCurlState(const boost::shared_ptr<CAsioService>& service)
    : m_service(service),
      m_multi(new CCurlMulti(GetCurlGlobals())),
      m_strand(*service->ioService),
      m_descriptor(*service->ioService, m_multi->getFd()),
      m_shutdown(false),
      m_stopping(false),
      m_waiting(false),
      m_timeoutQueued(false) {}

CAsioCurlState::~CAsioCurlState() {
    // Nothing holds the state any more, so nothing of it runs; the descriptor must go back
    // unclosed, as the epoll set closes it.
    shutdown();
}

void CAsioCurlState::initTimer(const boost::shared_ptr<CAsioService>& service) {
    m_timer = CAsioTimer::Create(service, boost::bind(&CAsioCurlState::handleTimeout, shared_from_this()));
    curl_multi_setopt(m_multi->get(), CURLMOPT_TIMERFUNCTION, &CAsioCurlState::SetTimer);
    curl_multi_setopt(m_multi->get(), CURLMOPT_TIMERDATA, this);
}

void CAsioCurlState::post(const boost::function<void()>& f) {
    // f may release the last owner on a worker before this call has returned.
    boost::shared_ptr<CAsioCurlState> self(shared_from_this());
    // A stay holds no strand while it waits: the other worker runs f.
    m_strand.post(f);
}

void CAsioCurlState::shutdown() {
    // A stay's wait holds nothing: called away, or at the end of its wait, it finds m_stopping,
    // and its passes, which take m_working, find m_shutdown.
    m_stopping = true;
    if (m_waiting)
        m_multi->wake();
    std::lock_guard<std::recursive_mutex> working(m_working);
    if (m_shutdown.exchange(true))
        return;
    curl_multi_setopt(m_multi->get(), CURLMOPT_TIMERDATA, static_cast<void*>(nullptr));
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
    if (m_descriptor.is_open()) {
        boost::system::error_code ignored;
        m_descriptor.cancel(ignored);
        m_descriptor.release();
    }
}

int CAsioCurlState::SetTimer(CURLM* multi, long timeoutMs, void* userp) {
    if (userp)
        static_cast<CAsioCurlState*>(userp)->setTimer(multi, timeoutMs);
    return 0;
}

void CAsioCurlState::setTimer(CURLM*, long timeoutMs) {
    // -1 (no time-out left) lands 1 ms in the past: one time-out action, then quiet until
    // curl asks again.
    if (m_timer)
        m_timer->schedule(pt::microsec_clock::universal_time() + pt::milliseconds(timeoutMs));
}

void CAsioCurlState::handleTimeout() {
    // Always queued: the timer may call this inside the curl call that asked for it. At most one
    // queued: a transfer that curl marks to read again asks for a 0 ms time-out on every run, and
    // a queue of time-out actions, each running it, would grow faster than the strand works it
    // off, with every post waiting behind them. The one queued action runs all that is due.
    if (!m_timeoutQueued.exchange(true))
        post(boost::bind(&CAsioCurlState::processTimeout, shared_from_this()));
}

void CAsioCurlState::processTimeout() {
    std::lock_guard<std::recursive_mutex> working(m_working);
    // Before the action: a time-out asked for during it needs an action of its own.
    m_timeoutQueued = false;
    if (!m_shutdown)
        m_multi->timedout();
}

void CAsioCurlState::startWait() {
    m_descriptor.async_read_some(boost::asio::null_buffers(),
                                 boost::bind(&CAsioCurlState::handleRead, shared_from_this(), boost::placeholders::_1));
}

void CAsioCurlState::handleRead(const boost::system::error_code& ec) {
    if (ec)
        return;
    m_strand.dispatch(boost::bind(&CAsioCurlState::processIo, shared_from_this()));
}

void CAsioCurlState::processIo() {
    std::lock_guard<std::recursive_mutex> working(m_working);
    if (m_shutdown)
        return;
    const bool more = m_multi->perform();
    // A completion callback may have shut the driver down.
    if (!m_shutdown && !beginStay())
        nextPass(more);
}

// While sockets may still be ready the next pass is queued on the strand, behind everything
// posted meanwhile (timers' expiries included), so one device's flood delays the rest by one
// pass at most. Only an empty pass waits for readiness: the reactor's wait on the set reports a
// change, and sockets left ready are none.
void CAsioCurlState::nextPass(bool more) {
    if (more) {
        m_strand.post(boost::bind(&CAsioCurlState::processIo, shared_from_this()));
        return;
    }
    // A stay keeps curl's set from the reactor; it goes back before the reactor waits on it.
    if (!m_descriptor.is_open())
        m_descriptor.assign(m_multi->getFd());
    startWait();
}

namespace {
// How long one wait of a stay blocks before it looks at the io_service again, and how long a
// worker stays before it goes back to the io_service's other work.
const int kWaitMs = 100;
const int64_t kStayLimitNs = 1000000000;

// The stay pass this thread is dispatching: the pass tells by it that it runs inside the
// stay's dispatch and not queued behind other work of the strand.
thread_local const void* t_stayDispatch = nullptr;

struct StayDispatch {
    explicit StayDispatch(const void* pass) { t_stayDispatch = pass; }
    ~StayDispatch() { t_stayDispatch = nullptr; }
};

// Gives the stay's spare worker back once, at the end of the stay or before its successor asks.
struct SpareWorker {
    CAsioService& service;
    bool held = true;
    void giveBack() {
        if (held)
            service.returnSpareWorker();
        held = false;
    }
    ~SpareWorker() { giveBack(); }
};
} // namespace

// What one wait of a stay found, for its pass on the strand, and what the pass tells the stay.
struct CAsioCurlState::SStayPass {
    epoll_event events[CCurlMulti::kPassBatch];
    int count = 0; // found by the wait
    int first = 0; // the next to act on
    bool ran = false; // inside the stay's dispatch
    bool end = false; // shut down, stopping, or no transfer left
};

// Posted as a continuation: the worker that posts it runs it after its own handler, no other
// worker is woken.
struct CAsioCurlState::SStayStart {
    boost::shared_ptr<CAsioCurlState> state;
    void operator()() const { state->stay(); }
    friend bool asio_handler_is_continuation(SStayStart*) { return true; }
};

// With transfers running and a worker to spare, a worker stays on curl's set: it waits on the
// epoll set itself, outside the strand, as a one-thread loop would, and enters the strand for
// each ready socket the wait found (a dispatch, which runs at once while no other work holds or
// waits for the strand), pushing what that socket's pass put off before the next, then waits
// again. Through the io_service's reactor every part costs two wake-ups: the reactor hands its
// wait over to the idle worker before the woken one runs the part's handler. The strand is free
// while the stay waits, so posted work runs on the other worker meanwhile. The stay ends for
// shutdown, when the io_service stops, when no transfer runs, after kStayLimitNs (so that the
// other worker is never the only one for long; the next stay starts behind what waits on the
// io_service), when its pass had to queue behind other work of the strand (that pass goes on in
// its place), and when its worker is held by put-off work and replaced (a pass queued by the
// hand-over goes on in its place). Answers whether a stay starts; the strand's, with m_working
// held.
bool CAsioCurlState::beginStay() {
    if (m_stopping || m_multi->running() == 0)
        return false;
    const boost::shared_ptr<CAsioService> service = m_service.lock();
    if (!service || service->ioService->stopped() || !service->takeSpareWorker())
        return false;
    if (!m_multi->armWake()) {
        service->returnSpareWorker();
        return false;
    }
    // The reactor must not watch the set meanwhile, or every part would wake it for nothing;
    // handing it back is an EPOLL_CTL_ADD of a set that holds every connection's socket, for
    // which the kernel walks them all, so only a stay's end without a successor does.
    if (m_descriptor.is_open())
        m_descriptor.release();
    m_waiting = true;
    service->ioService->post(SStayStart{shared_from_this()});
    return true;
}

void CAsioCurlState::stay() {
    const boost::shared_ptr<CAsioService> service = m_service.lock();
    if (!service)
        return;
    SpareWorker spare{*service};
    const boost::shared_ptr<CAsioCurlState> self = shared_from_this();
    const boost::shared_ptr<SStayPass> pass = boost::make_shared<SStayPass>();
    const int64_t until = MonotonicNs() + kStayLimitNs;
    for (;;) {
        // Level-triggered: a pass that left sockets ready finds them at once here.
        pass->count = m_multi->waitReady(pass->events, kWaitMs);
        const StayStep step = stayPasses(self, pass);
        if (step == StayStep::Left)
            return;
        if (step == StayStep::End)
            break;
        // Whether the io_service stopped is asked under its lock, so only after a wait that found
        // nothing: a stop calls nothing away, and a stay that keeps finding parts ends by its
        // time limit.
        if (m_stopping || MonotonicNs() >= until ||
            (pass->count == 0 && service->ioService->stopped()))
            break;
    }
    spare.giveBack();
    m_strand.dispatch(boost::bind(&CAsioCurlState::stayEnded, self, false));
}

// One pass per ready socket of a wait, each followed by the pushes it put off: a part's event
// waits for no other socket's reading. Left: a pass queued behind other work of the strand (it
// acts on the rest of the wait's sockets, so that none is left behind for ever by the sockets
// ahead of it) or the worker held by its pushes and replaced; that pass, or the hand-over's,
// goes on in the stay's place.
CAsioCurlState::StayStep CAsioCurlState::stayPasses(const boost::shared_ptr<CAsioCurlState>& self,
                                                    const boost::shared_ptr<SStayPass>& pass) {
    pass->first = 0;
    do {
        pass->ran = false;
        {
            StayDispatch dispatching(pass.get());
            m_strand.dispatch(boost::bind(&CAsioCurlState::stayPass, self, pass));
        }
        if (!pass->ran)
            return StayStep::Left;
        if (pass->end)
            return StayStep::End;
        if (!CAsioWorker::RunWaiting(&CAsioCurlState::HandOver, this))
            return StayStep::Left;
    } while (++pass->first < pass->count);
    return StayStep::GoOn;
}

void CAsioCurlState::stayPass(const boost::shared_ptr<SStayPass>& pass) {
    std::lock_guard<std::recursive_mutex> working(m_working);
    // Queued, the pass runs on whichever worker, while its stay has ended: only a pass inside
    // the stay's dispatch answers the stay.
    const bool inStay = t_stayDispatch == pass.get();
    if (inStay)
        pass->ran = true;
    const int left = pass->count - pass->first;
    if (!m_shutdown)
        m_multi->act(pass->events + pass->first, inStay ? std::min(left, 1) : left);
    // A completion callback may have shut the driver down.
    if (inStay)
        pass->end = m_shutdown || m_stopping || m_multi->running() == 0;
    else
        stayEnded(left > 0);
}

// The stay is over (`more`: its last pass found sockets ready). Past its time it goes on behind
// what waits; with no transfer left, or stopping, the reactor's wait gives the set back.
void CAsioCurlState::stayEnded(bool more) {
    std::lock_guard<std::recursive_mutex> working(m_working);
    m_waiting = false;
    if (!m_shutdown && !beginStay())
        nextPass(more);
}

void CAsioCurlState::HandOver(void* self) {
    CAsioCurlState& state = *static_cast<CAsioCurlState*>(self);
    try {
        state.post(boost::bind(&CAsioCurlState::processIo, state.shared_from_this()));
    } catch (...) {
        // Nothing may leave the replacing thread; the reactor is not watching the set then, so
        // the stay's transfers wait until the held push is through.
    }
}

CAsioCurl::CAsioCurl(const boost::shared_ptr<CAsioService>& service)
    : m_service(service), m_state(CAsioCurlState::Create(service)) {}

CAsioCurl::~CAsioCurl() {
    m_state->shutdown();
    m_state.reset();
    m_service.reset();
}

void CAsioCurl::post(const boost::function<void()>& f) { m_state->post(f); }

boost::shared_ptr<CCurlMulti> CAsioCurl::getMulti() const { return m_state->getMulti(); }

void CAsioCurl::shutdown() { m_state->post(boost::bind(&CAsioCurlState::shutdown, m_state)); }

bool CAsioCurl::runningInThisThread() const { return m_state->runningInThisThread(); }

} // namespace handler_impl
} // namespace orvane
