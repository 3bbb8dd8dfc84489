/*
 * Carries a host's requests to one camera object, either through a job queue served by a single
 * worker thread or directly on the caller's thread. A queued operation wraps its arguments and its
 * Async body in a job and hands it to pushJob with the callback; ThreadRun takes the jobs one
 * after another, and the body asks the camera and answers. Event streams, brief discovery and PTZ
 * controllers are handled at once on the calling thread, so the camera object can be used from
 * several threads. Nearly all operations initialize the camera before using it, and a failure
 * there becomes an error answer. The worker starts in the constructor and is stopped before the
 * members go away.
 */
#include "handler/tavixController.h"

#include "handler/objectFactory.h"

#include "decimalText.h"
#include "hostBoundary.h"

#include <cctype>
#include <cstdint>

namespace orvane {
namespace tavix_controller {
namespace v1_0 {

using tavix_camera_base::v1_0::CHeldInvalidations;
using tavix_obj_factory::v1_0::CObjectFactory;
using tavix_utility::v1_0::InternalError;
using tavix_utility::v1_0::ThrownText;

const SCheckboxRange g_checkboxRange{CVector<CString>{MakePropValue(true), MakePropValue(false)}};

namespace {

// Limit for one wait in the queue, so an idle worker looks at its running flag again about five
// times a second.
const std::chrono::milliseconds kWorkerWait(200);

boost::shared_ptr<IDeviceContext> TakeContext(IDeviceContext* context) {
    try {
        return boost::shared_ptr<IDeviceContext>(context);
    } catch (...) {
        delete context;
        throw;
    }
}

const CError kNotAccessible(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "unable to communicate with camera");
const CError kInitFailed(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed");

} // namespace

CTavixController::CTavixController(IDeviceContext* context, const char* address, const char* dataDirectory,
                                   boost::shared_ptr<CTavixModelList>& catalogue)
    : m_deviceContext(TakeContext(context)), m_deviceAddress(address), m_dataDirectory(dataDirectory ? dataDirectory : ""),
      m_catalogue(catalogue), m_running(std::make_shared<std::atomic<bool>>(true)),
      m_cache([this](const CProperty& property) { return GetProperty(property); }) {
    // The queue must exist before the thread starts, because ThreadRun copies m_queue, m_running
    // and m_deviceContext as its first steps.
    m_queue = JobQueue::Create();
    m_thread = std::make_shared<std::thread>([this] { ThreadRun(); });
    try {
        m_camera.reset(CObjectFactory::createCameraObject(m_deviceContext, m_deviceAddress.c_str(), m_catalogue,
                                                          m_dataDirectory.c_str()));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the worker has to be stopped
        // here. Destroying a std::thread that is still joinable would end the process.
        stopWorker();
        throw;
    }
}

// Jobs capture this and use the camera and the cache, so the worker has to be dealt with before
// the members are destroyed.
CTavixController::~CTavixController() { stopWorker(); }

void CTavixController::stopWorker() {
    // The flag is cleared before the queue is stopped, so a worker that comes back from take
    // because of the stop finds false at its loop test and leaves.
    m_running->store(false);
    m_queue->stop();
    // After a join or a detach the thread is no longer joinable, so a repeated call ends here.
    if (!m_thread || !m_thread->joinable())
        return;
    // Deleted from inside a callback on the worker itself: it cannot wait for itself. It ends
    // its pass on the state it shares and answers what is still queued.
    if (m_thread->get_id() == std::this_thread::get_id())
        m_thread->detach();
    else
        m_thread->join();
}

void CTavixController::ThreadRun() {
    // Local owners: nothing below touches the controller once a job has run.
    std::shared_ptr<std::atomic<bool>> running = m_running;
    std::shared_ptr<JobQueue> queue = m_queue;
    boost::shared_ptr<IDeviceContext> context = m_deviceContext;
    while (*running) {
        JobQueue::SEntryPtr entry = queue->take(std::chrono::steady_clock::now() + kWorkerWait);
        // A wait that brought no entry, an entry without an item and one that Start refuses all
        // lead back to the flag test without running anything.
        if (!entry || !entry->item || !JobQueue::Start(entry))
            continue;
        // An exception leaving a thread function would terminate the process. Each throw is
        // therefore logged, the entry's error operation is run in place of the normal answer, and
        // the loop goes on with the next job.
        try {
            entry->item->job();
        } catch (const std::exception&) {
            const std::string text = ThrownText(context->getAuthentication());
            context->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: standard exception (%s)", "ThreadRun", text.c_str());
            entry->item->callErrOperation();
        } catch (...) {
            context->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: Unknown exception", "ThreadRun");
            entry->item->callErrOperation();
        }
    }
}

void CTavixController::answerUnqueued(const CCallback& once) {
    Call(once, InternalError(m_deviceContext->getAuthentication()));
}

// Lets exceptions through, unlike cameraInitialized. In a job body they reach ThreadRun, which
// runs the entry's error operation.
bool CTavixController::InitializeCameraCapability() { return m_camera->initialize(); }

// ---- queued operations -------------------------------------------------------------------

CAsyncOp CTavixController::queryFeature(CtlFunc func, bool& supported, const CCallback& cb) {
    // The job keeps the address of the caller's variable, not a copy, and writes to it later on
    // the worker. The variable must therefore outlive the job. The same goes for the serial,
    // stream and handle arguments of the operations below.
    bool* out = &supported;
    return pushJob([this, func, out](const CCallback& answer) { QueryFeatureAsync(func, *out, answer); }, cb);
}

CAsyncOp CTavixController::getSerialNum(COptional<CIdString<CSerial>>& serial, const CCallback& cb) {
    auto* out = &serial;
    return pushJob([this, out](const CCallback& answer) { GetSerialNumAsync(*out, answer); }, cb);
}

CAsyncOp CTavixController::initializeDevice(const CCallback& cb) {
    return pushJob([this](const CCallback& answer) { InitializeDeviceAsync(answer); }, cb);
}

CAsyncOp CTavixController::initializeInput(InputClass inputClass, int input, const CCallback& cb) {
    return pushJob([this, inputClass, input](const CCallback& answer) { InitializeInputAsync(inputClass, input, answer); },
                   cb);
}

CAsyncOp CTavixController::createVideoStream(IStreamController*& stream, const CString& id, const CCallback& cb) {
    IStreamController** out = &stream;
    // The id is captured by value, because the caller's string may be gone by the time the worker
    // runs the job.
    return pushJob([this, out, id](const CCallback& answer) { CreateVideoStreamAsync(*out, id, answer); }, cb);
}

CAsyncOp CTavixController::createAudioStream(IStreamController*& stream, const CString& id, const CCallback& cb) {
    IStreamController** out = &stream;
    return pushJob([this, out, id](const CCallback& answer) { CreateAudioStreamAsync(*out, id, answer); }, cb);
}

CAsyncOp CTavixController::resetToFactoryDefaults(const CCallback& cb) {
    return pushJob([this](const CCallback& answer) { ResetToFactoryDefaultsAsync(answer); }, cb);
}

CAsyncOp CTavixController::rebootDevice(bool hard, const CCallback& cb) {
    return pushJob([this, hard](const CCallback& answer) { RebootDeviceAsync(hard, answer); }, cb);
}

CAsyncOp CTavixController::powerOffDevice(const CCallback& cb) {
    return pushJob([this](const CCallback& answer) { PowerOffDeviceAsync(answer); }, cb);
}

CAsyncOp CTavixController::getLog(CString& log, unsigned int maxSize, const CCallback& cb) {
    CString copy = log;
    return pushJob([this, copy, maxSize](const CCallback& answer) { GetLogAsync(copy, maxSize, answer); }, cb);
}

CAsyncOp CTavixController::setRelayOutputPulse(int output, int duration, bool active, int* handle,
                                               const CCallback& cb) {
    // Numbers and the flag are copied into the job, but handle is a plain pointer that the camera
    // call receives later, so what it points to must still exist then.
    return pushJob([this, output, duration, active, handle](const CCallback& answer) {
        SetRelayOutputPulseAsync(output, duration, active, handle, answer);
    }, cb);
}

CAsyncOp CTavixController::createMultiEventStream(IEventStreamController*& stream, const CCallback& cb) {
    IEventStreamController** out = &stream;
    return pushJob([this, out](const CCallback& answer) { CreateMultiEventStreamAsync(*out, answer); }, cb);
}

CAsyncOp CTavixController::createVideoAnalyticsStream(IStreamController*& stream, const CString& id,
                                                      const CCallback& cb) {
    IStreamController** out = &stream;
    return pushJob([this, out, id](const CCallback& answer) { CreateVideoAnalyticsStreamAsync(*out, id, answer); },
                   cb);
}

// ---- on the caller's thread ----------------------------------------------------------------

CAsyncOp CTavixController::createEventStream(IStreamController*& stream, int input, const CCallback& cb) {
    CError result = CError::Success();
    try {
        // Declared before the lock, so the stale stream hears it is no longer valid only once the
        // lock is released: the host's bus handler may create the stream again from inside that.
        CHeldInvalidations held;
        // Only one event stream is created at a time. Initialization happens under the same lock,
        // so a second caller waits for that as well.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        result = cameraInitialized("createEventStream") ? m_camera->CreateEventStream(stream, input) : kInitFailed;
    } catch (...) {
        result = InternalError(m_deviceContext->getAuthentication());
    }
    // Called after the lock is released, so a callback that asks for another event stream does not
    // block on m_eventMutex. It is also outside the try block, so a throwing callback is not
    // answered a second time.
    Call(cb, result);
    return CAsyncOp::Noncancelable();
}

CAsyncOp CTavixController::getDiscoveryInfoBrief(SDiscoveryInfo& info, const CCallback& cb) {
    CError result = CError::Success();
    try {
        // Does not initialize the camera first, so brief discovery is attempted even when the
        // camera's profile cannot be loaded.
        result = m_camera->GetDiscoveryInfoBrief(info);
    } catch (...) {
        result = InternalError(m_deviceContext->getAuthentication());
    }
    Call(cb, result);
    return CAsyncOp::Noncancelable();
}

// Has no callback: the outcome is the returned pointer together with error. Any exception from
// makePtzController is turned into an internal error and a null pointer, so none of its failures
// reach the host as a throw.
IPtzController* CTavixController::createPtzController(int input, COptional<CError>& error) {
    try {
        return makePtzController(input, error);
    } catch (...) {
        error = InternalError(m_deviceContext->getAuthentication());
        return nullptr;
    }
}

// Serves the calls that run outside the worker, where ThreadRun is not there to catch. A throw and
// a plain false look the same to the caller; only the throw is logged here, under the name given
// in where.
bool CTavixController::cameraInitialized(const char* where) {
    try {
        return m_camera->initialize();
    } catch (...) {
        // A profile that cannot be read: the camera is not initialised, and the next call tries
        // again.
        const std::string text = ThrownText(m_deviceContext->getAuthentication());
        m_deviceContext->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: initialization failed (%s)", where, text.c_str());
        return false;
    }
}

IPtzController* CTavixController::makePtzController(int input, COptional<CError>& error) {
    // Checked before anything else, so a bad input number costs no attempt to reach the camera.
    if (input < 0) {
        error = CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Invalid device input number");
        return nullptr;
    }
    if (!cameraInitialized("createPtzController")) {
        error = CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Unable to communicate with the camera");
        return nullptr;
    }
    // An encoder needs PTZ switched on for the input in the configuration DB. An empty value is
    // reported as bad data, "0" as not supported, and any other text such as "1" goes on to the
    // IsPtzCamera test that all device classes must pass.
    if (m_camera->GetDeviceClass() == DEVICE_ENCODER) {
        CString enabled;
        CError read = m_camera->ReadFromInputDb(INPUT_VIDEO, input, "ptz_enabled", enabled, CString("0"));
        // Assigned even when the read worked, so error may hold a success value. Callers have to
        // look at its code, not just at whether it is set.
        error = read;
        if (read)
            return nullptr;
        if (enabled.empty()) {
            error = CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Invalid data from config DB");
            return nullptr;
        }
        if (enabled.str() == "0") {
            m_deviceContext->log(IDeviceContext::LOG_INFO_LEVEL, "%s(%d): not supported for this encoder",
                                 "createPtzController", input);
            error = CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "PTZ is not Enabled for this encoder");
            return nullptr;
        }
    }
    if (!m_camera->IsPtzCamera()) {
        error = CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "this is not a PTZ camera");
        return nullptr;
    }
    CString count;
    // The result of this read does not decide whether a controller is created, so a returned
    // controller can come with an error from the pattern count.
    error = m_camera->GetPtzPatternCount(input, count);
    return CObjectFactory::createPtzControllerObject(m_deviceContext, input, m_deviceAddress.c_str(), m_camera,
                                                     tavix_utility::v1_0::LowDecimalBits(count.str()));
}

// ---- job bodies ----------------------------------------------------------------------------

void CTavixController::QueryFeatureAsync(CtlFunc func, bool& supported, const CCallback& cb) {
    // Set before the first possible return, so an unreachable camera or an unlisted feature leaves
    // a definite false in the caller's variable.
    supported = false;
    if (!InitializeCameraCapability()) {
        m_deviceContext->log(IDeviceContext::LOG_DEBUG_LEVEL, "%s: unable to communicate with camera",
                             "QueryFeatureAsync");
        Call(cb, kNotAccessible);
        return;
    }
    // Video is reported as supported without asking the camera. A value with no case is not an
    // error: the callback gets success and supported stays false.
    switch (static_cast<int>(func)) {
    case CTL_VIDEO:
        supported = true;
        break;
    case CTL_AUDIO:
        supported = m_camera->IsAudioSupported();
        break;
    case CTL_DRY_CONTACT:
        supported = m_camera->IsDryContactSupported();
        break;
    case CTL_PTZ:
        supported = m_camera->IsPtzSupported();
        break;
    case CTL_FACTORY_DEFAULTS:
        supported = m_camera->IsFactoryDefaultsSupported();
        break;
    case CTL_REBOOT:
        supported = m_camera->IsRebootSupported();
        break;
    case CTL_POWER_OFF:
        supported = m_camera->IsPowerOffSupported();
        break;
    default:
        break;
    }
    Call(cb, CError::Success());
}

// The shape of the camera-command bodies: the camera must be initialised, then its answer
// goes to the host.
#define TAVIX_REQUIRE_CAMERA(name, cb)                                                                      \
    if (!InitializeCameraCapability()) {                                                                   \
        m_deviceContext->log(IDeviceContext::LOG_DEBUG_LEVEL, "%s: unable to communicate with camera", name); \
        Call(cb, kNotAccessible);                                                                          \
        return;                                                                                            \
    }

void CTavixController::GetSerialNumAsync(COptional<CIdString<CSerial>>& serial, const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("GetSerialNumAsync", cb);
    CString text;
    CError result = m_camera->GetUnitSerial(text);
    // The caller's serial is written only on success; otherwise it keeps what it held and the
    // camera's error goes to the callback.
    if (result.getCode() == RTN_SUCCESS)
        serial = CIdString<CSerial>(text.str());
    Call(cb, result);
}

void CTavixController::InitializeInputAsync(InputClass inputClass, int input, const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("InitializeInputAsync", cb);
    // This value is the answer for an input class that has no case below: nothing is initialized
    // and the callback still gets success.
    CError result(RTN_SUCCESS, ORIGIN_HANDLER, "InitializeInputAsync done");
    switch (static_cast<int>(inputClass)) {
    case INPUT_VIDEO:
        result = m_camera->InitializeVideoInput(input);
        break;
    case INPUT_AUDIO:
        result = m_camera->InitializeAudioInput(input);
        break;
    case INPUT_EVENT:
        result = m_camera->InitializeEventInput(input);
        break;
    default:
        break;
    }
    Call(cb, result);
}

// The camera command finishes before Call is entered, so the callback carries its real result, and
// jobs queued behind it wait that long. The other command bodies work the same way.
void CTavixController::RebootDeviceAsync(bool, const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("RebootDeviceAsync", cb);
    Call(cb, m_camera->RebootDevice());
}

void CTavixController::ResetToFactoryDefaultsAsync(const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("ResetToFactoryDefaultsAsync", cb);
    Call(cb, m_camera->ResetToFactoryDefaults());
}

void CTavixController::PowerOffDeviceAsync(const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("PowerOffDeviceAsync", cb);
    Call(cb, m_camera->PowerOffDevice());
}

void CTavixController::GetLogAsync(CString, unsigned int, const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("GetLogAsync", cb);
    Call(cb, m_camera->GetLog());
}

void CTavixController::SetRelayOutputPulseAsync(int output, int duration, bool active, int* handle,
                                                const CCallback& cb) {
    TAVIX_REQUIRE_CAMERA("SetRelayOutputPulseAsync", cb);
    Call(cb, m_camera->SetRelayOutputPulse(output, duration, active, handle));
}

#undef TAVIX_REQUIRE_CAMERA

// Answers success even if the camera cannot be initialized, and leaves only a warning in the log.
// Later operations try initialize again and report the failure themselves. An exception still ends
// up in ThreadRun.
void CTavixController::InitializeDeviceAsync(const CCallback& cb) {
    if (!m_camera->initialize())
        m_deviceContext->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: unable to communicate with camera",
                             "InitializeDeviceAsync");
    Call(cb, CError::Success());
}

void CTavixController::CreateVideoStreamAsync(IStreamController*& stream, const CString& id, const CCallback& cb) {
    CString state;
    m_camera->CheckTcpConnection(0, state);
    // The order matters: the connection check above comes before the online test, and an offline
    // camera is answered at once without trying to initialize it. The text in state is not used.
    if (!m_camera->IsDeviceOnline(0) || !m_camera->initialize()) {
        Call(cb, kInitFailed);
        return;
    }
    CError result = m_camera->CreateVideoStream(stream, id);
    // Property values cached before the stream was requested are dropped whether or not creation
    // worked. This comes before the answer, so a host that reads properties inside its callback
    // does not get the old ones.
    m_cache.Clear();
    Call(cb, result);
}

void CTavixController::CreateAudioStreamAsync(IStreamController*& stream, const CString& id, const CCallback& cb) {
    // Initialization is tested first; if it returns false, no stream is requested and the callback
    // gets kInitFailed. Unlike for video, there is no online test and the cache is kept.
    Call(cb, m_camera->initialize() ? m_camera->CreateAudioStream(stream, id) : kInitFailed);
}

void CTavixController::CreateMultiEventStreamAsync(IEventStreamController*& stream, const CCallback& cb) {
    Call(cb, m_camera->initialize() ? m_camera->CreateMultiEventStream(stream) : kInitFailed);
}

void CTavixController::CreateVideoAnalyticsStreamAsync(IStreamController*& stream, const CString& id,
                                                       const CCallback& cb) {
    Call(cb, m_camera->initialize() ? m_camera->CreateVideoAnalyticsStream(stream, id) : kInitFailed);
}

// ---- helpers of the property dispatch ------------------------------------------------------

SAudioStreamId CTavixController::GetAudioStreamParam(const CProperty& property) {
    // Turns the "stream" parameter into a checked id or throws, so callers never see a partly
    // valid one. Text that does not parse is a type error, while a parsed id with a bad input or
    // codec is a range error.
    const std::string text = GetParamByName<std::string>(property, "stream");
    boost::optional<SAudioStreamId> id = SAudioStreamId::FromString(text);
    const std::string& name = property.getName().str();
    if (!id)
        throw CParamTypeError(name, "stream", "failed to parse audio stream ID");
    // Inputs 0 to 7 are accepted, so 7 passes and 8 throws.
    if (id->input < 0 || id->input > 7)
        throw CParamRangeError(name, "input");
    // Both ends are included. The test relies on the order of the codec enumerators: one placed
    // before G711alaw or after AAC would be refused until these bounds change.
    if (id->codec < handler_impl::G711alaw || id->codec > handler_impl::AAC)
        throw CParamRangeError(name, "codec");
    return *id;
}

void CTavixController::InvalidateVideoStream(SVideoStreamId id) { m_camera->InvalidateVideoStream(id); }

void CTavixController::InvalidateAudioStream(SAudioStreamId id) { m_camera->InvalidateAudioStream(id); }

void CTavixController::InvalidateEventStream(int input) { m_camera->InvalidateEventStream(input); }

} // namespace v1_0
} // namespace tavix_controller
} // namespace orvane
