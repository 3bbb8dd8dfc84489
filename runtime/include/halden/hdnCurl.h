// The libcurl multi-socket engine: an epoll set that holds curl's sockets, one multi handle that
// hands finished transfers back to their clients, one client per easy handle with at most one
// transfer at a time, and the asio driver that runs all of it on one strand.
//
// None of the engine classes locks: a CCurlMulti and every client on it are used from the
// driver's strand only (CAsioCurl::post, or a completion callback, which already runs there).
#pragma once

#include "halden/hdnAsio.h"
#include "halden/hdnErrors.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <curl/curl.h>
#include <sys/epoll.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {
namespace handler_impl {

class CEpoll {
public:
    explicit CEpoll(int sizeHint);
    ~CEpoll();

    int getFd() const { return m_fd; }
    // Each answers the errno of a failure, nothing on success.
    boost::optional<int> addFd(int fd, unsigned int events);
    boost::optional<int> modFd(int fd, unsigned int events);
    boost::optional<int> rmFd(int fd);
    int wait(epoll_event* events, int capacity, int timeoutMs);
    boost::optional<int> flush();

private:
    CEpoll(const CEpoll&) = delete;
    CEpoll& operator=(const CEpoll&) = delete;

    int m_fd;
};

// libcurl's process-wide state, set up while the library loads and cleaned up at exit.
struct SCurlGlobals {
    SCurlGlobals();
    ~SCurlGlobals();
    CURLM* createMulti() const;
    CURL* createHandle() const;

private:
    SCurlGlobals(const SCurlGlobals&) = delete;
    SCurlGlobals& operator=(const SCurlGlobals&) = delete;
};

SCurlGlobals const& GetCurlGlobals();

class CCurlClient;

class CCurlMulti {
public:
    explicit CCurlMulti(SCurlGlobals const& globals);
    ~CCurlMulti();

    CURLM* get() const { return m_multi; }
    int getFd() const { return m_epoll->getFd(); }

    void addHandle(CURL* easy, CCurlClient* client);
    void removeHandle(CURL* easy);

    // The most ready descriptors one pass takes.
    static const int kPassBatch = 16;

    // One pass: a socket action for each socket of one bounded batch of the ready ones, then the
    // completions. Answers whether the batch held any: sockets may still be ready, and the
    // driver runs the next pass after the work posted meanwhile.
    bool perform();
    // The same pass in two steps. The wait, from any thread, blocking at most timeoutMs: fills
    // `events` with at most kPassBatch of the ready descriptors and answers how many. The pass
    // over what it found, on the strand: the set being level-triggered, a descriptor that is no
    // longer ready by then costs a socket action that reads nothing.
    int waitReady(epoll_event* events, int timeoutMs);
    void act(const epoll_event* events, int count);
    // curl's time-out processing; the driver calls it when curl's timer expires.
    void timedout();
    void notifyHandles();
    int running() const { return m_running; }

    // A descriptor in the set that wake() makes readable, so that a thread blocked in
    // waitReady can be called away; false when it cannot be made. Only on the strand.
    bool armWake();
    // Any thread, once armWake() has succeeded.
    void wake();

    // A timer in the set (a timerfd), seen by the worker that stays on the set or through the
    // reactor's wait on it: the pass that sees it due runs the callback after its batch's
    // sockets, on the strand, so no other thread is woken for it. Any thread; the latest time
    // given wins, a time past is due at once. False when the set has no timer (no descriptor
    // could be made).
    void setTimerCallback(const boost::function<void()>& due);
    bool setTimerAt(const boost::posix_time::ptime& utc);

    static int SocketFunction(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
    void socketFunction(CURL* easy, curl_socket_t socket, int what, bool known);

private:
    CCurlMulti(const CCurlMulti&) = delete;
    CCurlMulti& operator=(const CCurlMulti&) = delete;

    void socketAction(curl_socket_t socket, int bits);

    CURLM* m_multi;
    boost::scoped_ptr<CEpoll> m_epoll;
    int m_running;
    // An eventfd, made on first use; m_wakeSent spares the write while one is unread.
    std::atomic<int> m_wakeFd;
    std::atomic<bool> m_wakeSent;
    // The timer's descriptor (-1: none) and its callback, set from any thread.
    int m_timerFd;
    std::shared_ptr<const boost::function<void()>> m_timerDue;
    std::map<CURL*, CCurlClient*> m_handles;
    // A failure inside curl's socket callback, raised once curl has returned: an exception must
    // not cross curl's C frames.
    boost::system::error_code m_socketError;
};

class CCurlClient {
public:
    // Set to curl's result when the transfer ran to its end, empty when it was cancelled.
    typedef boost::optional<CURLcode> Result;
    typedef boost::function<void(Result)> Callback;

    CCurlClient(SCurlGlobals const& globals, const boost::shared_ptr<CCurlMulti>& multi);
    ~CCurlClient();

    CURL* get() const { return m_handle; }
    CURL* operator*() const { return m_handle; }

    // A refused option raises boost::system::system_error in the "curl_handle" category.
    template <class T>
    void setopt_throw(CURLoption option, T value) {
        Curl_ThrowOnError(curl_easy_setopt(m_handle, option, value));
    }

