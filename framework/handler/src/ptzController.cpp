/*
 * Turns the host's pan, tilt, zoom, preset and pattern requests into camera calls, run one at a
 * time on a worker thread that the controller starts. A request method binds its Sync body and
 * gives it to push; ThreadRun takes the job from the queue and the body answers through the
 * callback. Capability queries and the flip move run on the caller's thread through answerNow, and
 * menu requests are refused at once. Preset and pattern operations also keep the configuration
 * database in step with the camera. The recording state has no lock, because the worker uses it
 * and the destructor reads it after the worker is done.
 */
#include "handler/ptzController.h"

#include "handler/tavixCommon.h"

#include "decimalText.h"
#include "hostBoundary.h"

#include <camera/tavixCamera.h>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <sys/time.h>

#include <memory>

namespace orvane {
namespace tavix_ptz_controller {
namespace v1_0 {

using namespace boost::placeholders;
using device_handler::Call;
using device_handler::ORIGIN_HANDLER;
using device_handler::ORIGIN_UNSPECIFIED;
using device_handler::RTN_CANCELED;
using device_handler::RTN_NOT_ACCESSIBLE;
using device_handler::RTN_NOT_SUPPORTED;
using device_handler::RTN_OUT_OF_RANGE;
using device_handler::RTN_SUCCESS;
using device_handler::v1_0::CError;
using device_handler::v1_0::CFunction;
using device_handler::v1_0::IConfigDbProxy;
using tavix_utility::v1_0::CAsyncCmdDetails;
using tavix_utility::v1_0::CTavixCommon;
using tavix_utility::v1_0::InternalError;

namespace {

// These two values tell DBClearPTZPreDefine whether the number it clears is a preset or a pattern.
const int kPresetKind = 0;
const int kPatternKind = 1;
// The shortest pattern recording the camera is given.
const std::chrono::milliseconds kShortestRecording(3000);
// Bounds each wait on the queue, so an idle worker looks at its running flag again at least about
// every 200 ms.
const std::chrono::milliseconds kIdleWait(200);

// Every number the camera gives as text (counts, positions), as a signed int.
int DecimalValue(const std::string& text) { return static_cast<int>(tavix_utility::v1_0::LowDecimalBits(text)); }

CAsyncOp MenuNotSupported(const char* name, const CCallback& cb) {
    Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, str(boost::format("\"%1%\" is not supported") % name)));
    return CAsyncOp::Noncancelable();
}

} // namespace

// Wall-clock time in milliseconds: 5 s and 250000 us give 5 * 1000 + 250 = 5250. The cast comes
// before the multiplication so that the product is computed in 64 bits even where tv_sec is
// narrower. Recording times use the steady clock instead, which a clock change does not move.
int64_t gettime() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

CPtzController::CPtzController(const ContextPtr& context, int input,
                               const std::string& address, const boost::shared_ptr<Camera>& camera,
                               unsigned patternCount)
    : m_input(input), m_address(address), m_context(context), m_camera(camera),
      m_worker(boost::make_shared<SWorker>()), m_recordingPattern(-1), m_patternCount(patternCount) {
    // The queue must exist before the thread starts, since ThreadRun reads the worker block and
    // its queue at once. Starting the thread is the last step, when all other members are set.
    m_worker->queue = JobQueue::Create();
    m_thread = boost::make_shared<boost::thread>(boost::bind(&CPtzController::ThreadRun, this));
}

CPtzController::~CPtzController() {
    {
        // Under the wait's mutex, so a pattern-recording wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_worker->waitMutex);
        // The flag is cleared before the wake-up and the queue stop, so whichever wait the worker
        // leaves, it finds the flag false and ends its loop.
        m_worker->running = false;
    }
    m_worker->waitCond.notify_all();
    m_worker->queue->stop();
    // Deleted from inside a callback on the worker itself: the worker ends on its own once the
    // job returns, and then drops the queue.
    if (m_thread->get_id() == boost::this_thread::get_id())
        m_thread->detach();
    else
        m_thread->join();
    // The worker is done with the recording state (or this is the worker). A recording that was
    // neither ended nor cancelled would leave the head recording: cancel it, bounded by the
    // camera's own request time-out.
    if (m_recordingPattern != -1) {
        // A destructor must not throw, so a camera that fails here is ignored; there is no
        // callback left to tell.
        try {
            m_camera->CancelPtzPatternRecord(m_input, m_recordingPattern);
        } catch (...) {
        }
        m_recordingPattern = -1;
    }
}

void CPtzController::ThreadRun() {
    // Held here, not through this: the host may delete the controller inside a callback.
    const boost::shared_ptr<SWorker> worker = m_worker;
    // After a job that deleted the controller, this test reads the local block, finds running
    // false and ends the loop without touching a member.
    while (worker->running) {
        // The result is empty when nothing arrived in time. An entry that JobQueue::Start refuses
        // is skipped without running its job, and the loop goes back to the flag.
        JobQueue::SEntryPtr entry = worker->queue->take(std::chrono::steady_clock::now() + kIdleWait);
        if (!entry || !entry->item || !JobQueue::Start(entry))
            continue;
        try {
            entry->item->job();
        } catch (...) {
            // Answers only when the body has not: its callback is shared with the job.
            entry->item->callErrOperation();
        }
    }
}

// Completes a half-bound body with its callback and credentials and queues it. The credentials are
// read when the request is made, not when it runs, and the job keeps its own copy, which the
// body's reference parameter refers to. The body holds a plain pointer to the controller, which is
// why the destructor joins the worker.
CAsyncOp CPtzController::push(const boost::function<void(const CCallback&, CAuthentication&)>& body,
                              const CCallback& cb) {
    // The body and ThreadRun's catch block both hold this callback, so it has to be limited to one
    // answer: a body that answers and then throws would otherwise answer twice.
    CCallback answer = tavix_utility::v1_0::AnswerOnce(cb);
    // Outside the catch: the context's own call may be what threw.
    CAuthentication auth;
    try {
        auth = m_context->getAuthentication();
        CFunction job(boost::bind(body, answer, auth));
        return m_worker->queue->push_back(std::make_shared<CAsyncCmdDetails>(job, answer));
    } catch (...) {
        // The host learns of a failure to queue through the callback, like any other error, with
        // the password masked in the text. If reading the credentials was what threw, auth is
        // still empty and nothing is masked.
        Call(answer, InternalError(auth));
        return CAsyncOp::Noncancelable();
    }
}

// The operations answered on the caller's thread: what the camera throws becomes the answer.
CAsyncOp CPtzController::answerNow(const boost::function<CError()>& body, const CCallback& cb) {
    // The body finishes before the callback runs, so the caller's output variables are already
    // written when the host gets its answer. It also finishes before this method returns, which
    // lets the callers' lambdas capture their parameters by reference.
    CError result = CError::Success();
    try {
        result = body();
    } catch (...) {
        result = InternalError(m_context->getAuthentication());
    }
    Call(cb, result);
    return CAsyncOp::Noncancelable();
}

// Tests one kind of movement per call: 1 and 2 ask for absolute, 4 for relative, 8 for continuous
// movement and 16 for the flip. An axis outside 0 to 2 or another movement value, a sum such as 12
// included, answers success with supported false.
CAsyncOp CPtzController::queryMovement(PtzAxis axis, PtzMovement movement, bool& supported, const CCallback& cb) {
    return answerNow([&]() -> CError {
        supported = false;
        if (axis >= 0 && axis <= 2) {
            switch (movement) {
            case 1:
            case 2:
                supported = m_camera->IsAbsolutePtzSupported();
                break;
            case 4:
                supported = m_camera->IsRelativePtzSupported();
                break;
            case 8:
                supported = m_camera->IsContinuousPtzSupported();
                break;
            case 16:
                supported = m_camera->IsPtzFlipSupported();
                break;
            default:
                break;
            }
        }
        return CError::Success();
    }, cb);
}

CAsyncOp CPtzController::queryAxisMovement(PtzAxis axis, PtzMovement& movements, const CCallback& cb) {
    return answerNow([&]() -> CError {
        // Written first, so a camera with no kind of movement answers 0 rather than the caller's value.
        movements = PtzMovement(0);
        if (axis >= 0 && axis <= 2) {
            if (m_camera->IsRelativePtzSupported() || m_camera->IsContinuousPtzSupported())
                movements = PtzMovement(12);
            if (m_camera->IsAbsolutePtzSupported())
                movements = PtzMovement(3);
        }
        return CError::Success();
    }, cb);
}

// Feature 0 asks for presets and 1 for patterns; any other number answers success with supported
// false.
CAsyncOp CPtzController::queryFeature(PtzFeature feature, bool& supported, const CCallback& cb) {
    return answerNow([&]() -> CError {
        supported = false;
        if (feature == 0)
            supported = m_camera->IsPtzPresetSupported();
        else if (feature == 1)
            supported = m_camera->IsPtzPatternSupported();
        return CError::Success();
    }, cb);
}

CAsyncOp CPtzController::getPosition(int& x, int& y, int& z, const CCallback& cb) {
    // _1 and _2 stay open for push, which fills in the callback and the credentials. boost::ref
    // makes the job write straight into the caller's variables, so these must stay alive until the
    // callback has been answered.
    return push(boost::bind(&CPtzController::getPositionSync, this, boost::ref(x), boost::ref(y), boost::ref(z),
                            _1, _2),
                cb);
}

CAsyncOp CPtzController::getCodedPosition(CString& position, const CCallback& cb) {
    return push(boost::bind(&CPtzController::getCodedPositionSync, this, boost::ref(position), _1, _2), cb);
}

CAsyncOp CPtzController::getAxisPosition(PtzAxis axis, int& position, const CCallback& cb) {
    return push(boost::bind(&CPtzController::getAxisPositionSync, this, axis, boost::ref(position), _1, _2), cb);
}

CAsyncOp CPtzController::moveTo(int x, int y, int z, const CCallback& cb) {
    return push(boost::bind(&CPtzController::moveToSync, this, x, y, z, _1, _2), cb);
}

CAsyncOp CPtzController::moveToCodedPosition(const CString& position, const CCallback& cb) {
    // The bind stores its own CString object, because the job runs after this call has returned
    // and the caller's reference may be gone by then.
    return push(boost::bind(&CPtzController::moveToCodedPositionSync, this, position, _1, _2), cb);
}

CAsyncOp CPtzController::moveAxisTo(PtzAxis axis, int position, const CCallback& cb) {
    return push(boost::bind(&CPtzController::moveAxisToSync, this, axis, position, _1, _2), cb);
}

CAsyncOp CPtzController::moveToFlipped(const CCallback& cb) {
    // This move does not go through the queue: the caller's thread waits for the camera, and moves
    // queued earlier may still be pending when it is sent.
    return answerNow([this] { return m_camera->SetPtzFlipped(m_input); }, cb);
}

CAsyncOp CPtzController::moveBy(int x, int y, int z, int width, int height, int px, int py, const CCallback& cb) {
    (void)width;
    (void)height;
    return push(boost::bind(&CPtzController::moveBySync, this, x, y, z, px, py, _1, _2), cb);
}

CAsyncOp CPtzController::moveAt(int x, int y, int z, const CCallback& cb) {
    return push(boost::bind(&CPtzController::moveAtSync, this, x, y, z, _1, _2), cb);
}

CAsyncOp CPtzController::moveFocusAt(int speed, const CCallback& cb) {
    return push(boost::bind(&CPtzController::moveFocusAtSync, this, speed, _1, _2), cb);
}

CAsyncOp CPtzController::moveIrisAt(int speed, const CCallback& cb) {
    return push(boost::bind(&CPtzController::moveIrisAtSync, this, speed, _1, _2), cb);
}

CAsyncOp CPtzController::addPreset(int& slot, const CCallback& cb) {
    return push(boost::bind(&CPtzController::addPresetSync, this, boost::ref(slot), _1, _2), cb);
}

CAsyncOp CPtzController::setPreset(int slot, const CCallback& cb) {
    return push(boost::bind(&CPtzController::setPresetSync, this, slot, _1, _2), cb);
}

CAsyncOp CPtzController::selectPreset(int slot, const CCallback& cb) {
    return push(boost::bind(&CPtzController::selectPresetSync, this, slot, _1, _2), cb);
}

CAsyncOp CPtzController::clearPreset(int slot, const CCallback& cb) {
    return push(boost::bind(&CPtzController::clearPresetSync, this, slot, _1, _2), cb);
}

CAsyncOp CPtzController::selectPattern(int pattern, const CCallback& cb) {
    return push(boost::bind(&CPtzController::selectPatternSync, this, pattern, _1, _2), cb);
}

CAsyncOp CPtzController::beginPatternRecord(int pattern, const CCallback& cb) {
    return push(boost::bind(&CPtzController::beginPatternRecordSync, this, pattern, _1, _2), cb);
}

CAsyncOp CPtzController::endPatternRecord(const CCallback& cb) {
    return push(boost::bind(&CPtzController::endPatternRecordSync, this, _1, _2), cb);
}

CAsyncOp CPtzController::cancelPatternRecord(const CCallback& cb) {
    return push(boost::bind(&CPtzController::cancelPatternRecordSync, this, _1, _2), cb);
}

CAsyncOp CPtzController::clearPattern(int pattern, const CCallback& cb) {
    return push(boost::bind(&CPtzController::clearPatternSync, this, pattern, _1, _2), cb);
}

CAsyncOp CPtzController::EnterMenu(const CCallback& cb) { return MenuNotSupported("EnterMenu", cb); }
CAsyncOp CPtzController::ExitMenu(const CCallback& cb) { return MenuNotSupported("ExitMenu", cb); }
CAsyncOp CPtzController::MenuSelect(const CCallback& cb) { return MenuNotSupported("MenuSelect", cb); }
CAsyncOp CPtzController::MenuUp(const CCallback& cb) { return MenuNotSupported("MenuUp", cb); }
CAsyncOp CPtzController::MenuDown(const CCallback& cb) { return MenuNotSupported("MenuDown", cb); }
CAsyncOp CPtzController::MenuLeft(const CCallback& cb) { return MenuNotSupported("MenuLeft", cb); }
CAsyncOp CPtzController::MenuRight(const CCallback& cb) { return MenuNotSupported("MenuRight", cb); }

CAsyncOp CPtzController::LensRefocus(const CCallback& cb) {
    // The body takes the snapshot by constant reference, unlike the others.
    return push(boost::bind(&CPtzController::LensRefocusSync, this, _1, _2), cb);
}

// Reduces the camera's answer to 0 or -1. Its error code and text are dropped here, so the
// position readers answer a general RTN_NOT_ACCESSIBLE.
int CPtzController::getPTZPos(std::string& pan, std::string& tilt, std::string& zoom, std::string& iris,
                              std::string& focus) {
    CError result = m_camera->GetPtzPosition(m_input, pan, tilt, zoom, iris, focus);
    return result.getCode() == RTN_SUCCESS ? 0 : -1;
}

// Fills the array in the fixed order pan, tilt, zoom, iris, focus. getAxisPositionSync uses the
// axis number as an index into it, so the first three places must stay as they are.
bool CPtzController::readPosition(std::string (&texts)[5]) {
    return getPTZPos(texts[0], texts[1], texts[2], texts[3], texts[4]) == 0;
}

void CPtzController::getPositionSync(int& pan, int& tilt, int& zoom, const CCallback& cb, CAuthentication&) {
    std::string texts[5];
    if (!readPosition(texts))
        return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Could not access device"));
    // The outputs are written only after a successful read, so a failed one leaves the caller's
    // values alone. Only the whole part of a text counts: "-12.7" gives -12, and a text without
    // digits gives 0.
    pan = DecimalValue(texts[0]);
    tilt = DecimalValue(texts[1]);
    zoom = DecimalValue(texts[2]);
    Call(cb, CError::Success());
}

void CPtzController::getCodedPositionSync(CString& position, const CCallback& cb, CAuthentication&) {
    std::string texts[5];
    if (!readPosition(texts))
        return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Could not access device"));
    // The camera's texts go in unparsed, so fractions are kept: "10.5", "-5", "3", "0" and "7"
    // give "pan=10.5&tilt=-5&zoom=3&iris=0&focus=7".
    position = CString(str(boost::format("pan=%1%&tilt=%2%&zoom=%3%&iris=%4%&focus=%5%") % texts[0] % texts[1] %
                           texts[2] % texts[3] % texts[4]));
    Call(cb, CError::Success());
}

void CPtzController::getAxisPositionSync(PtzAxis axis, int& value, const CCallback& cb, CAuthentication&) {
    std::string texts[5];
    if (!readPosition(texts))
        return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Could not access device"));
    // The range test guards the array index; an axis outside 0 to 2 gives 0 with a success answer,
    // while moveAxisToSync refuses such an axis.
    value = axis >= 0 && axis <= 2 ? DecimalValue(texts[axis]) : 0;
    Call(cb, CError::Success());
}

void CPtzController::moveToSync(int a, int b, int c, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetAbsolutePtz(m_input, a, b, c));
}

