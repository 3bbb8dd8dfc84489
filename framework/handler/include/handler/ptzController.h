// The PTZ controller handed to the host for one camera input: capability queries, the flip move
// and the menu operations answer on the caller's thread, everything else is queued for the
// controller's own worker thread, which calls the camera and keeps the preset and pattern slots
// of the input's configuration database in step.
#pragma once

#include "handler/asyncCmdDetails.h"
#include "handler/asyncQueue.h"

#include <halden/hdnBaseInterfaces.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
class CTavixCamera;
}
} // namespace tavix_camera_base

namespace tavix_ptz_controller {
namespace v1_0 {

using device_handler::PtzAxis;
using device_handler::PtzFeature;
using device_handler::PtzMovement;
using device_handler::v1_0::CAsyncOp;
using device_handler::v1_0::CAuthentication;
using device_handler::v1_0::CCallback;
using device_handler::v1_0::CString;
using device_handler::v1_0::IDeviceContext;

// Wall-clock milliseconds since 1970-01-01 UTC.
int64_t gettime();

class CPtzController : public device_handler::v1_0::CBasePtzController {
public:
    typedef tavix_camera_base::v1_0::CTavixCamera Camera;
    typedef boost::shared_ptr<IDeviceContext> ContextPtr;

    // Both pointers must hold objects; starts the worker thread.
    CPtzController(const ContextPtr& context, int input, const std::string& address,
                   const boost::shared_ptr<Camera>& camera, unsigned patternCount);
    ~CPtzController() override;

    CAsyncOp queryMovement(PtzAxis axis, PtzMovement movement, bool& supported, const CCallback& cb) override;
    CAsyncOp queryAxisMovement(PtzAxis axis, PtzMovement& movements, const CCallback& cb) override;
    CAsyncOp queryFeature(PtzFeature feature, bool& supported, const CCallback& cb) override;
    CAsyncOp getPosition(int& x, int& y, int& z, const CCallback& cb) override;
    CAsyncOp getCodedPosition(CString& position, const CCallback& cb) override;
    CAsyncOp getAxisPosition(PtzAxis axis, int& position, const CCallback& cb) override;
    CAsyncOp moveTo(int x, int y, int z, const CCallback& cb) override;
    CAsyncOp moveToCodedPosition(const CString& position, const CCallback& cb) override;
    CAsyncOp moveAxisTo(PtzAxis axis, int position, const CCallback& cb) override;
    CAsyncOp moveToFlipped(const CCallback& cb) override;
    CAsyncOp moveBy(int x, int y, int z, int width, int height, int px, int py, const CCallback& cb) override;
    CAsyncOp moveAt(int x, int y, int z, const CCallback& cb) override;
    CAsyncOp moveFocusAt(int speed, const CCallback& cb) override;
    CAsyncOp moveIrisAt(int speed, const CCallback& cb) override;
    CAsyncOp addPreset(int& slot, const CCallback& cb) override;
    CAsyncOp setPreset(int slot, const CCallback& cb) override;
    CAsyncOp selectPreset(int slot, const CCallback& cb) override;
    CAsyncOp clearPreset(int slot, const CCallback& cb) override;
    CAsyncOp selectPattern(int pattern, const CCallback& cb) override;
    CAsyncOp beginPatternRecord(int pattern, const CCallback& cb) override;
    CAsyncOp endPatternRecord(const CCallback& cb) override;
    CAsyncOp cancelPatternRecord(const CCallback& cb) override;
    CAsyncOp clearPattern(int pattern, const CCallback& cb) override;
    CAsyncOp EnterMenu(const CCallback& cb) override;
    CAsyncOp ExitMenu(const CCallback& cb) override;
    CAsyncOp MenuSelect(const CCallback& cb) override;
    CAsyncOp MenuUp(const CCallback& cb) override;
    CAsyncOp MenuDown(const CCallback& cb) override;
    CAsyncOp MenuLeft(const CCallback& cb) override;
    CAsyncOp MenuRight(const CCallback& cb) override;
    CAsyncOp LensRefocus(const CCallback& cb) override;

