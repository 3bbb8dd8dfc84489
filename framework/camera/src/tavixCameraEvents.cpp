// Event, multi-event and analytics streams of the camera and their registrations with the
// event service.
#include "camera/tavixCamera.h"

#include "cameraLog.h"
#include "leadingNumber.h"

#include <events/eventStreamControllers.h>
#include <events/eventUrl.h>
#include <events/tavixEventService.h>
#include <profiles/matchAlgorithm.h>

#include <boost/lexical_cast.hpp>
#include <gst/app/gstappsrc.h>

#include <stdexcept>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::ORIGIN_HANDLER;
using device_handler::RTN_BAD_PARAMETER;
using device_handler::RTN_FAILURE;
using device_handler::RTN_INTERNAL_ERROR;
using device_handler::RTN_NOT_SUPPORTED;
using device_handler::RTN_OUT_OF_RANGE;
using device_handler::RTN_SUCCESS;
using device_handler::v1_0::CNoLongerValidMessage;
using tavix_capability::CStream;
using tavix_event_stream_controller::v1_0::CEventStreamController;
using tavix_event_stream_controller::v1_0::CMultiEventStreamController;
using tavix_event_stream_controller::v1_0::CVideoAnalyticsStreamController;
using tavix_utility::v1_0::CTavixEventService;

// Ends the analytics stream when its pipeline sees an end of stream. The source is held weakly.
void CallbackAnalyticsPipeline(GstBus*, GstMessage*, gpointer source) {
    // The user data is the heap-allocated weak pointer made in CreateVideoAnalyticsStream. Locking
    // it holds the source for the length of this call, or gives null when the source is already
    // gone.
    gst::ref_gptr<GstElement> element = static_cast<gst::weak_gptr<GstElement>*>(source)->lock();
    if (element && GST_IS_APP_SRC(element.get()))
        gst_app_src_end_of_stream(GST_APP_SRC(element.get()));
    TAVIX_CAMERA_LOG("%s", "Analytics stream pipeline eos...");
}

namespace {

// The same text goes to the log and into the returned error.
const char kNoService[] = "Can't get Event Service instance.";
const char kUnsupportedMultiEvent[] = "Unsupported Multi Event Type";
const char kUnsupportedAnalytics[] = "Unsupported Analytics Stream";

// GLib calls this when the signal handler is disconnected or its bus goes away, so the weak
// pointer lives exactly as long as the handler that uses it.
void freeWeakSource(gpointer source, GClosure*) { delete static_cast<gst::weak_gptr<GstElement>*>(source); }

// The kind a whole name reads as; none when it names no kind.
boost::optional<TavixEventType> readType(const std::string& name) {
    // The cast takes the whole string, so a kind's name with extra text after it reads as none.
    try {
        return boost::lexical_cast<TavixEventType>(name);
    } catch (const boost::bad_lexical_cast&) {
        return boost::none;
    }
}

// An appsrc named "appsrc" in a new pipeline, with the pipeline's bus and the source's pad.
struct SEventPipeline {
    // The members are smart references, so a builder that fails half-way can simply return and
    // what it had made is released.
    gst::ref_gptr<GstElement> pipeline;
    gst::ref_gptr<GstElement> source;
    gst::ref_gptr<GstBus> bus;
    gst::ref_gptr<GstPad> pad;
};

} // namespace

// Takes the input's present level as its active state: text that reads as true gives DC_CLOSED,
// otherwise DC_OPEN. The state itself starts as unknown. AddEventDc calls this first, so a device
// that cannot report the input gets no registration.
CError CTavixCamera::GetEventStreamProperties(int input, STavixEventDcProperties& properties) {
    CString text;
    CError result = GetDryContactInputState(input, text);
    if (result.getCode() != RTN_SUCCESS)
        return result;
    try {
        properties.state = tavix_utility::v1_0::DC_UNKNOWN;
        properties.activeState = device_handler::ConvertPropValue<bool>(text) ? tavix_utility::v1_0::DC_CLOSED
                                                                              : tavix_utility::v1_0::DC_OPEN;
    } catch (const std::exception&) {
        // Text that does not convert to a boolean ends here instead of throwing into the caller.
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Invalid dry contact input state");
    }
    return result;
}