    // Starts the transfer the options describe; while one is pending only the callback changes.
    void activate(const Callback& callback);
    // Cancels the pending transfer if its number is `number`; the callback gets an empty result.
    bool cancel(unsigned long number);
    void cancelAll();
    void notifyDone(CURLcode code);

    unsigned long getNextXfer() const { return m_pending ? m_xfer + 1 : m_xfer; }
    static unsigned long GetBadXferNum() { return ~0UL; }

    std::string uriEncode(char const* text, int length);
    std::string uriDecode(char const* text, int length);

private:
    CCurlClient(const CCurlClient&) = delete;
    CCurlClient& operator=(const CCurlClient&) = delete;

    void cancelPending();

    CURL* m_handle;
    boost::shared_ptr<CCurlMulti> m_multi;
    unsigned long m_xfer;
    boost::shared_ptr<Callback> m_pending;
};

// Percent-encoding (RFC 3986 unreserved characters stay). A length of 0 means "up to the NUL";
// the range forms take the range as it is, so an empty range gives "".
std::string UriEncode(CURL* handle, char const* text, int length);
std::string UriDecode(CURL* handle, char const* text, int length);
std::string UriEncode(SCurlGlobals const& globals, char const* text, int length);
std::string UriDecode(SCurlGlobals const& globals, char const* text, int length);
std::string UriEncode(char const* begin, char const* end);
std::string UriDecode(char const* begin, char const* end);
std::string UriEncode(char const* text);
std::string UriDecode(char const* text);

class CAsioCurlState : public boost::enable_shared_from_this<CAsioCurlState> {
public:
    static boost::shared_ptr<CAsioCurlState> Create(const boost::shared_ptr<CAsioService>& service);
    ~CAsioCurlState();

    boost::shared_ptr<CCurlMulti> getMulti() const { return m_multi; }
    void post(const boost::function<void()>& f);
    bool runningInThisThread() const { return m_strand.running_in_this_thread(); }
    void shutdown();

    static int SetTimer(CURLM* multi, long timeoutMs, void* userp);
    void setTimer(CURLM* multi, long timeoutMs);

private:
    explicit CAsioCurlState(const boost::shared_ptr<CAsioService>& service);
    void initTimer(const boost::shared_ptr<CAsioService>& service);
    void startWait();
    void handleTimeout();
    void processTimeout();
    void handleRead(const boost::system::error_code& ec);
    void processIo();
    void nextPass(bool more);
    // The stay: see beginStay in the source.
    struct SStayPass;
    struct SStayStart;
    bool beginStay();
    void stay();
    enum class StayStep { GoOn, End, Left };
    StayStep stayPasses(const boost::shared_ptr<CAsioCurlState>& self, const boost::shared_ptr<SStayPass>& pass);
    void stayPass(const boost::shared_ptr<SStayPass>& pass);
    void stayEnded(bool more);
    static void HandOver(void* self);

    // Weak: queued handlers hold the state, and a state holding the service would keep a
    // stopped io_service and its queue alive for ever.
    boost::weak_ptr<CAsioService> m_service;
    boost::shared_ptr<CCurlMulti> m_multi;
    boost::asio::io_service::strand m_strand;
    // Watches the epoll set's descriptor for readiness only; the descriptor belongs to the
    // multi's epoll set and is never closed here.
    boost::asio::posix::stream_descriptor m_descriptor;
    boost::shared_ptr<CAsioTimer> m_timer;
    // Set by the first shutdown; later runs (the destructor's after a posted one) touch nothing.
    std::atomic<bool> m_shutdown;
    // Held while curl works on the strand; shutdown takes it, so it waits for that work to end
    // when called from another thread. Recursive: a completion may shut the driver down.
    std::recursive_mutex m_working;
    // A stay may be waiting on the epoll set while m_waiting is set (set and cleared on the
    // strand); m_stopping (set as shutdown starts, before it takes m_working) calls it away.
    std::atomic<bool> m_stopping;
    std::atomic<bool> m_waiting;
    // A time-out action is queued on the strand and has not started yet.
    std::atomic<bool> m_timeoutQueued;
};

// Drives a CCurlMulti on a CAsioService: every socket action, curl callback and completion runs
// on the curl strand. Owners call shutdown() (posted), or destroy the driver: the destructor runs
// the shutdown steps inline, after curl's work running on another thread has ended.
class CAsioCurl {
public:
    explicit CAsioCurl(const boost::shared_ptr<CAsioService>& service);
    ~CAsioCurl();

    // Never runs f inline: it runs later on the strand, after everything posted before it.
    void post(const boost::function<void()>& f);
    boost::shared_ptr<CCurlMulti> getMulti() const;
    void shutdown();
    // Whether the calling thread is running a handler of the curl strand.
    bool runningInThisThread() const;

private:
    CAsioCurl(const CAsioCurl&) = delete;
    CAsioCurl& operator=(const CAsioCurl&) = delete;

    boost::shared_ptr<CAsioService> m_service;
    boost::shared_ptr<CAsioCurlState> m_state;
};

} // namespace handler_impl
} // namespace orvane
