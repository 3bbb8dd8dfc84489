#include "events/tavixEventConnection.h"

#include "events/eventUrl.h"
#include "events/tavixEventService.h"
#include "eventLog.h"

#include <profiles/httpExecutor.h>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using handler_impl::CCurlClient;
using handler_impl::Curl_MakeErrorCode;
using handler_impl::Http_MakeErrorCode;
using tavix_http_utility::v1_0::CHandlerAuth;
namespace pt = boost::posix_time;

namespace {

pt::ptime now() { return EventClockNow(); }

// The buffer a streamed part is parsed from on this thread (see HttpWriteFunc).
std::string& StreamBuffer() {
    thread_local std::string buffer;
    return buffer;
}

// Lends the thread's buffer to a connection, or hands it back once a part parsed from it is through.
void MoveBuffer(std::string& to, std::string& from) {
    to = std::move(from);
    from.clear(); // what a moved-from string holds is the library's choice
}

std::string typeText(TavixEventType type) {
    std::ostringstream os;
    os << type;
    return os.str();
}

// A transfer failed for the connection: a transport error, or any answer outside 2xx (a 3xx
// or 429 is no error status of the HTTP category, but it carries no events either).
bool isFailure(const boost::system::error_code& code) {
    if (code.category() == handler_impl::Http_GetCategory())
        return code.value() < 200 || code.value() > 299;
    return handler_impl::IsError(code);
}

// Which transitions of the connection's state machine are allowed, by [from][to].
const bool kAllowed[5][5] = {
    {true, true, false, false, true},
    {false, true, true, true, true},
    {true, false, true, true, true},
    {false, true, false, true, true},
    {true, false, false, false, true},
};

} // namespace

CTavixEventConnection::CTavixEventConnection(const boost::shared_ptr<CTavixEventService>& service,
                                             const STavixEventConnectionOption& option)
    : XferType(option.XferType), PingInterval(option.PingInterval), m_receiveLimit(service->GetReceiveLimit()),
      Url(option.Url), SecureInUrl(option.SecureInUrl), RestartAfterChange(option.RestartAfterChange),
      Auth(option.Auth), m_client(new CCurlClient(handler_impl::GetCurlGlobals(), service->getCurl().getMulti())),
      m_trustStore(service->GetTrustStore()), m_headerLimit(service->GetHeaderLimit()) {
    if (option.PollingInterval)
        PollingInterval = *option.PollingInterval;
    if (option.TimeoutData)
        TimeoutData = *option.TimeoutData;
    if (option.TimeoutConnect)
        TimeoutConnect = *option.TimeoutConnect;
    if (option.TimeoutHeartbeat)
        TimeoutHeartbeat = *option.TimeoutHeartbeat;
}

boost::shared_ptr<CTavixEventConnection> CTavixEventConnection::Create(
    const boost::shared_ptr<CTavixEventService>& service, const STavixEventConnectionOption& option) {
    // One allocation with its count: a timer's weak reference is then locked in the memory that
    // the tick touches anyway.
    boost::shared_ptr<CTavixEventConnection> connection = boost::make_shared<CTavixEventConnection>(service, option);
    boost::weak_ptr<CTavixEventConnection> weak = connection;
    connection->m_pingTimer = CTavixEventTimer::Create(service, [weak] {
        if (boost::shared_ptr<CTavixEventConnection> self = weak.lock())
            self->PingTimerTimeout();
    });
    connection->m_pollingTimer = CTavixEventTimer::Create(service, [weak] {
        if (boost::shared_ptr<CTavixEventConnection> self = weak.lock())
            self->PollingTimerTimeout();
    });
    return connection;
}

CTavixEventConnection::~CTavixEventConnection() { Cancel(); }

void CTavixEventConnection::SetupConnection() {}

bool CTavixEventConnection::IsEmpty() const { return m_handlers.empty(); }

void CTavixEventConnection::Cancel() {
    ChangeState(ConnectionState_Canceled);
    if (m_pingTimer)
        m_pingTimer->cancel();
    if (m_pollingTimer)
        m_pollingTimer->cancel();
    m_client->cancelAll();
}

