#include "events/tavixEventService.h"

#include "events/eventUrl.h"
#include "eventLog.h"

#include <camera/tavixCamera.h>
#include <profiles/httpExecutor.h>

#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesrc.h>

#include <ctime>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

CTavixEventObjFactory::ServiceFactory CTavixEventObjFactory::createS = &CTavixEventService::Create;
CTavixEventObjFactory::ConnectionFactory CTavixEventObjFactory::createC = &CTavixEventConnection::Create;

namespace {

// Set on an application source after an end of stream went out of it.
GQuark eosQuark() {
    static const GQuark quark = g_quark_from_static_string("tavix-event-after-eos");
    return quark;
}

// The source pad of an application source: the base source's own, read without the pad lookup
// by name that every push would otherwise make.
gst::ref_gptr<GstPad> sourcePad(GstElement* element) {
    return gst::ref_gptr<GstPad>::ref(GST_BASE_SRC_PAD(element));
}

// 1.x pads refuse serialized events after an end of stream until a new stream starts: open a
// new one (stream start, then a time segment) before the next event. Only dry-contact streams
// are sent ends of stream, and they carry events only, never buffers.
void reopenAfterEos(GstElement* element) {
    if (!g_object_get_qdata(G_OBJECT(element), eosQuark()))
        return;
    g_object_set_qdata(G_OBJECT(element), eosQuark(), nullptr);
    gst::ref_gptr<GstPad> pad = sourcePad(element);
    if (!pad)
        return;
    gchar* id = gst_pad_create_stream_id(pad.get(), element, nullptr);
    GstEvent* start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    gst_pad_push_event(pad.get(), start);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(pad.get(), gst_event_new_segment(&segment));
}

// The living application source behind the reference, or none.
gst::ref_gptr<GstElement> lockAppSrc(const CTavixEventService::SourceRef& source) {
    gst::ref_gptr<GstElement> element = source.lock();
    if (element && !GST_IS_APP_SRC(element.get()))
        element.reset();
    return element;
}

} // namespace

CTavixEventService::CTavixEventService(unsigned long threads)
    : m_asio(handler_impl::CreateAsioService(threads, &CTavixEventService::OnFatalError)),
      m_curl(new handler_impl::CAsioCurl(m_asio)) {}

CTavixEventService::~CTavixEventService() {
    m_curl->shutdown();
    m_asio->ioService->stop();
    m_connections.clear();
    m_timerQueue.reset();
    m_curl.reset();
    m_asio.reset();
}

boost::shared_ptr<CTavixEventService> CTavixEventService::Create() {
    return boost::shared_ptr<CTavixEventService>(new CTavixEventService(2));
}

boost::shared_ptr<CTavixEventService> CTavixEventService::GetService() {
    static std::mutex mutex;
    // Held until the process ends and never destroyed at exit: the detached workers may still
    // be running its work then, and its timers' queued work holds the asio service.
    static boost::shared_ptr<CTavixEventService>* const service = new boost::shared_ptr<CTavixEventService>();
    std::lock_guard<std::mutex> lock(mutex);
    if (!*service)
        *service = CTavixEventObjFactory::createS();
    return *service;
}

uint64_t CTavixEventService::GetSystemTime_Gst() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void CTavixEventService::OnFatalError(const char* text) { TAVIX_EVENT_ERROR("Fatal curl error: %s", text); }

boost::shared_ptr<CTavixEventTimerQueue> CTavixEventService::getTimerQueue() {
    std::lock_guard<std::mutex> lock(m_timerQueueMutex);
    if (!m_timerQueue)
        m_timerQueue = CTavixEventTimerQueue::Create(shared_from_this());
    return m_timerQueue;
}

void CTavixEventService::SetTrustStore(const std::string& caBundle) {
    std::lock_guard<std::mutex> lock(m_trustStoreMutex);
    m_trustStore = caBundle;
}

std::string CTavixEventService::GetTrustStore() const {
    {
        std::lock_guard<std::mutex> lock(m_trustStoreMutex);
        if (!m_trustStore.empty())
            return m_trustStore;
    }
    return tavix_http_utility::v1_0::CHttpExecutor::GetCaBundle();
}

