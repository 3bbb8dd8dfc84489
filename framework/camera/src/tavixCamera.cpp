/*
 * Brings a camera from a bare address to a usable capability object and answers feature,
 * reachability and PTZ calls from there. initialize() makes the first attempt on the caller's
 * thread; later calls leave retries to one background thread, which asks the device for its model,
 * picks an XML profile and publishes the parsed result atomically. Feature checks read that
 * pointer and answer false while it is null. Device queries share one learned authentication
 * method, and reachability is cached between TCP probes. Teardown stops the retry thread before it
 * invalidates the event streams still registered.
 */
#include "camera/tavixCamera.h"

#include "cameraLog.h"

#include <profiles/cgiLib.h>
#include <profiles/eqModelMap.h>
#include <profiles/matchAlgorithm.h>
#include <profiles/xmlParser.h>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using namespace device_handler;
using tavix_capability::MatchAlgorithmBestScope;
using tavix_utility::v1_0::CTavixCgiLib;
using tavix_utility::v1_0::CTavixEqModelMap;
using tavix_utility::v1_0::STavixAuth;

const char* const MOTION_METASTREAM = "Motion_MetaStream";
const char* const FACE_METASTREAM = "Face_MetaStream";

namespace {

// Budget for the connect wait as a whole, not for a single poll; the address lookup in ProbeTcp
// runs before this clock starts.
const int kProbeTimeoutMs = 1000;
// An offline device is probed again only once more than this many seconds have passed: a probe at
// 100 allows the next at 106, not at 105.
const std::time_t kProbeIntervalSeconds = 5;

CError NotSupportedFeature() { return CError(RTN_NOT_SUPPORTED, ORIGIN_UNSPECIFIED, "Not supported feature"); }

// "model" becomes "dhDevice_model", the literal key GetUnitModelName reads, so the two spellings
// have to stay in step.
std::string DeviceDbKey(const char* name) { return (boost::format("dhDevice_%s") % name).str(); }

// Owns a configuration-database proxy for one call.
typedef std::unique_ptr<device_handler::v1_0::IConfigDbProxy> DbProxy;

// The closed file descriptor of a probe, whatever path it leaves by.
struct ScopedSocket {
    // Accepts the -1 of a failed socket() call; the destructor skips negative descriptors.
    explicit ScopedSocket(int fd_) : fd(fd_) {}
    ~ScopedSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// Waits for a non-blocking connect under way; true when it completed without error.
bool AwaitConnect(int fd) {
    // The steady clock keeps the deadline fixed when the wall clock is set. Each pass of the loop
    // recomputes what is left, so a signal after 300 ms leaves 700 ms rather than a fresh second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll() takes a negative timeout as "wait for ever", so an expired deadline must leave
        // before the call. Exactly 0 still allows one check without blocking.
        if (left.count() < 0)
            return false;
        pollfd p = {fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A refused connect also wakes the poll. Only SO_ERROR tells success from failure, and it
        // reads 0 when the connection stands.
        int error = 0;
        socklen_t len = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
}

// A TCP connection to the device's HTTP port within one second.
bool ProbeTcp(const std::string& address, int port) {
    // Non-blocking mode makes connect() return at once, which lets AwaitConnect bound the wait
    // instead of the system's own, much longer, connect timeout.
    ScopedSocket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.fd < 0)
        return false;
    addrinfo hints = {};
    // Restricted to IPv4 to match the AF_INET socket; this is also what makes the cast of the
    // result to sockaddr_in valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // Copied by value because the address belongs to the list that is freed on the next line.
    sockaddr_in target = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    // The lookup was made without a service name, so the port is filled in here, in network byte
    // order.
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    // Any other error is final: an unreachable network fails at once and the socket would then
    // read writable with no pending error. An interrupted connect goes on in the background.
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    return AwaitConnect(sock.fd);
}

} // namespace

namespace {
// The outermost holder alive on this thread, or null when invalidations go straight out. Being
// thread-local, it needs no lock and does not delay posts made by other threads.
thread_local CHeldInvalidations* t_heldInvalidations = nullptr;

void PostNoLongerValid(GstElement* source, uint64_t time) {
    // gst_element_post_message takes ownership of the message it is given, so it receives a
    // reference of its own while the local wrapper keeps and releases its own.
    device_handler::v1_0::CNoLongerValidMessage message(GST_OBJECT(source), time);
    gst_element_post_message(source, message.refMessage());
}
} // namespace

// Only the outermost holder registers itself. One created inside another's lifetime just remembers
// that an outer one exists and collects nothing.
CHeldInvalidations::CHeldInvalidations() : m_outer(t_heldInvalidations) {
    if (!m_outer)
        t_heldInvalidations = this;
}

// A nested holder releases nothing: the entries sit in the outermost one and go out when that
// ends.
CHeldInvalidations::~CHeldInvalidations() {
    if (m_outer)
        return;
    // Cleared before the loop, so an invalidation raised from a bus handler during these posts
    // goes out directly instead of growing m_held while it is being walked.
    t_heldInvalidations = nullptr;
    for (const auto& held : m_held)
        PostNoLongerValid(held.first.get(), held.second);
}

// Queues the source when this thread has a holder, else posts at once. The caller's time stamp is
// kept with the entry, so a delay does not shift the moment from which the stream is reported
// invalid.
void CHeldInvalidations::Post(const gst::ref_gptr<GstElement>& source, uint64_t time) {
    if (t_heldInvalidations) {
        t_heldInvalidations->m_held.emplace_back(source, time);
        return;
    }
    PostNoLongerValid(source.get(), time);
}

// A null address or directory becomes an empty string, since building a std::string from a null
// pointer is undefined.
CTavixCamera::CTavixCamera(const boost::shared_ptr<IDeviceContext>& deviceContext, const char* deviceAddress,
                           const boost::shared_ptr<CTavixModelList>& modelList, const char* profileDirectory)
    : m_deviceContext(deviceContext), m_deviceAddress(deviceAddress ? deviceAddress : ""), m_modelList(modelList),
      m_profileDirectory(profileDirectory ? profileDirectory : "") {}

CTavixCamera::~CTavixCamera() {
    // First of all, because the retry thread works on this object's members.
    StopInitializeThread();
    std::vector<int> inputs;
    {
        // The inputs are copied out because InvalidateEventStream locks the same non-recursive
        // mutex and may erase entries; calling it from within this loop would deadlock.
        std::lock_guard<std::mutex> lock(m_eventSourcesMutex);
        for (const auto& entry : m_eventSources)
            inputs.push_back(entry.first);
    }
    for (int input : inputs)
        InvalidateEventStream(input);
}

// Paired with the atomic_store in InitializeEx, so a reader sees either null or a complete object.
// Callers keep the returned copy for the whole of their work rather than calling twice.
boost::shared_ptr<CSimpleCapability> CTavixCamera::Capability() const { return boost::atomic_load(&m_capability); }

// Returns the state known now, not the outcome of a retry it starts. The first call blocks for one
// full attempt; after a failure, a later call starts the retry thread and normally still answers
// false.
bool CTavixCamera::initialize() {
    std::lock_guard<std::mutex> lock(m_initMutex);
    if (!m_attempted) {
        // Should the attempt throw, m_attempted stays false, and the next call tries again on its
        // caller's thread.
        const bool ok = InitializeEx();
        m_initialized = ok;
        m_attempted = true;
        return ok;
    }
    // The thread pointer stays set after the thread has finished, so at most one is started here
    // until StopInitializeThread takes it; the stop flag then prevents another.
    if (!m_retryThread && !m_initialized && !m_stopRequested) {
        m_retryThread.reset(new std::thread([this] { ThreadInitialize(); }));
    }
    return m_initialized;
}

void CTavixCamera::StopInitializeThread() {
    {
        // The flag is set under the mutex the retry thread waits with. Otherwise the notification
        // could fall between its check of the flag and its sleep, and be lost.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopCondition.notify_all();
    std::unique_ptr<std::thread> thread;
    {
        // The thread is moved out under the lock but joined after it is released, so initialize()
        // is not blocked while a running attempt finishes.
        std::lock_guard<std::mutex> lock(m_initMutex);
        thread.swap(m_retryThread);
    }
    if (!thread || !thread->joinable())
        return;
    // A thread cannot join itself, so a stop that arrives on the retry thread detaches it instead.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
}

// Exact, case-sensitive match: "https" and "RTSP" both give TS_UNKNOWN.
int CTavixCamera::GetTimeStampType(std::string scheme) {
    if (scheme == "rtsp")
        return TS_RTSP;
    if (scheme == "http")
        return TS_HTTP;
    return TS_UNKNOWN;
}

// The interface number plays no part: the port comes from the merged authentication settings.
int CTavixCamera::GetHttpPort(int) { return GetHandlerAuth().getPort(); }

// Repeats InitializeEx about once a second until it succeeds or a stop is requested. A stop cuts
// the pause short but not an attempt in progress, so StopInitializeThread may wait for that to
// end.
void CTavixCamera::ThreadInitialize() {
    while (!m_initialized && !m_stopRequested) {
        bool ok = false;
        // A failing attempt must not end the process: it counts as a failed attempt.
        try {
            ok = InitializeEx();
        } catch (const std::exception& e) {
            TAVIX_CAMERA_LOG("%s, attempt failed: %s", "ThreadInitialize", e.what());
        } catch (...) {
            TAVIX_CAMERA_LOG("%s, attempt failed", "ThreadInitialize");
        }
        m_initialized = ok;
        std::unique_lock<std::mutex> lock(m_stopMutex);
        // The predicate guards against spurious wake-ups and against a stop requested before the
        // wait began.
        m_stopCondition.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopRequested.load(); });
    }
}