void CTavixEventConnection::AddEventHandler(const HandlerPtr& handler) {
    for (Handlers::iterator it = m_handlers.begin(); it != m_handlers.end();) {
        if (**it == *handler) {
            TAVIX_EVENT_DEBUG("%s:%d", "AddEventHandler", 662);
            it = m_handlers.erase(it);
        } else {
            ++it;
        }
    }
    m_handlers.push_back(handler);
    for (const HandlerPtr& h : m_handlers)
        TAVIX_EVENT_DEBUG("%s : m_handlers type[%s] index[%d]", "AddEventHandler", typeText(h->m_type).c_str(),
                          h->m_index);
    if (m_state == ConnectionState_Canceled) {
        // The last handler's removal cancelled the connection but the service has not erased
        // it yet: a registration that joins now must bring it back to life.
        Activate();
    } else if (RestartAfterChange && m_handlers.size() > 1) {
        Cancel();
        Activate();
    }
}

void CTavixEventConnection::DelEventHandler(const HandlerPtr& key) {
    for (Handlers::iterator it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (**it == *key && (!key->m_source || (*it)->m_source == key->m_source)) {
            m_handlers.erase(it);
            return;
        }
    }
    if (m_handlers.empty())
        Cancel();
}

void CTavixEventConnection::DelEventHandler(int camera, TavixEventType type, int index) {
    DelEventHandler(CTavixEventHandler::Create(camera, type, index));
}

bool CTavixEventConnection::ChangeState(ConnectionState target) {
    if (target < ConnectionState_Idle || target > ConnectionState_Canceled || !kAllowed[m_state][target])
        return false;
    m_state = target;
    return true;
}

void CTavixEventConnection::Activate() {
    if (!ChangeState(ConnectionState_Idle))
        return;
    const pt::ptime start = now();
    m_lastStartTime = m_lastDoneTime = m_lastDataTime = start;
    if (PingInterval > 0)
        m_pingTimer->schedule(start + pt::milliseconds(PingInterval));
    if (XferType == 0 && PollingInterval > 0)
        m_pollingTimer->schedule(start + pt::milliseconds(PollingInterval));
    Setup();
}

void CTavixEventConnection::Setup() {
    if (!ChangeState(ConnectionState_Requesting))
        return;
    m_client->cancelAll();
    // A failed or abandoned poll may have left part of its body: it must not start the next.
    m_buffer.clear();
    m_answerOk = false;
    // Streaming uses it to tell how long the current request has been out (heartbeat).
    m_lastStartTime = now();
    try {
        m_client->setopt_throw(CURLOPT_NOSIGNAL, 1L);
        m_client->setopt_throw(CURLOPT_HTTPGET, 1L);
        const boost::optional<SEventRequestUrl> request = MakeEventRequestUrl(Url, SecureInUrl, Auth);
        if (!request)
            return;
        if (request->tls)
            SetTlsOptions();
        TAVIX_EVENT_DEBUG("%s url[%s]", "Setup", tavix_http_utility::v1_0::LoggableUrl(request->url).c_str());
        m_client->setopt_throw(CURLOPT_URL, request->url.c_str());
        m_client->setopt_throw(CURLOPT_HTTPAUTH, Auth.getAuthType());
        // Credentials go to curl apart from the URL, which never carries them; an account may
        // have a password and no user name.
        const std::string user = Auth.getUserName();
        const std::string password = Auth.getPassword();
        if (!user.empty() || !password.empty()) {
            m_client->setopt_throw(CURLOPT_USERNAME, user.c_str());
            m_client->setopt_throw(CURLOPT_PASSWORD, password.c_str());
        }
        m_client->setopt_throw(CURLOPT_WRITEFUNCTION, &CTavixEventConnection::StaticHttpWriteFunc);
        m_client->setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(this));
        SetLimitOptions(request->url);
        if (XferType == 2) {
            m_client->setopt_throw(CURLOPT_CONNECTTIMEOUT, static_cast<long>((TimeoutConnect + 999) / 1000));
            m_client->setopt_throw(CURLOPT_TIMEOUT, static_cast<long>((TimeoutData + 999) / 1000));
            m_client->setopt_throw(CURLOPT_SOCKOPTFUNCTION, &CTavixEventConnection::set_curl_tcp_keepalive_sockopts);
        } else {
            m_client->setopt_throw(CURLOPT_TIMEOUT, static_cast<long>((TimeoutConnect + 999) / 1000));
        }
        SetupConnection();
        boost::weak_ptr<CTavixEventConnection> weak = shared_from_this();
        m_client->activate([weak](CCurlClient::Result result) {
            if (boost::shared_ptr<CTavixEventConnection> self = weak.lock())
                self->CurlCallback(result);
        });
    } catch (const boost::system::system_error& e) {
        OnError(e.code());
    }
}