void CPtzController::moveToCodedPositionSync(const CString& position, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetPtzPosition(m_input, position));
}

void CPtzController::moveAxisToSync(PtzAxis axis, int value, const CCallback& cb, CAuthentication&) {
    const CString text(std::to_string(value));
    switch (axis) {
    case 0:
        return Call(cb, m_camera->SetPtzPanPos(m_input, text));
    case 1:
        return Call(cb, m_camera->SetPtzTiltPos(m_input, text));
    case 2:
        return Call(cb, m_camera->SetPtzZoomPos(m_input, text));
    default:
        return Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_UNSPECIFIED, "Not supported feature"));
    }
}

void CPtzController::moveBySync(int b1, int b2, int b3, int b4, int b5, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetRelativePtz(m_input, b1, b2, b3, b5, b4));
}

void CPtzController::moveAtSync(int a, int b, int c, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetContinuousPtz(m_input, a, b, c));
}

void CPtzController::moveFocusAtSync(int value, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetContinuousPtzFocus(m_input, value));
}

void CPtzController::moveIrisAtSync(int value, const CCallback& cb, CAuthentication&) {
    Call(cb, m_camera->SetContinuousPtzIris(m_input, value));
}

void CPtzController::LensRefocusSync(const CCallback& cb, const CAuthentication&) {
    Call(cb, m_camera->SetLensRefocus(m_input));
}