// Works in two stages, each remembered in its own flag: loading the profile, then
// CustomInitialize(). A retry after a failed second stage therefore does not query the device or
// parse the profile again.
bool CTavixCamera::InitializeEx() {
    if (!m_profileLoaded) {
        std::string model;
        // A CError converts to true when it carries an error, so this leaves on failure.
        if (PreInitGetUnitModelName(model))
            return false;
        // The saved model is what PreInitGetUnitModelName falls back on when the device does not
        // answer. Failing to save it is logged but does not stop the start.
        if (WriteToDeviceDb(DeviceDbKey("model").c_str(), CString(model)))
            TAVIX_CAMERA_LOG("%s, unable to save Model(%s)", "InitializeEx", model.c_str());
        std::string serial;
        // The serial is optional: a failed or empty answer leaves the stored one as it is.
        if (!PreInitGetUnitSerial(serial) && !serial.empty()) {
            if (WriteToDeviceDb(DeviceDbKey("serial").c_str(), CString(serial)))
                TAVIX_CAMERA_LOG("%s, unable to save Serial(%s)", "InitializeEx", serial.c_str());
        }
        // GetPtzEnabled tests for the 1 to switch PTZ off on encoders.
        m_deviceClass = m_modelList->getModelDeviceType(model) == "encoder" ? 1 : 0;

        // The profile is sought in three steps: under the model itself, under its equivalent model
        // from the map, then under "--Generic". The first non-empty name wins.
        std::string profileName = m_modelList->getModelProfileName(model);
        if (profileName.empty()) {
            CTavixEqModelMap eqMap(m_profileDirectory);
            const std::string eqModel = eqMap.searchEqModelMap(model);
            if (!eqModel.empty()) {
                profileName = m_modelList->getModelProfileName(eqModel);
                // Locked because GetEqModel may be called from other threads while the retry
                // thread is here.
                std::lock_guard<std::mutex> lock(m_eqModelMutex);
                m_eqModel = eqModel;
            }
        }
        if (profileName.empty()) {
            profileName = m_modelList->getModelProfileName("--Generic");
            if (profileName.empty()) {
                m_deviceContext->log(1, "%s: model %s not in model list; Generic undefined; ", "InitializeEx",
                                     model.c_str());
                return false;
            }
            std::lock_guard<std::mutex> lock(m_eqModelMutex);
            m_eqModel = "Generic";
        }

        const std::string path = (boost::format("%s/%s") % m_profileDirectory % profileName).str();
        TAVIX_CAMERA_LOG("%s, profile_path{%s}", "InitializeEx", path.c_str());
        {
            // The block closes this parser before createCapabilityObj opens the same path.
            xml_parser::CXMLParser parser(path.c_str());
            m_profileVersion = parser.GetRootNode().GetProp("version");
        }
        // A substring test: "2.0" and "2.0.1" pass, "2.1" does not.
        if (m_profileVersion.find("2.0") != std::string::npos) {
            boost::shared_ptr<CSimpleCapability> capability = CSimpleCapability::createCapabilityObj(path);
            if (capability) {
                // Published before CustomInitialize() runs, so that hook can already use
                // Capability().
                boost::atomic_store(&m_capability, capability);
                TAVIX_CAMERA_LOG("CTavixCamera(): CSimpleCapability::createCapabilityObj{%s}", path.c_str());
                m_profileLoaded = true;
            }
        }
        // Without a usable capability the flag stays false, and the next attempt starts over from
        // the model query.
        if (!m_profileLoaded)
            return false;
    }
    if (!m_customInitialized) {
        m_customInitialized = CustomInitialize();
        return m_customInitialized;
    }
    return true;
}