// Tells the current stream of an input, if it still exists, that it is no longer valid. The map
// entry of a live source stays, so a second call before replacement posts again.
void CTavixCamera::InvalidateEventStream(int input) {
    // Taken before the lock, so waiting for the mutex does not move the reported time.
    const uint64_t time = CTavixEventService::GetSystemTime_Gst();
    gst::ref_gptr<GstElement> source;
    {
        std::lock_guard<std::mutex> lock(m_eventSourcesMutex);
        std::map<int, gst::weak_gptr<GstElement>>::iterator it = m_eventSources.find(input);
        if (it == m_eventSources.end())
            return;
        // The map holds weak references only. Locking one here keeps the element alive until the
        // message is posted, after the mutex is released.
        source = it->second.lock();
        if (!source) {
            // The stream ended on its own: nobody is left to tell, so only the stale entry goes.
            m_eventSources.erase(it);
            return;
        }
    }
    // Posted without the lock: the host's bus handler may call straight back in.
    CHeldInvalidations::Post(source, time);
}

namespace {

// Steps shared by the dry-contact and multi-event streams: each missing piece is logged at
// level 3 and answered with its text.
CError buildEventPipeline(IDeviceContext& context, const char* pipelineName, const char* noPipeline,
                          SEventPipeline& built) {
    // Stays null as long as each step works. The chain stops at the first missing piece, because
    // every later step needs the earlier ones: the source needs a bin to join, and the bus comes
    // from the pipeline.
    const char* failure = nullptr;
    built.pipeline = gst::ref_gptr<GstElement>::take(gst_pipeline_new(pipelineName));
    if (!built.pipeline) {
        failure = noPipeline;
    } else if (!(built.source = gst::ref_gptr<GstElement>::take(gst_element_factory_make("appsrc", "appsrc")))) {
        failure = "can't create appsrc";
    } else if (!gst_bin_add(GST_BIN(built.pipeline.get()), built.source.get())) {
        failure = "can't create appsrc";
    } else if (!(built.pad = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(built.source.get(), "src")))) {
        failure = "Multi Event source ghostpad could not be created.";
    } else if (!(built.bus = gst::ref_gptr<GstBus>::take(gst_pipeline_get_bus(GST_PIPELINE(built.pipeline.get()))))) {
        failure = "Multi Event pipeline bus could not be gotten.";
    }
    if (!failure)
        return CError::Success();
    context.log(3, "%s", failure);
    return CError(RTN_FAILURE, ORIGIN_HANDLER, failure);
}

} // namespace

CError CTavixCamera::CreateEventStream(IStreamController*& controller, int input) {
    // The old stream is told before anything is checked, so it is invalidated even when creating
    // the new one fails below.
    InvalidateEventStream(input);
    CString count;
    CError result = GetDryContactInputCount(count);
    if (result.getCode() != RTN_SUCCESS)
        return result;
    const CError outOfRange(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "event input out of range");
    // Checked apart from the count, since a negative input would pass the upper limit.
    if (input < 0)
        return outOfRange;
    try {
        // Inputs count from 0: with a count of 2, inputs 0 and 1 are accepted and 2 is refused.
        if (input >= device_handler::ConvertPropValue<int>(count))
            return outOfRange;
    } catch (const std::exception&) {
        return outOfRange; // no count, so no input lies within it
    }
    SEventPipeline built;
    result = buildEventPipeline(*m_deviceContext, "event-pipeline", "Event pipeline could not be created.", built);
    if (result)
        return result;
    // A weak reference is handed to the event service and the map, so neither keeps a closed
    // stream's source alive.
    const gst::weak_gptr<GstElement> source(built.source);
    // Registered before the controller exists. A failure leaves the caller's controller pointer
    // untouched and releases the pipeline on return.
    result = AddEventDc(source, input);
    if (result)
        return result;
    // shared_from_this() requires the camera to be owned by a shared_ptr already, so streams
    // cannot be created from a constructor.
    controller = new CEventStreamController(GST_PIPELINE(built.pipeline.get()), built.bus.get(), built.pad.get(),
                                            shared_from_this(), input);
    {
        std::lock_guard<std::mutex> lock(m_eventSourcesMutex);
        // Replaces the entry of the previous stream. From here on RemoveEventDc(input, source)
        // treats a request naming the older source as outdated.
        m_eventSources[input] = source;
    }
    TAVIX_CAMERA_LOG("%s", "Leave CTavixCamera->createEventStreamPipeline");
    return CError::Success();
}