void CTavixEventConnection::SetTlsOptions() {
    m_client->setopt_throw(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Only a list the catalogue names; otherwise the TLS library's own choice.
    const std::string cipher = Auth.getHttpsCipher();
    if (!cipher.empty())
        m_client->setopt_throw(CURLOPT_SSL_CIPHER_LIST, cipher.c_str());
    m_client->setopt_throw(CURLOPT_SSL_VERIFYPEER, 1L);
    m_client->setopt_throw(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_trustStore.empty())
        m_client->setopt_throw(CURLOPT_CAINFO, m_trustStore.c_str());
}

void CTavixEventConnection::SetLimitOptions(const std::string& url) {
    m_urlForLog = tavix_http_utility::v1_0::LoggableUrl(url);
    // A device sending faster than this is held back by curl, so no connection takes more than
    // its share of the strand that every camera's events share.
    m_client->setopt_throw(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(m_receiveLimit));
    m_headerBytes = 0;
    m_client->setopt_throw(CURLOPT_HEADERFUNCTION, &CTavixEventConnection::StaticHttpHeaderFunc);
    m_client->setopt_throw(CURLOPT_HEADERDATA, static_cast<void*>(this));
}

int CTavixEventConnection::set_curl_tcp_keepalive_sockopts(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    const int on = 1, count = 2, idle = 2, interval = 2;
    if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0 ||
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0)
        return CURL_SOCKOPT_ERROR;
    return CURL_SOCKOPT_OK;
}

size_t CTavixEventConnection::StaticHttpWriteFunc(char* data, size_t size, size_t count, void* connection) {
    if (!connection)
        return 0;
    return static_cast<CTavixEventConnection*>(connection)->HttpWriteFunc(data, size, count);
}

size_t CTavixEventConnection::StaticHttpHeaderFunc(char*, size_t size, size_t count, void* connection) {
    if (!connection)
        return 0;
    return static_cast<CTavixEventConnection*>(connection)->HttpHeaderFunc(size * count);
}

size_t CTavixEventConnection::HttpHeaderFunc(size_t bytes) {
    NoteReceived(bytes);
    m_headerBytes += bytes;
    if (m_headerLimit == 0 || m_headerBytes <= m_headerLimit)
        return bytes;
    // Returning less than given ends the transfer (a write error): an answer whose header never
    // ends would otherwise hold the strand and have curl keep every line.
    if (!m_loggedHeaderLimit) {
        m_loggedHeaderLimit = true;
        TAVIX_EVENT_ERROR("%s: answer headers from %s over %zu bytes, transfer ended", "HttpHeaderFunc",
                          m_urlForLog.c_str(), m_headerLimit);
    }
    return 0;
}