// Hook for work that needs the loaded profile. Returning false makes the attempt fail and the hook
// run again on the next one; once it has returned true it is not called again.
bool CTavixCamera::CustomInitialize() { return true; }

int CTavixCamera::GetDeviceClass() const { return m_deviceClass; }

std::string CTavixCamera::GetEqModel() {
    std::lock_guard<std::mutex> lock(m_eqModelMutex);
    return m_eqModel;
}

// Joins the device's credentials with the profile of its family, or the default profile when the
// family has no entry. The result is a fresh copy, so a request may change its method without
// affecting others.
CHandlerAuth CTavixCamera::GetHandlerAuth() {
    const STavixAuth auth = m_modelList->getDefaultAuthentication();
    const auto family = auth.familyProfiles.find(m_deviceContext->getFamily().str());
    return CHandlerAuth(m_deviceContext->getAuthentication(),
                        family != auth.familyProfiles.end() ? family->second : auth.defaultProfile);
}

namespace {

// The settings of one CGI request with the learned method in place of "any".
template <class Query>
CError QueryWithLearnedMethod(CHandlerAuth settings, std::mutex& mutex, boost::optional<long>& learned, Query query) {
    // A method fixed by the settings is used as it stands; only "any" is replaced by what an
    // earlier request learned.
    if (settings.getAuthType() == static_cast<long>(CURLAUTH_ANY)) {
        std::lock_guard<std::mutex> lock(mutex);
        if (learned)
            settings.setAuthType(*learned);
        else
            learned = static_cast<long>(CURLAUTH_ANY);
    }
    // Runs unlocked, so a slow device does not hold up other requests. The query gets the settings
    // by reference, and the method they hold afterwards is the one remembered.
    const CError result = query(settings);
    std::lock_guard<std::mutex> lock(mutex);
    // An error drops the learned method, so the next request that asks for "any" negotiates
    // afresh, for instance after the device was switched from basic to digest.
    if (result)
        learned = boost::none;
    else
        learned = settings.getAuthType();
    return result;
}

} // namespace

