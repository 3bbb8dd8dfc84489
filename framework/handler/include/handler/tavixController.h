// The device controller: the host's handle on one device. Host operations become jobs for one
// worker thread (but for event-stream creation, the brief discovery information and PTZ
// controller creation, which run on the caller's thread); the camera does the device work,
// and property reads go through a timed cache.
#pragma once

#include "handler/asyncCmdDetails.h"
#include "handler/asyncQueue.h"
#include "handler/ovapiCache.h"

#include <camera/tavixCamera.h>
#include <halden/hdnBaseInterfaces.h>
#include <halden/hdnStreamId.h>
#include <profiles/modelList.h>
#include <profiles/propertyIds.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {
namespace tavix_controller {
namespace v1_0 {

using namespace device_handler;
using namespace device_handler::v1_0;
using handler_impl::COvapiCache;
using handler_impl::SAudioStreamId;
using handler_impl::SVideoStreamId;
using tavix_camera_base::v1_0::CTavixCamera;
using tavix_handler_base::EP_PROPERTY_ID;
using tavix_utility::v1_0::CAsyncCmdDetailsPtr;
using tavix_utility::v1_0::CTavixModelList;

// The list range of boolean properties: MakePropValue(true), MakePropValue(false).
struct SCheckboxRange {
    CVector<CString> values;
};
// Defined in a single source file, so static initialisers in other files must not rely on it being
// constructed yet.
extern const SCheckboxRange g_checkboxRange;

// Most host operations have a virtual counterpart ending in Async that does the work, and a
// derived controller can replace either half. The Async half takes the same output references as
// the host call, so those variables belong to the host throughout.
class CTavixController : public CBaseController {
public:
    // The queue answers cancelled and destroyed jobs through the Op_ functions beside
    // CAsyncCmdDetails, so the two must stay in one namespace.
    typedef handler_impl::CThreadAsyncQueue<CAsyncCmdDetailsPtr> JobQueue;

    // Takes ownership of the context; obtains the camera from the object factory last.
    CTavixController(IDeviceContext* context, const char* address, const char* dataDirectory,
                     boost::shared_ptr<CTavixModelList>& catalogue);
    // May run on the worker thread itself, when the host deletes the controller inside a callback;
    // a thread cannot join itself, so that case cannot end like an ordinary one.
    ~CTavixController() override;

    // For a queued operation the output is filled after this call may have returned, so the host's
    // variable must live until the callback is answered. The same holds for the serial number,
    // responses and stream pointers below.
    CAsyncOp queryFeature(CtlFunc func, bool& supported, const CCallback& cb) override;
    CAsyncOp getSerialNum(COptional<CIdString<CSerial>>& serial, const CCallback& cb) override;
    CAsyncOp getProperties(PropReq req, const CVector<CProperty>& properties, CVector<CPropertyResponse>& responses,
                           const CCallback& cb) override;
    CAsyncOp setProperties(const CVector<CValueProperty>& properties, CVector<CPropertyResponse>& responses,
                           const CCallback& cb) override;
    // There is no callback here, so a failure can reach the host only through error and the
    // returned pointer.
    IPtzController* createPtzController(int input, COptional<CError>& error) override;
    CAsyncOp initializeDevice(const CCallback& cb) override;
    CAsyncOp initializeInput(InputClass inputClass, int input, const CCallback& cb) override;
    CAsyncOp createVideoStream(IStreamController*& stream, const CString& id, const CCallback& cb) override;
    CAsyncOp createAudioStream(IStreamController*& stream, const CString& id, const CCallback& cb) override;
    // It has no Async counterpart, and since it runs on the caller's thread it can overlap a job
    // on the worker.
    CAsyncOp createEventStream(IStreamController*& stream, int input, const CCallback& cb) override;
    CAsyncOp resetToFactoryDefaults(const CCallback& cb) override;
    CAsyncOp rebootDevice(bool hard, const CCallback& cb) override;
    CAsyncOp powerOffDevice(const CCallback& cb) override;
    CAsyncOp getLog(CString& log, unsigned int maxSize, const CCallback& cb) override;
    CAsyncOp setRelayOutputPulse(int output, int duration, bool active, int* handle, const CCallback& cb) override;
    CAsyncOp createMultiEventStream(IEventStreamController*& stream, const CCallback& cb) override;
    CAsyncOp createVideoAnalyticsStream(IStreamController*& stream, const CString& id, const CCallback& cb) override;
    CAsyncOp getDiscoveryInfoBrief(SDiscoveryInfo& info, const CCallback& cb) override;