// Builds the pipeline only; no event kind is registered here. The controller receives the weak
// source, and AddMultiEventType is the call that ties kinds to such a source.
CError CTavixCamera::CreateMultiEventStream(IEventStreamController*& controller) {
    SEventPipeline built;
    CError result =
        buildEventPipeline(*m_deviceContext, "multievent-player", "Multi Event Pipeline could not be created.", built);
    if (result)
        return result;
    controller = new CMultiEventStreamController(GST_PIPELINE(built.pipeline.get()), built.bus.get(), built.pad.get(),
                                                 shared_from_this(), gst::weak_gptr<GstElement>(built.source));
    TAVIX_CAMERA_LOG("%s", "Leave CTavixCamera->CreateMultiEventStream");
    return CError::Success();
}

CError CTavixCamera::CreateVideoAnalyticsStream(IStreamController*& controller, const CString& type) {
    TAVIX_CAMERA_LOG("%s: Enter!!!", "CreateVideoAnalyticsStream");
    // Goes into the caps as "objecttype" so that elements downstream can tell motion data from
    // face data. An unknown type is refused before anything is created.
    const char* objectType;
    if (type.str() == MOTION_METASTREAM)
        objectType = "motion";
    else if (type.str() == FACE_METASTREAM)
        objectType = "faces";
    else
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER,
                      "Analytics Stream only supports MOTION_METASTREAM/FACE_METASTREAM");

    // The base class's answer is the default a model's override starts from.
    STavixAnalyticsProperties properties;
    // The qualified name bypasses virtual dispatch, so the defaults are filled in before the
    // second call, which may reach an override that changes only some of them.
    CTavixCamera::GetAnalyticsStreamProperties(type.str(), properties);
    CError result = GetAnalyticsStreamProperties(type.str(), properties);
    if (result)
        return result;

    SEventPipeline built;
    // The handler id is needed outside the try block: for undoing the connection on failure and
    // for handing it to the controller on success.
    gulong watch = 0;
    try {
        // With the default properties this describes 40x30 GRAY8 at 0/1, which GStreamer reads as
        // a variable frame rate. The closing nullptr ends the variable argument list and must stay
        // last.
        gst::ref_gptr<GstCaps> caps = gst::ref_gptr<GstCaps>::take(gst_caps_new_simple(
            "video/x-raw", "width", G_TYPE_INT, properties.width, "height", G_TYPE_INT, properties.height, "framerate",
            GST_TYPE_FRACTION, properties.frameRateNumerator, properties.frameRateDenominator, "format", G_TYPE_STRING,
            properties.format.c_str(), "objecttype", G_TYPE_STRING, objectType, nullptr));
        built.source = gst::ref_gptr<GstElement>::take(gst_element_factory_make("appsrc", "appsrc"));
        if (!built.source)
            throw std::runtime_error("can't create appsrc.");
        // 1.x buffers carry no caps: the source holds them, and its time stamps are running times.
        g_object_set(built.source.get(), "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, nullptr);
        built.pipeline = gst::ref_gptr<GstElement>::take(gst_pipeline_new("meta-pipeline"));
        if (!built.pipeline)
            throw std::runtime_error("Pipeline could not be created.");
        // The pipeline needs the source as its child before it can run it; the weak reference made
        // below relies on the same element.
        if (!gst_bin_add(GST_BIN(built.pipeline.get()), built.source.get()))
            throw std::runtime_error("gst_bin_add pipeline fails");
        built.bus = gst::ref_gptr<GstBus>::take(gst_pipeline_get_bus(GST_PIPELINE(built.pipeline.get())));
        if (!built.bus)
            throw std::runtime_error(" pipeline bus could not be created.");
        built.pad = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(built.source.get(), "src"));
        if (!built.pad)
            throw std::runtime_error("source pad element can't be got.");
        // Without this watch the bus emits no "message" signals. Each add must be matched by one
        // gst_bus_remove_signal_watch, which the failure path below does.
        gst_bus_add_signal_watch(built.bus.get());
        // The "::eos" detail limits the handler to end-of-stream messages. The new weak pointer
        // passes to the closure, and freeWeakSource deletes it.
        watch = g_signal_connect_data(built.bus.get(), "message::eos", G_CALLBACK(CallbackAnalyticsPipeline),
                                      new gst::weak_gptr<GstElement>(built.source), freeWeakSource, GConnectFlags(0));
    } catch (const std::exception& e) {
        // The throw statements above all come before the signal watch is added, so they leave no
        // watch to undo here; the references in built release the rest.
        m_deviceContext->log(3, "%s", e.what());
        return CError(RTN_FAILURE, ORIGIN_HANDLER, e.what());
    }
    const gst::weak_gptr<GstElement> source(built.source);
    result = AddVideoAnalyticsStream(source, 0, type.str());
    // Undoes both halves of the bus setup. Disconnecting also frees the weak pointer, and removing
    // the watch balances the add; skipping either would leave it behind with the bus.
    if (result) {
        g_signal_handler_disconnect(built.bus.get(), watch);
        gst_bus_remove_signal_watch(built.bus.get());
        return result;
    }
    if (const boost::optional<TavixEventType> kind = readType(type.str())) {
        // m_analyticsSources shares the mutex of the event options, not the one of the dry-contact
        // sources.
        std::lock_guard<std::mutex> lock(m_eventUrlsMutex);
        // Recorded once registration has succeeded. RemoveVideoAnalyticsStream compares against it
        // to tell whether a caller's stream is still the current one.
        m_analyticsSources[SEventStreamId(0, *kind, 0)] = source;
    }
    // The controller takes over the signal handler's id along with the pipeline, because the watch
    // stays connected on success.
    controller = new CVideoAnalyticsStreamController(GST_PIPELINE(built.pipeline.get()), built.bus.get(),
                                                     built.pad.get(), shared_from_this(), source, type.str(), watch);
    TAVIX_CAMERA_LOG("%s: Success!!!", "CreateVideoAnalyticsStream");
    return CError::Success();
}