CError CTavixCamera::GetCamMultiValues(const STavixUrl& request, std::vector<std::string>& values) {
    return QueryWithLearnedMethod(GetHandlerAuth(), m_learnedAuthMutex, m_learnedAuthType, [&](CHandlerAuth& auth) {
        return CTavixCgiLib::tavixCgiGetQueryResult(request, m_deviceAddress, auth, values, kRequestTimeoutSeconds);
    });
}

CError CTavixCamera::GetCamRawResponse(const STavixUrl& request, std::string& body) {
    return QueryWithLearnedMethod(GetHandlerAuth(), m_learnedAuthMutex, m_learnedAuthType, [&](CHandlerAuth& auth) {
        return CTavixCgiLib::tavixCgiGetRawResponse(request, m_deviceAddress, auth, body, kRequestTimeoutSeconds);
    });
}

// Yields the first value of the answer. A successful but empty answer returns success and leaves
// the output untouched, so callers must test the string as well as the result.
CError CTavixCamera::GetCamSingleValue(const STavixUrl& request, std::string& value) {
    std::vector<std::string> values;
    const CError result = GetCamMultiValues(request, values);
    if (result.getCode() == RTN_SUCCESS && !values.empty())
        value = values.front();
    return result;
}

namespace {

// The default of a count property read as a whole number is above 0; a default that is not a
// whole number throws boost::bad_lexical_cast to the caller.
bool DefaultCountAboveZero(const boost::shared_ptr<CSimpleCapability>& capability, EP_PROPERTY_ID id) {
    if (!capability)
        return false;
    tavix_capability::CProperty property = capability->GetProperty(id, "", MatchAlgorithmBestScope);
    if (!property)
        return false;
    const tavix_capability::CDefaultValue value = property.GetDefaultValue("", MatchAlgorithmBestScope);
    return value && static_cast<int>(value) > 0;
}

} // namespace