void CTavixEventService::AppsrcSendEvent(const SourceRef& source, GstEvent* event) {
    gst::ref_gptr<GstElement> element = lockAppSrc(source);
    if (!element) {
        gst_event_unref(event);
        return;
    }
    const bool eos = GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    if (!eos)
        reopenAfterEos(element.get());
    gst::ref_gptr<GstPad> pad = sourcePad(element.get());
    if (!pad) {
        gst_event_unref(event);
        return;
    }
    gst_pad_push_event(pad.get(), event);
    if (eos)
        g_object_set_qdata(G_OBJECT(element.get()), eosQuark(), GINT_TO_POINTER(1));
}

void CTavixEventService::AppsrcSendBuffer(const SourceRef& source, GstBuffer* buffer, GstCaps* caps) {
    gst::ref_gptr<GstElement> element = lockAppSrc(source);
    if (!element) {
        gst_buffer_unref(buffer);
        return;
    }
    GstAppSrc* appsrc = GST_APP_SRC(element.get());
    if (caps) {
        GstCaps* current = gst_app_src_get_caps(appsrc);
        if (!current || !gst_caps_is_equal(current, caps))
            gst_app_src_set_caps(appsrc, caps);
        if (current)
            gst_caps_unref(current);
    }
    buffer = gst_buffer_make_writable(buffer);
    const uint64_t now = GetSystemTime_Gst();
    gst::ref_gptr<GstClock> clock = gst::ref_gptr<GstClock>::take(gst_element_get_clock(element.get()));
    if (clock) {
        // Wall-clock stamp to running time of the same moment, computed signed: a clock behind
        // the stamp must not wrap round to a time far in the future.
        const int64_t clockTime = static_cast<int64_t>(gst_clock_get_time(clock.get()));
        const int64_t baseTime = static_cast<int64_t>(gst_element_get_base_time(element.get()));
        int64_t stamp = clockTime - baseTime;
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            stamp += static_cast<int64_t>(GST_BUFFER_PTS(buffer)) - static_cast<int64_t>(now);
        GST_BUFFER_PTS(buffer) = stamp < 0 ? 0 : static_cast<GstClockTime>(stamp);
    } else {
        // No clock before the pipeline runs: no running time to give.
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    }
    gst_app_src_push_buffer(appsrc, buffer);
}

void CTavixEventService::bindSource(CTavixEventHandler& handler, const SourceRef& source) const {
    handler.m_sendEvent = [source](GstEvent* event) { AppsrcSendEvent(source, event); };
    handler.m_sendBuffer = [source](GstBuffer* buffer, GstCaps* caps) { AppsrcSendBuffer(source, buffer, caps); };
    handler.m_source = source.lock().get();
}

void CTavixEventService::AddEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler) {
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, option, handler] { self->_addEventHandler(option, handler); });
}

void CTavixEventService::DelEventHandler(const std::string& url, const HandlerPtr& key) {
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, url, key] { self->_delEventHandler(url, key); });
}

void CTavixEventService::DelEventHandler(const std::string& url, int camera, TavixEventType type, int index) {
    DelEventHandler(url, CTavixEventHandler::Create(camera, type, index));
}

void CTavixEventService::AddEventDc(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                                    const STavixEventConnectionOption& option,
                                    const STavixEventDcProperties& properties, int input) {
    boost::shared_ptr<CTavixEventHandlerDc> handler(new CTavixEventHandlerDc(0, Dry_Contact, input));
    handler->m_parse = [camera](CTavixEventHandlerDc* h, const std::string& body, DCState& state) {
        return camera->ParseEventDc(h, body, state);
    };
    bindSource(*handler, source);
    handler->m_currentState = handler->m_lastState = properties.state;
    handler->m_activeState = properties.activeState;
    AddEventHandler(option, handler);
}

void CTavixEventService::DelEventDc(const std::string& url, int input) {
    DelEventHandler(url, 0, Dry_Contact, input);
}

void CTavixEventService::DelEventDc(const std::string& url, int input, const void* source) {
    HandlerPtr key = CTavixEventHandler::Create(0, Dry_Contact, input);
    key->m_source = source;
    DelEventHandler(url, key);
}

namespace {

template <class Handler, class Parse>
boost::shared_ptr<Handler> makeHandler(int cameraNumber, TavixEventType type, int index, const Parse& parse) {
    boost::shared_ptr<Handler> handler(new Handler(cameraNumber, type, index));
    handler->m_parse = parse;
    return handler;
}

} // namespace