// Asks the camera object for its number of presets or patterns and leaves count untouched when
// that fails. A count text without digits becomes 0, which makes the range check below refuse
// every number.
CError CPtzController::readCount(bool presets, int& count) {
    CString text;
    CError result = presets ? m_camera->GetPtzPresetCount(m_input, text) : m_camera->GetPtzPatternCount(m_input, text);
    if (result.getCode() != RTN_SUCCESS)
        return result;
    count = DecimalValue(text.str());
    return CError::Success();
}

// Reads the count and checks the number against it in one step, so callers need to test a single
// result. Numbers start at 0: with a count of 8, 0 to 7 pass and 8 or -1 answer RTN_OUT_OF_RANGE.
CError CPtzController::readCount(bool presets, int number, int& count) {
    CError result = readCount(presets, count);
    // Returns in two cases with the right answer already in result: the error of a failed read, or
    // success for a number in range.
    if (result || (number >= 0 && number < count))
        return result;
    const char* format = presets ? "preset position %1% is out of range [0 ~ %2%]"
                                 : "pattern position %1% is out of range [0 ~ %2%]";
    return CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, str(boost::format(format) % number % count));
}

void CPtzController::addPresetSync(int& preset, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(true, count);
    if (result)
        return Call(cb, result);
    // The database comes first because it supplies the slot number that the camera call needs. The
    // slot is written with DBSetPreset only once the camera has accepted the position.
    result = CTavixCommon::DBAddPreset(m_context.get(), m_input, count, preset);
    if (result)
        return Call(cb, result);
    result = m_camera->AddPtzPresetPos(m_input, preset);
    if (result.getCode() == RTN_SUCCESS)
        return Call(cb, CTavixCommon::DBSetPreset(m_context.get(), m_input, count, preset));
    // The camera refused the position: give the slot back; the host still sees the number tried.
    CTavixCommon::DBClearPTZPreDefine(m_context.get(), kPresetKind, preset, m_input);
    // The outcome of giving the slot back is not looked at, so the host receives the camera's
    // error, which is the cause of the failure.
    Call(cb, result);
}