// A default that is not a number leaves as an exception here, whereas the preset and pattern
// checks turn it into false.
bool CTavixCamera::IsAudioSupported() {
    return DefaultCountAboveZero(Capability(), tavix_handler_base::EP_AudioInputCount);
}

bool CTavixCamera::IsDryContactSupported() {
    return DefaultCountAboveZero(Capability(), tavix_handler_base::EP_DryContactInputCount);
}

bool CTavixCamera::IsPtzSupported() {
    const boost::shared_ptr<CSimpleCapability> capability = Capability();
    if (!capability)
        return false;
    tavix_capability::CProperty property =
        capability->GetProperty(tavix_handler_base::EP_PtzProperties, "", MatchAlgorithmBestScope);
    // Three supported sub-properties are the threshold: a profile listing two does not count as
    // PTZ, one listing three does.
    return property && property.GetSupportedProperties().size() >= 3;
}

bool CTavixCamera::IsFactoryDefaultsSupported() { return false; }

bool CTavixCamera::IsRebootSupported() { return false; }

bool CTavixCamera::IsPowerOffSupported() { return false; }

CError CTavixCamera::InitializeVideoInput(int) { return CError::Success(); }

CError CTavixCamera::InitializeAudioInput(int) { return CError::Success(); }

CError CTavixCamera::InitializeEventInput(int) { return CError::Success(); }

// Sends nothing to the device; the answer follows from IsRebootSupported() alone. The two commands
// below work the same way with their own checks.
CError CTavixCamera::RebootDevice() {
    if (IsRebootSupported())
        return CError::Success();
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "RebootDevice is unsupported");
}

CError CTavixCamera::ResetToFactoryDefaults() {
    if (IsFactoryDefaultsSupported())
        return CError::Success();
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "ResetToFactoryDefaults is unsupported");
}

CError CTavixCamera::PowerOffDevice() {
    if (IsPowerOffSupported())
        return CError::Success();
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "PowerOffDevice is unsupported");
}

CError CTavixCamera::GetLog() { return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "GetLog is unsupported"); }

// Shifts an index by the numbering base in the profile: index 2 with base "1" gives 3, and with no
// base it stays 2.
int CTavixCamera::ReIndex(int index, EP_PROPERTY_ID id) { return index + InputBase(id); }

int CTavixCamera::InputBase(EP_PROPERTY_ID id) {
    const boost::shared_ptr<CSimpleCapability> capability = Capability();
    if (!capability)
        return 0;
    tavix_capability::CProperty property =
        capability->GetProperty(boost::lexical_cast<std::string>(id), "", MatchAlgorithmBestScope);
    const std::string base = property.GetDefaultValue("", MatchAlgorithmBestScope).GetBase();
    // An empty base counts as 0; any other text that is not a whole number throws
    // boost::bad_lexical_cast.
    return base.empty() ? 0 : boost::lexical_cast<int>(base);
}