void CTavixEventService::AddEventOrMetadata(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                                            const STavixEventConnectionOption& option, int cameraNumber,
                                            TavixEventType type, int index) {
    TAVIX_EVENT_DEBUG("%s: url[%s], camera[%d] type[%d], index[%d]", "AddEventOrMetadata",
                      tavix_http_utility::v1_0::LoggableUrl(option.Url).c_str(), cameraNumber, static_cast<int>(type), index);
    HandlerPtr handler;
    switch (type) {
    case Blur_Event:
        handler = makeHandler<CTavixEventHandlerBlur>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerBlur* h, const std::string& body, CTavixEventHandlerBlur::State& state) {
                return camera->ParseEventBlur(h, body, state);
            });
        break;
    case Face_Event:
        handler = makeHandler<CTavixEventHandlerFace>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerFace* h, const std::string& body, CTavixEventHandlerFace::State& state,
                     boost::optional<Box>& box) { return camera->ParseEventFace(h, body, state, box); });
        break;
    case Motion_Event:
        handler = makeHandler<CTavixEventHandlerMotion>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerMotion* h, const std::string& body, CTavixEventHandlerMotion::State& state,
                     boost::optional<Box>& box) { return camera->ParseEventMotion(h, body, state, box); });
        break;
    case Motion_MetaStream:
        handler = makeHandler<CTavixMetaHandlerMotion>(
            cameraNumber, type, index,
            [camera](CTavixMetaHandlerMotion* h, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                     boost::shared_ptr<CMatrix<unsigned char>>& matrix) {
                return camera->ParseMetaMotion(h, body, caps, matrix);
            });
        break;
    case Face_MetaStream:
        handler = makeHandler<CTavixMetaHandlerFace>(
            cameraNumber, type, index,
            [camera](CTavixMetaHandlerFace* h, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                     boost::shared_ptr<CMatrix<unsigned char>>& matrix) {
                return camera->ParseMetaFace(h, body, caps, matrix);
            });
        break;
    default:
        return;
    }
    bindSource(*handler, source);
    AddEventHandler(option, handler);
}

void CTavixEventService::DelEventOrMetadata(const std::string& url, int cameraNumber, TavixEventType type, int index) {
    DelEventOrMetadata(url, cameraNumber, type, index, nullptr);
}

void CTavixEventService::DelEventOrMetadata(const std::string& url, int cameraNumber, TavixEventType type, int index,
                                            const void* source) {
    TAVIX_EVENT_DEBUG("delMultiEventType url[%s], camera[%d] type[%d], index[%d]", tavix_http_utility::v1_0::LoggableUrl(url).c_str(),
                      cameraNumber, static_cast<int>(type), index);
    HandlerPtr key = CTavixEventHandler::Create(cameraNumber, type, index);
    key->m_source = source;
    DelEventHandler(url, key);
}

void CTavixEventService::_addEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler) {
    _addConnection(option)->AddEventHandler(handler);
}

boost::shared_ptr<CTavixEventConnection> CTavixEventService::_addConnection(const STavixEventConnectionOption& option) {
    std::map<std::string, boost::shared_ptr<CTavixEventConnection>>::iterator it = m_connections.find(option.Url);
    if (it != m_connections.end())
        return it->second;
    boost::shared_ptr<CTavixEventConnection> connection = CTavixEventObjFactory::createC(shared_from_this(), option);
    m_connections[option.Url] = connection;
    connection->Activate();
    return connection;
}

void CTavixEventService::_delEventHandler(const std::string& url, const HandlerPtr& key) {
    std::map<std::string, boost::shared_ptr<CTavixEventConnection>>::iterator it = m_connections.find(url);
    if (it == m_connections.end())
        return;
    it->second->DelEventHandler(key);
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, url] { self->_delConnection(url); });
}

void CTavixEventService::_delConnection(const std::string& url) {
    std::map<std::string, boost::shared_ptr<CTavixEventConnection>>::iterator it = m_connections.find(url);
    if (it != m_connections.end() && it->second->IsEmpty())
        m_connections.erase(it);
}

boost::shared_ptr<CTavixEventConnection> CTavixEventService::findConnection(const std::string& url) const {
    std::map<std::string, boost::shared_ptr<CTavixEventConnection>>::const_iterator it = m_connections.find(url);
    return it == m_connections.end() ? boost::shared_ptr<CTavixEventConnection>() : it->second;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