// No event text is recognised at this level: this parser and those after it answer false and leave
// their output arguments untouched.
bool CTavixCamera::ParseEventDc(CTavixEventHandlerDc*, const std::string&, DCState&) { return false; }

bool CTavixCamera::ParseEventBlur(CTavixEventHandlerBlur*, const std::string&, BlurDetectState&) { return false; }

bool CTavixCamera::ParseEventFace(CTavixEventHandlerFace*, const std::string&, FaceDetectState&,
                                  boost::optional<Box>&) {
    return false;
}

bool CTavixCamera::ParseEventMotion(CTavixEventHandlerMotion*, const std::string&, MotionDetectState&,
                                    boost::optional<Box>&) {
    return false;
}

bool CTavixCamera::ParseMetaMotion(CTavixMetaHandlerMotion*, const std::string&, gst::ref_gptr<GstCaps>&,
                                   boost::shared_ptr<CMatrix<unsigned char>>&) {
    return false;
}

bool CTavixCamera::ParseMetaFace(CTavixMetaHandlerFace*, const std::string&, gst::ref_gptr<GstCaps>&,
                                 boost::shared_ptr<CMatrix<unsigned char>>&) {
    return false;
}

// Builds the connection settings from the profile's event stream. A parameter that is absent keeps
// the value the option already had, so callers pass a freshly made one. The credentials are set
// first and are present even when an error is returned.
CError CTavixCamera::GetEventConnectionOptions(int, TavixEventType, STavixEventConnectionOption& option) {
    option.Auth = GetHandlerAuth();
    const CError noStream(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Could not read Event Stream Profile from xml!");
    const boost::shared_ptr<CSimpleCapability> capability = Capability();
    if (!capability)
        return noStream;
    const CStream stream = capability->GetStream(CStream::EventStream, "", tavix_capability::MatchAlgorithmBestScope);
    if (!stream)
        return noStream;
    try {
        // The credentials go to curl apart from the URL: the URL carries none.
        option.Url = stream.GetStreamUrl().ToString(m_deviceAddress, "", "");
    } catch (const std::out_of_range&) {
        // A stream without a usable URL is reported just like a profile without an event stream.
        return noStream;
    }
    const std::map<std::string, std::string> params = stream.GetExtParams();
    // Keeps "not given" apart from "given but empty", which a plain map lookup would blur.
    const auto text = [&params](const char* name) -> boost::optional<std::string> {
        std::map<std::string, std::string>::const_iterator it = params.find(name);
        if (it == params.end())
            return boost::none;
        return it->second;
    };
    // An absent parameter is an empty optional and never equals the string. Only the exact text
    // "poll" changes the transfer type; "Poll" or any other text leaves it alone.
    if (text("XferType") == std::string("poll"))
        option.XferType = 0;
    if (text("SecureInUrl") == std::string("true"))
        option.SecureInUrl = true;
    if (text("RestartAfterChange") == std::string("true"))
        option.RestartAfterChange = true;
    // An empty text counts as not given, so it cannot turn an interval or a timeout into a number
    // by accident.
    const auto number = [&text](const char* name) -> boost::optional<int> {
        const boost::optional<std::string> value = text(name);
        if (!value || value->empty())
            return boost::none;
        return LeadingNumber(*value);
    };
    // The test asks whether a number is present, not whether it is non-zero: an optional holding 0
    // still gets applied. The same holds for the timeouts below.
    if (const boost::optional<int> ping = number("PingInterval"))
        option.PingInterval = *ping;
    if (const boost::optional<int> value = number("PollingInterval"))
        option.PollingInterval = value;
    if (const boost::optional<int> value = number("TimeoutData"))
        option.TimeoutData = value;
    if (const boost::optional<int> value = number("TimeoutConnect"))
        option.TimeoutConnect = value;
    if (const boost::optional<int> value = number("TimeoutHeartbeat"))
        option.TimeoutHeartbeat = value;
    return CError::Success();
}

namespace {

// Turns both a throwing and a null GetService() into a null result with one log entry; callers
// then answer with noService().
boost::shared_ptr<CTavixEventService> eventService(IDeviceContext& context) {
    boost::shared_ptr<CTavixEventService> service;
    try {
        service = CTavixEventService::GetService();
    } catch (...) {
    }
    if (!service)
        context.log(3, "%s", kNoService);
    return service;
}

CError noService() { return CError(RTN_FAILURE, ORIGIN_HANDLER, kNoService); }

} // namespace

// Returns a copy, so the lock is not held while the service works with it. An id that was never
// stored yields a default-constructed option, which is also added to the map.
STavixEventConnectionOption CTavixCamera::EventOption(const SEventStreamId& id) {
    std::lock_guard<std::mutex> lock(m_eventUrlsMutex);
    return m_eventUrls[id];
}

void CTavixCamera::SetEventOption(const SEventStreamId& id, const STavixEventConnectionOption& option) {
    std::lock_guard<std::mutex> lock(m_eventUrlsMutex);
    m_eventUrls[id] = option;
}

// Everything that can fail comes before the registration: reading the input state, building the
// options and getting the service. An error therefore means that nothing was registered.
CError CTavixCamera::AddEventDc(const gst::weak_gptr<GstElement>& source, int input) {
    STavixEventDcProperties properties;
    CError result = GetEventStreamProperties(input, properties);
    if (result)
        return result;
    STavixEventConnectionOption option;
    result = GetEventConnectionOptions(input, tavix_utility::v1_0::Dry_Contact, option);
    if (result)
        return result;
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    service->AddEventDc(shared_from_this(), source, option, properties, input);
    // Kept because removal hands the service the option the event was added with. Adding the same
    // input again overwrites it.
    SetEventOption(SEventStreamId(0, tavix_utility::v1_0::Dry_Contact, input), option);
    return CError::Success();
}

// Removes the registration of the input whichever stream owns it. Use the overload with a source
// when a newer stream may have taken over.
CError CTavixCamera::RemoveEventDc(int input) {
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    service->DelEventDc(EventOption(SEventStreamId(0, tavix_utility::v1_0::Dry_Contact, input)), input, nullptr);
    return CError::Success();
}

// Guards against a late close. If stream A on input 0 was replaced by B, a removal naming A's
// source finds B in the map and returns success, so B goes on receiving events.
CError CTavixCamera::RemoveEventDc(int input, GstElement* source) {
    {
        std::lock_guard<std::mutex> lock(m_eventSourcesMutex);
        std::map<int, gst::weak_gptr<GstElement>>::iterator it = m_eventSources.find(input);
        if (it != m_eventSources.end()) {
            const gst::ref_gptr<GstElement> current = it->second.lock();
            // An expired source does not block the removal: its stream is gone and the
            // registration has no other owner.
            if (current && current.get() != source)
                return CError::Success(); // a newer stream of the input owns the registration
        }
    }
    // Called after the block so that m_eventSourcesMutex is not held while the event service runs.
    return RemoveEventDc(input);
}

namespace {

// The video event count of a camera and kind, as a number.
CError videoEventCount(CTavixCamera& camera, int number, const std::string& name, int& n) {
    CString count;
    CError result = camera.GetVideoEventCount(number, CString(name), count);
    if (result)
        return result;
    // A count that is not a number becomes an error rather than 0, so callers can tell it from a
    // camera without events.
    try {
        n = device_handler::ConvertPropValue<int>(count);
    } catch (const std::exception&) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Invalid video event count");
    }
    return CError::Success();
}

} // namespace