void CTavixEventConnection::NoteReceived(size_t bytes) {
    if (m_receiveLimit <= 0 || m_loggedReceiveLimit)
        return;
    const int64_t t = handler_impl::MonotonicNs();
    if (m_windowBytes == 0 || t - m_windowStartNs >= 1000000000) {
        m_windowStartNs = t;
        m_windowBytes = 0;
    }
    m_windowBytes += static_cast<long long>(bytes);
    // curl holds the device to the limit, so a window near it means the device is held back.
    if (m_windowBytes * 10 >= m_receiveLimit * 9) {
        m_loggedReceiveLimit = true;
        TAVIX_EVENT_ERROR("%s: device at %s sends at the receive limit of %lld bytes/s, held back", "HttpWriteFunc",
                          m_urlForLog.c_str(), m_receiveLimit);
    }
}

bool CTavixEventConnection::AnswerIsSuccess() const {
    long status = 0;
    if (curl_easy_getinfo(m_client->get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return false;
    return status >= 200 && status <= 299;
}

size_t CTavixEventConnection::HttpWriteFunc(char* data, size_t size, size_t count) {
    const size_t bytes = size * count;
    NoteReceived(bytes);
    // The body of an error answer is no event: drop it, the completion reports the status. No
    // redirect is followed, so once the answer is a success it stays one until the next Setup.
    if (!m_answerOk && !(m_answerOk = AnswerIsSuccess()))
        return bytes;
    if (m_buffer.size() + bytes > kMaxBody) {
        TAVIX_EVENT_ERROR("[%s] Event data over %zu bytes, data size=%zu", "HttpWriteFunc", kMaxBody, bytes);
        return 0;
    }
    // A streamed part is parsed as it comes and the buffer emptied: while it is empty, the part
    // goes into this thread's buffer, warm from the last part of any connection, in place of the
    // connection's own, which is cold by now. Handed back once the part is parsed. A move takes
    // the thread's storage and leaves the connection's with it, as a swap would, but inline:
    // std::string's swap is a call into the standard library, cold code on every part.
    std::string& warm = StreamBuffer();
    const bool borrowed = XferType == 2 && m_buffer.empty();
    if (borrowed)
        MoveBuffer(m_buffer, warm);
    try {
        m_buffer.append(data, bytes);
    } catch (...) {
        if (borrowed)
            MoveBuffer(warm, m_buffer);
        TAVIX_EVENT_ERROR("[%s] Catch string assign issue, data size=%d", "HttpWriteFunc", static_cast<int>(bytes));
        return 0;
    }
    if (XferType == 2)
        OnData();
    if (borrowed && m_buffer.empty())
        MoveBuffer(warm, m_buffer);
    return bytes;
}

void CTavixEventConnection::ParseForHandlers(const char* where, bool logTriggered) {
    for (const HandlerPtr& handler : m_handlers) {
        try {
            if (handler->ParseEvent(m_buffer)) {
                if (logTriggered)
                    TAVIX_EVENT_DEBUG("%s : Event type[%s] index[%d] triggered", where,
                                      typeText(handler->m_type).c_str(), handler->m_index);
                handler->OnState();
            }
        } catch (...) {
            TAVIX_EVENT_DEBUG("%s ParseEvent caught exception: Event type[%s] index[%d] data[%s]", where,
                              typeText(handler->m_type).c_str(), handler->m_index,
                              detail::DataForLog(m_buffer).c_str());
        }
    }
}

void CTavixEventConnection::SendEOSToHandlers() {
    for (const HandlerPtr& handler : m_handlers)
        handler->SendEOS();
}

void CTavixEventConnection::OnData() {
    if (!ChangeState(ConnectionState_Receiving))
        return;
    m_lastDataTime = now();
    ParseForHandlers("OnData", false);
    m_buffer.clear();
}

void CTavixEventConnection::CurlCallback(CCurlClient::Result result) {
    if (XferType == 0)
        m_lastDoneTime = now();
    if (!result) {
        TAVIX_EVENT_ERROR("%s : CTavixEventConnection was cancled", "CurlCallback");
        return;
    }
    if (*result != CURLE_OK && *result != CURLE_HTTP_RETURNED_ERROR) {
        OnError(Curl_MakeErrorCode(*result));
        return;
    }
    long status = 0;
    const CURLcode info = curl_easy_getinfo(m_client->get(), CURLINFO_RESPONSE_CODE, &status);
    if (info != CURLE_OK) {
        OnError(Curl_MakeErrorCode(info));
        return;
    }
    OnComplete(Http_MakeErrorCode(static_cast<handler_impl::HttpStatus>(status)));
}

void CTavixEventConnection::OnComplete(const boost::system::error_code& code) {
    if (isFailure(code)) {
        OnError(code);
        return;
    }
    if (!ChangeState(ConnectionState_Receiving))
        return;
    m_lastDataTime = now();
    if (XferType == 2) {
        if (!ChangeState(ConnectionState_Ended))
            return;
        SendEOSToHandlers();
        return;
    }
    ParseForHandlers("OnComplete", true);
    m_buffer.clear();
    ChangeState(ConnectionState_Idle);
}

void CTavixEventConnection::OnError(const boost::system::error_code& code) {
    if (!isFailure(code))
        return;
    if (!ChangeState(ConnectionState_Ended))
        return;
    const std::string text = (boost::format("An error code %d was detected in category %s: %s") % code.value() %
                              code.category().name() % code.category().message(code.value()))
                                 .str();
    TAVIX_EVENT_DEBUG("%s: %s ", "OnError", text.c_str());
    SendEOSToHandlers();
}

void CTavixEventConnection::PingTimerTimeout() {
    if (m_state == ConnectionState_Canceled) {
        TAVIX_EVENT_DEBUG("%s", "CTavixEventConnection wrong stata...[ConnectionState_Canceled]");
        return;
    }
    const pt::ptime tick = now();
    const bool silent = TimeoutHeartbeat > 0 && m_lastDataTime + pt::milliseconds(TimeoutHeartbeat) < tick;
    for (const HandlerPtr& handler : m_handlers) {
        if (silent) {
            TAVIX_EVENT_ERROR("%s DC[%d] Heartbeat timeout, send EOS to pipeline..", "PingTimerTimeout",
                              handler->m_index);
            handler->SendEOS();
        } else {
            handler->SendPing();
        }
    }
    // A stream that keeps its connection open but sends nothing would stay silent for ever:
    // once the request itself is older than the heartbeat time-out, end it so it is set up anew.
    if (silent && XferType == 2 &&
        (m_state == ConnectionState_Requesting || m_state == ConnectionState_Receiving) &&
        m_lastStartTime + pt::milliseconds(TimeoutHeartbeat) < tick) {
        m_client->cancelAll();
        ChangeState(ConnectionState_Ended);
    }
    if (m_state == ConnectionState_Ended && XferType == 2)
        Setup();
    // The next tick keeps to the grid of the one that was due, not to the time this one ran:
    // ticks that the timer queue ran together, each a little late, would otherwise all be due
    // at once from then on, and at every round more of them, until one batch of all the
    // connections' pings held the strand for milliseconds.
    const pt::time_duration interval = pt::milliseconds(PingInterval);
    const pt::ptime& due = m_pingTimer->lastDue();
    const pt::ptime next = !due.is_special() && due + interval > tick ? due + interval : tick + interval;
    m_pingTimer->schedule(next, tick);
}

void CTavixEventConnection::PollingTimerTimeout() {
    if (m_state == ConnectionState_Canceled) {
        TAVIX_EVENT_DEBUG("%s", "CTavixEventConnection wrong stata...[ConnectionState_Canceled]");
        return;
    }
    if (XferType != 0)
        return;
    const pt::ptime tick = now();
    if (m_lastStartTime < m_lastDoneTime) {
        if (m_lastStartTime + pt::milliseconds(PollingInterval) < tick)
            Setup();
    } else if (m_lastStartTime + pt::milliseconds(TimeoutConnect) < tick) {
        m_client->cancelAll();
        // An abandoned poll is a failed one: the handlers hear of it before the next try.
        OnError(Curl_MakeErrorCode(CURLE_OPERATION_TIMEDOUT));
        Setup();
    }
    m_pollingTimer->schedule(tick + pt::milliseconds(PollingInterval));
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