// Checks the range, then writes the database, then tells the camera. Each step runs only if the
// one before succeeded, so a number out of range or a database error ends the request before the
// camera stores anything.
void CPtzController::setPresetSync(int preset, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(true, preset, count);
    if (!result)
        result = CTavixCommon::DBSetPreset(m_context.get(), m_input, count, preset);
    if (result)
        return Call(cb, result);
    Call(cb, m_camera->SetPtzPresetPos(m_input, preset));
}

void CPtzController::selectPresetSync(int preset, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(true, preset, count);
    // The camera is asked to move only when the number is in range and the database accepts the
    // preset.
    if (!result)
        result = CTavixCommon::DBValidatePTZPreset(m_context.get(), preset, m_input);
    if (result)
        return Call(cb, result);
    Call(cb, m_camera->CallPtzPresetPos(m_input, preset));
}

void CPtzController::clearPresetSync(int preset, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(true, preset, count);
    // The database record goes before the camera's preset; if it cannot be cleared, the camera
    // keeps its preset too. clearPatternSync works in the opposite order.
    if (!result)
        result = CTavixCommon::DBClearPTZPreDefine(m_context.get(), kPresetKind, preset, m_input);
    if (result)
        return Call(cb, result);
    Call(cb, m_camera->ClearPtzPresetPos(m_input, preset));
}

