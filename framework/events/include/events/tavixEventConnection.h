// One HTTP GET connection to one event URL of a device, shared by every handler registered for
// that URL: streaming (one long GET parsed as it arrives, set up again after it ends or fails),
// polling (one GET per polling period, parsed when complete) or a single request. A ping timer
// sends the handlers pings, or ends of stream when the device has gone silent.
//
// Every operation runs on the event service's curl strand; the connection holds no lock.
#pragma once

#include "events/tavixEventHandler.h"
#include "events/tavixEventTimer.h"
#include "events/tavixEventTypes.h"

#include <halden/hdnCurl.h>

#include <boost/container/small_vector.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <curl/curl.h>

#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

class CTavixEventService;

enum ConnectionState {
    ConnectionState_Idle = 0,       // activated, no request out (also after a completed poll)
    ConnectionState_Requesting = 1, // a request is with the curl engine
    ConnectionState_Receiving = 2,  // data came (streaming), or a completed request is processed
    ConnectionState_Ended = 3,      // the request failed, or a streaming request ended
    ConnectionState_Canceled = 4    // no timer re-armed, no transfer pending
};

class CTavixEventConnection : public boost::enable_shared_from_this<CTavixEventConnection> {
public:
    typedef boost::shared_ptr<CTavixEventHandler> HandlerPtr;
    // Nearly every connection has one handler: it is held in the connection itself, so an
    // event reaches its handler without a further cold allocation.
    typedef boost::container::small_vector<HandlerPtr, 1> Handlers;

    // A polled body larger than this fails the transfer instead of being held.
    static const size_t kMaxBody = 1 << 20;

    static boost::shared_ptr<CTavixEventConnection> Create(const boost::shared_ptr<CTavixEventService>& service,
                                                           const STavixEventConnectionOption& option);
    CTavixEventConnection(const boost::shared_ptr<CTavixEventService>& service,
                          const STavixEventConnectionOption& option);

    // Called after all request options are set, just before the transfer starts.
    virtual void SetupConnection();
    virtual bool IsEmpty() const;
    virtual void Cancel();
    virtual void AddEventHandler(const HandlerPtr& handler);
    virtual void DelEventHandler(const HandlerPtr& key);
    virtual void DelEventHandler(int camera, TavixEventType type, int index);
    virtual ~CTavixEventConnection();

    virtual bool ChangeState(ConnectionState target);
    virtual void Setup();
    virtual void Activate();
    virtual void OnData();
    virtual void OnError(const boost::system::error_code& code);
    virtual void OnComplete(const boost::system::error_code& code);
    virtual void PingTimerTimeout();
    virtual void PollingTimerTimeout();
    virtual void CurlCallback(handler_impl::CCurlClient::Result result);
    virtual size_t HttpWriteFunc(char* data, size_t size, size_t count);

    static size_t StaticHttpWriteFunc(char* data, size_t size, size_t count, void* connection);
    // curl's header callback: counts the answer's header bytes and ends the transfer past the cap.
    static size_t StaticHttpHeaderFunc(char* data, size_t size, size_t count, void* connection);
    static int set_curl_tcp_keepalive_sockopts(void* client, curl_socket_t socket, curlsocktype purpose);

    ConnectionState GetState() const { return m_state; }
    const std::string& GetUrl() const { return Url; }

protected:
    // What every event and every ping reads comes first, so that it shares the few cache lines
    // of the object's start: a connection's memory is cold by the time its camera sends again.
    ConnectionState m_state = ConnectionState_Idle;
    const int XferType;
    int PingInterval;
    int TimeoutHeartbeat = 15000;
    boost::posix_time::ptime m_lastDataTime;
    Handlers m_handlers;
    std::string m_buffer;
    boost::shared_ptr<CTavixEventTimer> m_pingTimer;

private:
    // Bytes per second curl lets this connection receive; 0: no limit. The received bytes of
    // the current one-second window, to tell a device held at the limit; the window's start on
    // the monotonic clock, which a part reads without the wall clock's conversions.
    const long long m_receiveLimit;
    int64_t m_windowStartNs = 0;
    long long m_windowBytes = 0;
    bool m_loggedReceiveLimit = false;
    // The current request's answer is known to be a success (2xx).
    bool m_answerOk = false;

protected:
    const std::string Url;
    const bool SecureInUrl;
    const bool RestartAfterChange;
    const tavix_http_utility::v1_0::CHandlerAuth Auth;
    int PollingInterval = 1000;
    int TimeoutData = 0;
    int TimeoutConnect = 3000;
    boost::posix_time::ptime m_lastStartTime;
    boost::posix_time::ptime m_lastDoneTime;
    boost::shared_ptr<handler_impl::CCurlClient> m_client;
    boost::shared_ptr<CTavixEventTimer> m_pollingTimer;

private:
    void SetTlsOptions();
    // Each handler's parse and state step, a throw caught for that handler alone.
    void ParseForHandlers(const char* where, bool logTriggered);
    void SendEOSToHandlers();
    // Whether the status of the answer being received is a success (2xx); false before one.
    bool AnswerIsSuccess() const;
    // One device's share of the strand: the receive-speed limit and the header cap on the
    // request, and the notes that log, once per connection, a device that reaches either.
    void SetLimitOptions(const std::string& url);
    size_t HttpHeaderFunc(size_t bytes);
    void NoteReceived(size_t bytes);

    // The CA bundle TLS peers are verified against; empty: libcurl's default store.
    std::string m_trustStore;

    // The header bytes its answers may hold (one request's answers together, an authentication
    // challenge's included); 0: no cap.
    const size_t m_headerLimit;
    size_t m_headerBytes = 0;
    bool m_loggedHeaderLimit = false;
    std::string m_urlForLog; // the request's URL without user information
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
