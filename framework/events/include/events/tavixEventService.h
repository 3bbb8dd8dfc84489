// The process-wide owner of every device event connection: an asio service with two workers,
// one curl engine on it, and the connections keyed by the request and account they serve. Cameras register and remove their
// event streams here; the public operations only build the handler and post the work to the
// curl engine's strand, where the table, the connections, the parses and the pushes into
// GStreamer run one at a time.
//
// TLS devices are verified against the trust store: SetTrustStore(path of a PEM CA bundle) for
// the event connections made afterwards; while it is empty the HTTP layer's CA bundle
// (CHttpExecutor::SetCaBundle) applies, and when that is empty too, libcurl's default store.
//
// One device must not take the strand from the others: each connection receives at most
// SetReceiveLimit(bytes per second) (curl holds a faster device back) and its answers' headers
// at most SetHeaderLimit(bytes) (more ends the transfer); both for connections made afterwards,
// 0 for no limit.
#pragma once

#include "events/tavixEventConnection.h"
#include "events/tavixEventHandler.h"
#include "events/tavixEventTimer.h"
#include "events/tavixEventTypes.h"

#include <halden/hdnAsio.h>
#include <halden/hdnCurl.h>
#include <ovgst/gptr.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
class CTavixCamera;
}
} // namespace tavix_camera_base

namespace tavix_utility {
namespace v1_0 {

using tavix_camera_base::v1_0::CTavixCamera;

class CTavixEventService;

// Which registrations share one connection: those that would make the same request (scheme,
// host, port, path and query, as the connection builds it) with the same account. Holds the
// password: never logged.
struct SEventConnectionKey {
    std::string request;
    std::string user;
    std::string password;

    bool operator<(const SEventConnectionKey& other) const;
    static SEventConnectionKey Of(const STavixEventConnectionOption& option);
};

// Replaceable factories, so that a vendor library can put derived classes in place.
struct CTavixEventObjFactory {
    typedef boost::function<boost::shared_ptr<CTavixEventService>()> ServiceFactory;
    typedef boost::function<boost::shared_ptr<CTavixEventConnection>(const boost::shared_ptr<CTavixEventService>&,
                                                                     const STavixEventConnectionOption&)>
        ConnectionFactory;

    static ServiceFactory createS;
    static ConnectionFactory createC;
};

class CTavixEventService : public boost::enable_shared_from_this<CTavixEventService> {
public:
    typedef boost::shared_ptr<CTavixEventHandler> HandlerPtr;
    typedef gst::weak_gptr<GstElement> SourceRef;

    explicit CTavixEventService(unsigned long threads);
    virtual ~CTavixEventService();

    virtual void AddEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler);
    virtual void DelEventHandler(const std::string& url, const HandlerPtr& key);
    virtual void DelEventHandler(const std::string& url, int camera, TavixEventType type, int index);
    virtual void AddEventDc(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                            const STavixEventConnectionOption& option, const STavixEventDcProperties& properties,
                            int input);
    virtual void DelEventDc(const std::string& url, int input);
    virtual void AddEventOrMetadata(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                                    const STavixEventConnectionOption& option, int cameraNumber, TavixEventType type,
                                    int index);
    virtual void DelEventOrMetadata(const std::string& url, int cameraNumber, TavixEventType type, int index);

    // The removals by URL alone reach every connection of that URL text, whatever its port
    // or account. These reach only the connection of the registration's option, and with a
    // source (identity, never dereferenced) only the registration of that application source:
    // a stream replaced meanwhile keeps its own registration. No source: any.
    void DelEventDc(const STavixEventConnectionOption& option, int input, const void* source);
    void DelEventOrMetadata(const STavixEventConnectionOption& option, int cameraNumber, TavixEventType type,
                            int index, const void* source);

    virtual void _addEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler);
    virtual void _delEventHandler(const std::string& url, const HandlerPtr& key);
    virtual boost::shared_ptr<CTavixEventConnection> _addConnection(const STavixEventConnectionOption& option);
    virtual void _delConnection(const std::string& url);
    void _delEventHandler(const SEventConnectionKey& connection, const HandlerPtr& key);
    void _delConnection(const SEventConnectionKey& connection);

    static boost::shared_ptr<CTavixEventService> GetService();
    static boost::shared_ptr<CTavixEventService> Create();
    // Wall-clock time in nanoseconds: the time of every event and metadata buffer.
    static uint64_t GetSystemTime_Gst();
    // Both take the event or buffer over and never wait on the pipeline: the item goes into the
    // application source's own queue, whose streaming thread pushes it, in the order of the
    // calls. While the pipeline does not take them (paused, blocked, a stuck sink), at most
    // kMaxQueuedPerSource wait per source; beyond that the oldest is dropped (noted once).
    static void AppsrcSendEvent(const SourceRef& source, GstEvent* event);
    static void AppsrcSendBuffer(const SourceRef& source, GstBuffer* buffer, GstCaps* caps);
    static const size_t kMaxQueuedPerSource = 64;
    // Whether every push asked for before the call has, within the time, gone through its
    // source's pad or into its source's queue.
    static bool WaitForPushes(std::chrono::milliseconds within);
    static void OnFatalError(const char* text);

    const boost::shared_ptr<handler_impl::CAsioService>& getAsioService() const { return m_asio; }
    handler_impl::CAsioCurl& getCurl() const { return *m_curl; }

    // The one queue every event timer of this service waits in (made on first use).
    boost::shared_ptr<CTavixEventTimerQueue> getTimerQueue();

    void SetTrustStore(const std::string& caBundle);
    std::string GetTrustStore() const;

    // Far above any real event or metadata feed (those send a few kilobytes a second).
    static const long long kDefaultReceiveLimit = 1024 * 1024;
    static const size_t kDefaultHeaderLimit = 64 * 1024;
    void SetReceiveLimit(long long bytesPerSecond) { m_receiveLimit = bytesPerSecond > 0 ? bytesPerSecond : 0; }
    long long GetReceiveLimit() const { return m_receiveLimit; }
    void SetHeaderLimit(size_t bytes) { m_headerLimit = bytes; }
    size_t GetHeaderLimit() const { return m_headerLimit; }

    // The connection a registration with this option uses and how many there are; strand only
    // (tests and benchmarks post).
    boost::shared_ptr<CTavixEventConnection> findConnection(const STavixEventConnectionOption& option) const;
    size_t connectionCount() const { return m_connections.size(); }

private:
    CTavixEventService(const CTavixEventService&) = delete;
    CTavixEventService& operator=(const CTavixEventService&) = delete;

    void bindSource(CTavixEventHandler& handler, const SourceRef& source) const;

    typedef std::map<SEventConnectionKey, boost::shared_ptr<CTavixEventConnection>> Connections;
    Connections m_connections;
    boost::shared_ptr<handler_impl::CAsioService> m_asio;
    boost::shared_ptr<handler_impl::CAsioCurl> m_curl;
    mutable std::mutex m_trustStoreMutex;
    std::string m_trustStore;
    std::atomic<long long> m_receiveLimit{kDefaultReceiveLimit};
    std::atomic<size_t> m_headerLimit{kDefaultHeaderLimit};
    std::mutex m_timerQueueMutex;
    boost::shared_ptr<CTavixEventTimerQueue> m_timerQueue;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