// With an index it registers that one event, without one every event of the kind the camera
// reports. All indexes share one set of connection options, fetched once.
CError CTavixCamera::AddMultiEventType(const gst::weak_gptr<GstElement>& source, int camera, const std::string& type,
                                       boost::optional<int> index) {
    const boost::optional<TavixEventType> kind = readType(type);
    if (!kind) {
        syslog(LOG_ERR, "TAVIX::\"[%s] Unsupported Multi Event Type[%s]\"", "AddMultiEventType", type.c_str());
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, kUnsupportedMultiEvent);
    }
    STavixEventConnectionOption option;
    CError result = GetEventConnectionOptions(camera, *kind, option);
    if (result)
        return result;
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    // A given index is used as it is; the device is not asked for its count.
    if (index) {
        service->AddEventOrMetadata(shared_from_this(), source, option, camera, *kind, *index);
        SetEventOption(SEventStreamId(camera, *kind, *index), option);
        return CError::Success();
    }
    int n = 0;
    result = videoEventCount(*this, camera, type, n);
    if (result)
        return result;
    // A count of 3 registers indexes 0, 1 and 2. A count of 0 registers nothing and still
    // succeeds.
    for (int i = 0; i < n; ++i) {
        service->AddEventOrMetadata(shared_from_this(), source, option, camera, *kind, i);
        // Stored per index, so that each event can later be removed on its own.
        SetEventOption(SEventStreamId(camera, *kind, i), option);
    }
    return CError::Success();
}