    // An entry from the queue's take() can be null, after the deadline or a stop, or already
    // cancelled, so a job may run only once JobQueue::Start has returned true. A job's callback
    // may delete the controller, so after each job the loop can rely only on what it shares
    // ownership of, not on members.
    virtual void ThreadRun();
    virtual void QueryFeatureAsync(CtlFunc func, bool& supported, const CCallback& cb);
    virtual void GetSerialNumAsync(COptional<CIdString<CSerial>>& serial, const CCallback& cb);
    virtual void InitializeDeviceAsync(const CCallback& cb);
    virtual void InitializeInputAsync(InputClass inputClass, int input, const CCallback& cb);
    virtual void RebootDeviceAsync(bool hard, const CCallback& cb);
    virtual void ResetToFactoryDefaultsAsync(const CCallback& cb);
    virtual void PowerOffDeviceAsync(const CCallback& cb);
    virtual void GetLogAsync(CString log, unsigned int maxSize, const CCallback& cb);
    virtual void SetRelayOutputPulseAsync(int output, int duration, bool active, int* handle, const CCallback& cb);
    virtual void GetPropertiesAsync(PropReq req, const CVector<CProperty>& properties,
                                    CVector<CPropertyResponse>& responses, const CCallback& cb,
                                    const CAuthentication& auth);
    // Request and response have the same types as the key and value of m_cache.
    virtual CPropertyResponse GetProperty(const CProperty& property);
    // This getter and those down to GetRelayOutputProperty share one signature: property and range
    // are filled in place and the returned CError carries the outcome. The id comes along already
    // resolved, so a getter need not compare names.
    virtual CError GetUnitProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetInterfaceProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetCameraProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetLensProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetVpaProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetVideoCodecProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetVideoResourceProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetVideoEventProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetVideoAnalyticsProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetAudioInputProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetPtzProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetDryContactProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual CError GetRelayOutputProperty(CValueProperty& property, CRanged& range, EP_PROPERTY_ID id);
    virtual void SetPropertiesAsync(const CVector<CValueProperty>& properties, CVector<CPropertyResponse>& responses,
                                    const CCallback& cb, const CAuthentication& auth);
    // A response cached before the write can be out of date after it, so a change here has to be
    // considered together with m_cache.
    virtual CPropertyResponse SetProperty(const CValueProperty& property);
    // The setters mirror the getters group by group, except that the unit and interface groups
    // have none. The property is const, so a setter reports back through its CError alone.
    virtual CError SetCameraProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetLensProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetVpaProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetVideoCodecProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetVideoResourceProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetAudioInputProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetPtzProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetVideoEventProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetVideoAnalyticsProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetDryContactProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual CError SetRelayOutputProperty(const CValueProperty& property, EP_PROPERTY_ID id);
    virtual bool InitializeCameraCapability();
    virtual void CreateVideoStreamAsync(IStreamController*& stream, const CString& id, const CCallback& cb);
    virtual void CreateAudioStreamAsync(IStreamController*& stream, const CString& id, const CCallback& cb);
    virtual void CreateMultiEventStreamAsync(IEventStreamController*& stream, const CCallback& cb);
    virtual void CreateVideoAnalyticsStreamAsync(IStreamController*& stream, const CString& id, const CCallback& cb);
    virtual SAudioStreamId GetAudioStreamParam(const CProperty& property);
    virtual void InvalidateVideoStream(SVideoStreamId id);
    virtual void InvalidateAudioStream(SAudioStreamId id);
    virtual void InvalidateEventStream(int input);

protected:
    // Queues body(answer) as a job; answer is the host's callback, answered at most once
    // whichever of the body, the error path, a cancel or the queue's end answers first.
    // A job that cannot be queued is answered at once with RTN_INTERNAL_ERROR.
    template <class F>
    CAsyncOp pushJob(F body, const CCallback& cb) {
        // Made before the try block because the job, the queued details and the catch handler must
        // share one answer-once callback; separate ones could each answer the host.
        CCallback once = tavix_utility::v1_0::AnswerOnce(cb);
        try {
            // The body runs later on the worker, so it must own copies of any arguments that end
            // with the host's call. The lambda is not mutable, so body is called as const.
            CFunction job([body = std::move(body), once] { body(once); });
            // The worker may run and answer the job before this returns, so the host can get its
            // callback before it holds the CAsyncOp. Should push_back throw after linking the
            // entry, both the job and the handler below may answer, and once lets only the first
            // through.
            return m_queue->push_back(std::make_shared<tavix_utility::v1_0::CAsyncCmdDetails>(std::move(job), once));
        } catch (...) {
            // Runs on the caller's thread, so the host is answered before pushJob returns; with
            // the answer given there is nothing left to cancel.
            answerUnqueued(once);
            return CAsyncOp::Noncancelable();
        }
    }

    // Shared because the object factory takes the context as a shared pointer for cameras and PTZ
    // controllers.
    boost::shared_ptr<IDeviceContext> m_deviceContext;
    CString m_deviceAddress;
    // Holds its own copy, so the constructor's pointer need only last for that call.
    std::string m_dataDirectory;
    boost::shared_ptr<CTavixModelList> m_catalogue;
    // Shared with the worker thread, which may outlive the controller by the rest of one pass
    // when the host deletes the controller from inside a callback on that thread.
    std::shared_ptr<std::atomic<bool>> m_running;
    // Must come from JobQueue::Create, since push_back calls shared_from_this. Jobs still queued
    // are answered when the last owner lets go, so a worker that holds a reference delays those
    // answers.
    std::shared_ptr<JobQueue> m_queue;
    // A std::thread destroyed while still joinable ends the process, so it must be joined or
    // detached first.
    std::shared_ptr<std::thread> m_thread;
    // Declared after the queue and thread and so released before them; the worker must be finished
    // with it by then.
    boost::shared_ptr<CTavixCamera> m_camera;
    std::mutex m_eventMutex;
    // Has no default constructor, so the constructor's initialiser list must supply its fetch
    // function. Keys include the parameters, so one name with two parameter sets gives two
    // entries.
    COvapiCache m_cache;

private:
    // The queue's stop() has to come before a join: it makes take() return null at once even with
    // jobs queued, where otherwise the join could last until take()'s deadline.
    void stopWorker();
    // Called from pushJob's catch handler, so anything it throws would leave pushJob and reach the
    // host's call.
    void answerUnqueued(const CCallback& once);
    // The camera's initialize(), with what its first attempt throws counted as a failure.
    bool cameraInitialized(const char* where);
    IPtzController* makePtzController(int input, COptional<CError>& error);
};

} // namespace v1_0
} // namespace tavix_controller
} // namespace orvane