void CPtzController::selectPatternSync(int pattern, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(false, pattern, count);
    if (result)
        return Call(cb, result);
    // Starts at 0, which counts as not recorded, so a pattern is selected only if the database
    // says 1 for it.
    char state = 0;
    {
        // The unique_ptr owns the proxy, and the block releases it before the camera call, so it
        // is not held during a slow request. For pattern 2 the key read is "pattern_valid_2".
        std::unique_ptr<IConfigDbProxy> db(m_context->getInputDb(device_handler::InputClass(0), m_input));
        if (!db)
            return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "cannot access configuration DB proxy."));
        result = db->getScalar("pattern_valid_" + std::to_string(pattern), state);
    }
    if (result)
        return Call(cb, result);
    if (state != 1)
        return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Pattern in not set properly"));
    Call(cb, m_camera->SelectPtzPattern(m_input, pattern));
}

void CPtzController::beginPatternRecordSync(int pattern, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(false, pattern, count);
    if (!result)
        result = m_camera->StartPtzPatternRecord(m_input, pattern);
    if (result)
        return Call(cb, result);
    // Set only after the camera has started recording, and before the database call. If the
    // database then fails, the host gets that error, but the recording is still known and can be
    // ended or cancelled, at the latest by the destructor.
    m_recordingPattern = pattern;
    m_recordingStart = std::chrono::steady_clock::now();
    Call(cb, CTavixCommon::DBAddPattern(m_context.get(), m_input, count, pattern));
}