// Mirror of AddMultiEventType: the same kind, camera and index rebuild the id under which the
// connection options were stored.
CError CTavixCamera::RemoveMultiEventType(int camera, const std::string& type, boost::optional<int> index) {
    TAVIX_CAMERA_LOG("%s: %d", "RemoveMultiEventType", 3439);
    const boost::optional<TavixEventType> kind = readType(type);
    if (!kind) {
        syslog(LOG_ERR, "TAVIX::\"[%s] Unsupported Multi Event Type[%s]\"", "RemoveMultiEventType", type.c_str());
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, kUnsupportedMultiEvent);
    }
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    if (index) {
        service->DelEventOrMetadata(EventOption(SEventStreamId(camera, *kind, *index)), camera, *kind, *index, nullptr);
        return CError::Success();
    }
    // The count is asked for again instead of being remembered from the add, so removal without an
    // index covers the indexes the camera reports now. If the query fails, nothing is removed.
    int n = 0;
    CError result = videoEventCount(*this, camera, type, n);
    if (result)
        return result;
    for (int i = 0; i < n; ++i)
        service->DelEventOrMetadata(EventOption(SEventStreamId(camera, *kind, i)), camera, *kind, i, nullptr);
    return CError::Success();
}

// Analytics use index 0 throughout, so a camera has one registration per type and a second add
// replaces the stored options of the first.
CError CTavixCamera::AddVideoAnalyticsStream(const gst::weak_gptr<GstElement>& source, int camera,
                                             const std::string& type) {
    TAVIX_CAMERA_LOG("%s: %d", "AddVideoAnalyticsStream", 3483);
    const boost::optional<TavixEventType> kind = readType(type);
    if (!kind) {
        syslog(LOG_ERR, "TAVIX::\"[%s] Unsupported Analytics Stream[%s]\"", "AddVideoAnalyticsStream", type.c_str());
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, kUnsupportedAnalytics);
    }
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    STavixEventConnectionOption option;
    CError result = GetEventConnectionOptions(camera, *kind, option);
    if (result)
        return result;
    // Reached only with a readable kind, a service and complete options, so
    // CreateVideoAnalyticsStream can treat an error as "not registered".
    service->AddEventOrMetadata(shared_from_this(), source, option, camera, *kind, 0);
    SetEventOption(SEventStreamId(camera, *kind, 0), option);
    return CError::Success();
}