CError CTavixCamera::GetDiscoveryInfoBrief(SDiscoveryInfo&) {
    return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not supported feature");
}

// State text and result agree: "ONLINE" comes with success, "OFFLINE" with RTN_NOT_ACCESSIBLE. The
// cached m_online is left alone; CheckTcpConnection updates that.
CError CTavixCamera::GetInterfaceConnection(int interface, CString& state) {
    const bool online = ProbeTcp(m_deviceAddress, GetHttpPort(interface));
    state = online ? "ONLINE" : "OFFLINE";
    if (online)
        return CError::Success();
    return CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "The device is inaccessible.");
}

CError CTavixCamera::CheckTcpConnection(int interface, CString& state) {
    const CError result = GetInterfaceConnection(interface, state);
    m_online = !result && state.str() == "ONLINE";
    return result;
}

// Cheap enough to poll: a known online device is answered from the cache without a probe, and only
// CheckTcpConnection turns that cache back to offline.
bool CTavixCamera::IsDeviceOnline(int interface) {
    const std::time_t now = std::time(nullptr);
    std::time_t unset = 0;
    // Takes effect only while the stamp is still 0. A first call at 100 thus starts the interval
    // and answers false, and the first probe comes at 106 or later.
    m_lastProbe.compare_exchange_strong(unset, now);
    if (m_online)
        return true;
    if (now > m_lastProbe.load() + kProbeIntervalSeconds) {
        CString scratch;
        CheckTcpConnection(interface, scratch);
        // Read anew because the probe itself takes time: the interval runs from its end.
        m_lastProbe = std::time(nullptr);
        return m_online;
    }
    return false;
}

namespace {

bool HasProperty(const boost::shared_ptr<CSimpleCapability>& capability, const char* name) {
    return capability && static_cast<bool>(capability->GetProperty(std::string(name), "", MatchAlgorithmBestScope));
}

// One match is enough, so a camera with zoom but no pan or tilt still passes the PTZ checks below.
bool HasAnyProperty(const boost::shared_ptr<CSimpleCapability>& capability, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (HasProperty(capability, name))
            return true;
    return false;
}

} // namespace

bool CTavixCamera::IsPtzCamera() { return IsPtzSupported(); }

bool CTavixCamera::IsAbsolutePtzSupported() {
    return HasAnyProperty(Capability(), {"PtzPanPos", "PtzTiltPos", "PtzZoomPos"});
}

bool CTavixCamera::IsRelativePtzSupported() {
    return HasAnyProperty(Capability(), {"RelativePan", "RelativeTilt", "RelativeZoom", "RelativeFocus", "RelativeIris"});
}

bool CTavixCamera::IsContinuousPtzSupported() {
    return HasAnyProperty(Capability(), {"ContinuousPan", "ContinuousTilt", "ContinuousZoom"});
}

bool CTavixCamera::IsPtzFlipSupported() { return false; }

namespace {

// A count default above 0; a default that is not a whole number is logged and counts as none.
bool CountAboveZero(const boost::shared_ptr<CSimpleCapability>& capability, IDeviceContext& context,
                    EP_PROPERTY_ID id, const char* caller) {
    try {
        return DefaultCountAboveZero(capability, id);
    } catch (const boost::bad_lexical_cast&) {
        context.log(3, "(%s) Value Error!", caller);
        return false;
    }
}

} // namespace

bool CTavixCamera::IsPtzPatternSupported() {
    return CountAboveZero(Capability(), *m_deviceContext, tavix_handler_base::EP_PtzPatternCount, "IsPtzPatternSupported");
}

bool CTavixCamera::IsPtzPresetSupported() {
    return CountAboveZero(Capability(), *m_deviceContext, tavix_handler_base::EP_PtzPresetCount, "IsPtzPresetSupported");
}

// Reports success with the output strings untouched, so callers must give them meaningful values
// beforehand.
CError CTavixCamera::GetPtzPosition(int, std::string&, std::string&, std::string&, std::string&, std::string&) {
    return CError::Success();
}