void CPtzController::endPatternRecordSync(const CCallback& cb, CAuthentication&) { finishPatternRecord(true, cb); }

void CPtzController::cancelPatternRecordSync(const CCallback& cb, CAuthentication&) {
    finishPatternRecord(false, cb);
}

// Shared end of a recording: stop true keeps it, false discards it. Both need a recording begun
// through this controller and both wait until it has lasted the shortest time.
void CPtzController::finishPatternRecord(bool stop, const CCallback& cb) {
    int count = 0;
    // The count is not used further; the read serves as a check that the camera answers. If it
    // fails, the recording state stays as it is, so the host can try again.
    CError result = readCount(false, count);
    if (result)
        return Call(cb, result);
    if (m_recordingPattern == -1)
        return Call(cb, CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Invalid state of access"));
    // A request 1.2 s after the start waits the remaining 1.8 s on the worker, and jobs queued
    // behind it wait as well. When the destructor interrupts the wait, m_recordingPattern stays
    // set, which makes the destructor cancel the recording on the camera.
    if (!sleepUntil(m_recordingStart + kShortestRecording))
        return Call(cb, CError(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy"));
    result = stop ? m_camera->StopPtzPatternRecord(m_input, m_recordingPattern)
                  : m_camera->CancelPtzPatternRecord(m_input, m_recordingPattern);
    // Cleared even when the camera answers with an error, so a second end or cancel gets "Invalid
    // state of access". If the camera call throws, this line is not reached and the recording
    // still counts as open.
    m_recordingPattern = -1;
    Call(cb, result);
}

// Returns true once the time has come and false when the destructor ends the wait early. A time
// already past returns true at once, without a look at the running flag.
bool CPtzController::sleepUntil(std::chrono::steady_clock::time_point when) {
    if (std::chrono::steady_clock::now() >= when)
        return true;
    std::unique_lock<std::mutex> lock(m_worker->waitMutex);
    // wait_until returns the predicate's value, which is true when the worker is being stopped;
    // the negation turns that into false for the caller. The predicate also keeps a spurious
    // wake-up from cutting the wait short.
    return !m_worker->waitCond.wait_until(lock, when, [this] { return !m_worker->running; });
}

// The camera clears first and the database follows, so when the camera refuses, the database still
// lists the pattern it kept. If only the database step fails, the host gets that error although
// the camera's pattern is gone.
void CPtzController::clearPatternSync(int pattern, const CCallback& cb, CAuthentication&) {
    int count = 0;
    CError result = readCount(false, pattern, count);
    if (!result)
        result = m_camera->ClearPtzPatternRecord(m_input, pattern);
    if (result)
        return Call(cb, result);
    Call(cb, CTavixCommon::DBClearPTZPreDefine(m_context.get(), kPatternKind, pattern, m_input));
}

} // namespace v1_0
} // namespace tavix_ptz_controller
} // namespace orvane