// Removes by camera and type alone, without asking which stream made the registration.
CError CTavixCamera::RemoveVideoAnalyticsStream(int camera, const std::string& type) {
    TAVIX_CAMERA_LOG("%s: %d", "RemoveVideoAnalyticsStream", 3517);
    const boost::optional<TavixEventType> kind = readType(type);
    if (!kind) {
        syslog(LOG_ERR, "TAVIX::\"[%s] Unsupported Analytics Stream[%s]\"", "RemoveVideoAnalyticsStream",
               type.c_str());
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, kUnsupportedAnalytics);
    }
    boost::shared_ptr<CTavixEventService> service = eventService(*m_deviceContext);
    if (!service)
        return noService();
    service->DelEventOrMetadata(EventOption(SEventStreamId(camera, *kind, 0)), camera, *kind, 0, nullptr);
    return CError::Success();
}

// Same protection as for dry contacts: a removal naming a source that has since been replaced
// leaves the newer stream's registration in place and returns success.
CError CTavixCamera::RemoveVideoAnalyticsStream(int camera, const std::string& type, GstElement* source) {
    // An unreadable type skips the ownership check; the call at the end then rejects it as a bad
    // parameter.
    if (const boost::optional<TavixEventType> kind = readType(type)) {
        std::lock_guard<std::mutex> lock(m_eventUrlsMutex);
        std::map<SEventStreamId, gst::weak_gptr<GstElement>>::iterator it =
            m_analyticsSources.find(SEventStreamId(camera, *kind, 0));
        if (it != m_analyticsSources.end()) {
            const gst::ref_gptr<GstElement> current = it->second.lock();
            if (current && current.get() != source)
                return CError::Success(); // a newer stream of the type owns the registration
        }
    }
    // Outside the locked block, since the call locks m_eventUrlsMutex again through EventOption()
    // and would deadlock if it were still held.
    return RemoveVideoAnalyticsStream(camera, type);
}

// Default frame layout: 40 x 30 pixels at one byte each for GRAY8, or 1200 bytes a frame. The rate
// 0/1 marks frames that arrive irregularly.
CError CTavixCamera::GetAnalyticsStreamProperties(const std::string&, STavixAnalyticsProperties& properties) {
    properties.width = 40;
    properties.height = 30;
    // The zero belongs in the numerator; a fraction with a zero denominator is invalid.
    properties.frameRateNumerator = 0;
    properties.frameRateDenominator = 1;
    properties.format = "GRAY8";
    return CError::Success();
}

// Confirms a supported type by echoing its name. On any other name the output stays untouched and
// the caller gets RTN_NOT_SUPPORTED.
CError CTavixCamera::GetVideoAnalyticsStreamType(int, const CString& name, CString& value) {
    if (name.str() == MOTION_METASTREAM || name.str() == FACE_METASTREAM) {
        value = name;
        return CError::Success();
    }
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported Analytics Stream Type");
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