    virtual void ThreadRun();
    // 0 when the camera read the position, -1 otherwise.
    virtual int getPTZPos(std::string& pan, std::string& tilt, std::string& zoom, std::string& iris,
                          std::string& focus);

    // Job bodies, on the worker thread; each answers cb once, as its last step.
    virtual void getPositionSync(int& pan, int& tilt, int& zoom, const CCallback& cb, CAuthentication& auth);
    virtual void getCodedPositionSync(CString& position, const CCallback& cb, CAuthentication& auth);
    virtual void getAxisPositionSync(PtzAxis axis, int& value, const CCallback& cb, CAuthentication& auth);
    virtual void moveToSync(int a, int b, int c, const CCallback& cb, CAuthentication& auth);
    virtual void moveToCodedPositionSync(const CString& position, const CCallback& cb, CAuthentication& auth);
    virtual void moveAxisToSync(PtzAxis axis, int value, const CCallback& cb, CAuthentication& auth);
    virtual void moveBySync(int b1, int b2, int b3, int b4, int b5, const CCallback& cb, CAuthentication& auth);
    virtual void moveAtSync(int a, int b, int c, const CCallback& cb, CAuthentication& auth);
    virtual void addPresetSync(int& preset, const CCallback& cb, CAuthentication& auth);
    virtual void setPresetSync(int preset, const CCallback& cb, CAuthentication& auth);
    virtual void selectPresetSync(int preset, const CCallback& cb, CAuthentication& auth);
    virtual void clearPresetSync(int preset, const CCallback& cb, CAuthentication& auth);
    virtual void selectPatternSync(int pattern, const CCallback& cb, CAuthentication& auth);
    virtual void beginPatternRecordSync(int pattern, const CCallback& cb, CAuthentication& auth);
    virtual void endPatternRecordSync(const CCallback& cb, CAuthentication& auth);
    virtual void cancelPatternRecordSync(const CCallback& cb, CAuthentication& auth);
    virtual void clearPatternSync(int pattern, const CCallback& cb, CAuthentication& auth);
    virtual void LensRefocusSync(const CCallback& cb, const CAuthentication& auth);

    void moveFocusAtSync(int value, const CCallback& cb, CAuthentication& auth);
    void moveIrisAtSync(int value, const CCallback& cb, CAuthentication& auth);

private:
    typedef tavix_utility::v1_0::CAsyncCmdDetailsPtr Job;
    typedef handler_impl::CThreadAsyncQueue<Job> JobQueue;

    // What the worker needs beyond one job: it outlives the controller when the host deletes
    // the controller from inside a callback on the worker itself.
    struct SWorker {
        std::atomic<bool> running{true};
        // Wakes a pattern-recording wait when the controller goes.
        std::mutex waitMutex;
        std::condition_variable waitCond;
        std::shared_ptr<JobQueue> queue;
    };

    CAsyncOp push(const boost::function<void(const CCallback&, CAuthentication&)>& body, const CCallback& cb);
    CAsyncOp answerNow(const boost::function<device_handler::v1_0::CError()>& body, const CCallback& cb);
    // Pan, tilt, zoom, iris and focus texts; false when the camera could not read them.
    bool readPosition(std::string (&texts)[5]);
    // The count the camera reports, or its error.
    device_handler::v1_0::CError readCount(bool presets, int& count);
    // The same, refusing a number outside 0 to count - 1.
    device_handler::v1_0::CError readCount(bool presets, int number, int& count);
    // Waits out the shortest recording, then stops or cancels it on the camera.
    void finishPatternRecord(bool stop, const CCallback& cb);
    // False when the controller is going away before the time.
    bool sleepUntil(std::chrono::steady_clock::time_point when);

    int m_input;
    std::string m_address;
    boost::shared_ptr<IDeviceContext> m_context;
    boost::shared_ptr<Camera> m_camera;
    boost::shared_ptr<boost::thread> m_thread;
    boost::shared_ptr<SWorker> m_worker;
    int m_recordingPattern;
    // Steady, not wall-clock: a clock step must not shorten the recording the camera gets.
    std::chrono::steady_clock::time_point m_recordingStart;
    unsigned m_patternCount;
};

} // namespace v1_0
} // namespace tavix_ptz_controller
} // namespace orvane