CError CTavixCamera::SetLensRefocus(int) { return NotSupportedFeature(); }

// Profile and resource numbering are the same here, so both conversions return the index
// unchanged.
int CTavixCamera::StreamIdResourceToProfile(int, int index) { return index; }

int CTavixCamera::StreamIdProfileToResource(int, int index) { return index; }

CError CTavixCamera::SetRelayOutputPulse(int, int, bool, int*) { return CError::Success(); }

// This and the other movement calls report success without sending anything, while the preset and
// pattern calls answer "not supported".
CError CTavixCamera::SetAbsolutePtz(int, int, int, int) { return CError::Success(); }

CError CTavixCamera::SetRelativePtz(int, int, int, int, int, int) { return CError::Success(); }

CError CTavixCamera::SetContinuousPtz(int, int, int, int) { return CError::Success(); }

CError CTavixCamera::SetContinuousPtzFocus(int, int) { return CError::Success(); }

CError CTavixCamera::SetContinuousPtzIris(int, int) { return CError::Success(); }

CError CTavixCamera::SetPtzFlipped(int) { return NotSupportedFeature(); }

CError CTavixCamera::AddPtzPresetPos(int input, int preset) { return SetPtzPresetPos(input, preset); }

CError CTavixCamera::SetPtzPresetPos(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::CallPtzPresetPos(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::ClearPtzPresetPos(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::SelectPtzPattern(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::StartPtzPatternRecord(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::StopPtzPatternRecord(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::CancelPtzPatternRecord(int, int) { return NotSupportedFeature(); }

CError CTavixCamera::ClearPtzPatternRecord(int, int) { return NotSupportedFeature(); }

// Asks the device first and falls back to the stored model, so a camera known from an earlier run
// can start while unreachable. Credentials and a database proxy are required even when the device
// would answer.
CError CTavixCamera::PreInitGetUnitModelName(std::string& model) {
    if (!m_deviceContext->getAuthentication().isSet()) {
        m_deviceContext->log(1, "%s: auth is not set.", "PreInitGetUnitModelName");
        return CError(RTN_AUTH_FAILED, ORIGIN_HANDLER, "Unable to get Authentication data");
    }
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db) {
        m_deviceContext->log(1, "%s:: unable to create device DB proxy", "PreInitGetUnitModelName");
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "unable to create device DB proxy");
    }
    // The pair holds the model query first and the serial query second.
    const auto queries = m_modelList->getQueryDevice(m_deviceContext->getFamily().str());
    std::string queried;
    const CError result = GetCamSingleValue(queries.first, queried);
    if (result.getCode() == RTN_SUCCESS && !queried.empty()) {
        model = queried;
        return CError::Success();
    }
    const std::string key = DeviceDbKey("model");
    CString stored;
    // A false CError means the read succeeded, hence the negation.
    if (db->hasKey(key) && !db->getString(key, stored)) {
        model = stored.str();
        return CError::Success();
    }
    m_deviceContext->log(2, "%s:: device IP: %s, model query failed, Error: %s", "PreInitGetUnitModelName",
                         m_deviceAddress.c_str(), result.getDetails().c_str());
    return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Get model number from database failed.");
}

// Unlike the model there is no stored fallback, and an empty answer still returns success, which
// is why InitializeEx checks the string too.
CError CTavixCamera::PreInitGetUnitSerial(std::string& serial) {
    if (!m_deviceContext->getAuthentication().isSet()) {
        m_deviceContext->log(1, "%s: auth is not set.", "PreInitGetUnitSerial");
        return CError(RTN_AUTH_FAILED, ORIGIN_HANDLER, "Unable to get Authentication data");
    }
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db) {
        m_deviceContext->log(1, "%s:: unable to create device DB proxy", "PreInitGetUnitSerial");
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "unable to create device DB proxy");
    }
    const auto queries = m_modelList->getQueryDevice(m_deviceContext->getFamily().str());
    return GetCamSingleValue(queries.second, serial);
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
