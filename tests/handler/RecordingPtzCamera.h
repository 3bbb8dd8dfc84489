// A camera whose PTZ operations record their calls and answer what the test set, so PTZ
// controller tests see exactly what reaches the camera, in which order and when.
//   auto camera = boost::make_shared<RecordingPtzCamera>(context, "127.0.0.1");
//   camera->setAnswer("AddPtzPresetPos", CError(RTN_FAILURE, ORIGIN_DEVICE, "refused"));
//   camera->holdNext("SetAbsolutePtz");          // the worker blocks inside that call
//   ... camera->calls() == {"SetRelativePtz(2,1,2,3,7,6)"}
#pragma once

#include <camera/tavixCamera.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace testcam {

using device_handler::v1_0::CError;
using device_handler::v1_0::CString;

// Stands in for the device below the PTZ controller. Overridden operations pass through call(),
// which logs the text and time, blocks if that operation is held, and then returns the configured
// answer. Feature queries pass through check() into a separate log. One mutex guards logs, answers
// and hold state, because tests read them while the controller's worker is calling.
class RecordingPtzCamera : public tavix_camera_base::v1_0::CTavixCamera {
public:
    typedef std::chrono::steady_clock Clock;

    struct Features {
        bool absolute = true, relative = true, continuous = true, flip = false, presets = true, patterns = true;
    };

    using CTavixCamera::CTavixCamera;
    // Supplies a model list and directory built on a path that is not meant to exist, so tests
    // need no files. Tests that receive a catalogue from a device controller use the inherited
    // constructors.
    RecordingPtzCamera(const boost::shared_ptr<device_handler::v1_0::IDeviceContext>& context, const char* address)
        : CTavixCamera(context, address, boost::make_shared<tavix_utility::v1_0::CTavixModelList>("/nonexistent"),
                       "/nonexistent") {}
    // The initialisation thread has to stop here, while the overrides and members of this class
    // still exist. Once this destructor ends, virtual calls would reach the base class.
    ~RecordingPtzCamera() override { StopInitializeThread(); }

    using CTavixCamera::GetPtzPosition;

    // What the camera answers; set before the controller runs.
    Features features;
    // Counts are text, as the camera reports them, so a test can also supply something like "abc".
    std::string presetCount = "8", patternCount = "4";
    // The order is pan, tilt, zoom, iris, focus. Like the features and counts, these are read
    // without the mutex, so change them only while no operation is running.
    std::string position[5] = {"", "", "", "", ""};

    // An answer stays in force until it is replaced, and clear() does not remove it. Operations
    // without one succeed.
    void setAnswer(const std::string& operation, const CError& answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[operation] = answer;
    }
    // The next call of that operation blocks until release(); entered() tells it has started.
    void holdNext(const std::string& operation) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = operation;
        // Both flags are reset so that an earlier release() does not let the new hold straight
        // through. Only one operation can be held at a time.
        m_entered = m_released = false;
    }
    // Returns false on timeout. If the held call has already begun, the condition is true and this
    // returns at once.
    bool waitEntered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [this] { return m_entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        // waitEntered() and the held call share one condition variable, so all waiters are woken
        // and each checks its own flag.
        m_cond.notify_all();
    }

    // Calls of the moving and slot operations, as "Name(arg,...)"; feature checks apart.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> checks() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_checks;
    }
    // When the last call of that name began.
    Clock::time_point calledAt(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_times.find(name);
        return it == m_times.end() ? Clock::time_point() : it->second;
    }
    // Answers, call times and a pending hold are kept; only the two logs are emptied.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_checks.clear();
    }

    // Initialised without a device, so a device controller lets PTZ controllers be made.
    bool InitializeEx() override { return true; }
    bool IsPtzCamera() override { return true; }

    bool IsAbsolutePtzSupported() override { return check("IsAbsolutePtzSupported", features.absolute); }
    bool IsRelativePtzSupported() override { return check("IsRelativePtzSupported", features.relative); }
    bool IsContinuousPtzSupported() override { return check("IsContinuousPtzSupported", features.continuous); }
    bool IsPtzFlipSupported() override { return check("IsPtzFlipSupported", features.flip); }
    bool IsPtzPresetSupported() override { return check("IsPtzPresetSupported", features.presets); }
    bool IsPtzPatternSupported() override { return check("IsPtzPatternSupported", features.patterns); }

    CError GetPtzPosition(int input, std::string& pan, std::string& tilt, std::string& zoom, std::string& iris,
                          std::string& focus) override {
        CError answer = call("GetPtzPosition", input);
        // A CError is true when it carries an error, so the outputs are filled only on success and
        // are otherwise left as the caller had them.
        if (!answer) {
            pan = position[0];
            tilt = position[1];
            zoom = position[2];
            iris = position[3];
            focus = position[4];
        }
        return answer;
    }
    CError GetPtzPresetCount(int input, CString& value) override {
        CError answer = call("GetPtzPresetCount", input);
        if (!answer)
            value = CString(presetCount);
        return answer;
    }
    CError GetPtzPatternCount(int input, CString& value) override {
        CError answer = call("GetPtzPatternCount", input);
        if (!answer)
            value = CString(patternCount);
        return answer;
    }

    CError SetAbsolutePtz(int i, int a, int b, int c) override { return call("SetAbsolutePtz", i, a, b, c); }
    CError SetRelativePtz(int i, int a, int b, int c, int d, int e) override {
        return call("SetRelativePtz", i, a, b, c, d, e);
    }
    CError SetContinuousPtz(int i, int a, int b, int c) override { return call("SetContinuousPtz", i, a, b, c); }
    CError SetContinuousPtzFocus(int i, int a) override { return call("SetContinuousPtzFocus", i, a); }
    CError SetContinuousPtzIris(int i, int a) override { return call("SetContinuousPtzIris", i, a); }
    CError SetPtzFlipped(int i) override { return call("SetPtzFlipped", i); }
    CError SetLensRefocus(int i) override { return call("SetLensRefocus", i); }
    CError SetPtzPosition(int i, const CString& v) override { return call("SetPtzPosition", i, quoted(v)); }
    CError SetPtzPanPos(int i, const CString& v) override { return call("SetPtzPanPos", i, quoted(v)); }
    CError SetPtzTiltPos(int i, const CString& v) override { return call("SetPtzTiltPos", i, quoted(v)); }
    CError SetPtzZoomPos(int i, const CString& v) override { return call("SetPtzZoomPos", i, quoted(v)); }
    CError AddPtzPresetPos(int i, int n) override { return call("AddPtzPresetPos", i, n); }
    CError SetPtzPresetPos(int i, int n) override { return call("SetPtzPresetPos", i, n); }
    CError CallPtzPresetPos(int i, int n) override { return call("CallPtzPresetPos", i, n); }
    CError ClearPtzPresetPos(int i, int n) override { return call("ClearPtzPresetPos", i, n); }
    CError SelectPtzPattern(int i, int n) override { return call("SelectPtzPattern", i, n); }
    CError StartPtzPatternRecord(int i, int n) override { return call("StartPtzPatternRecord", i, n); }
    CError StopPtzPatternRecord(int i, int n) override { return call("StopPtzPatternRecord", i, n); }
    CError CancelPtzPatternRecord(int i, int n) override { return call("CancelPtzPatternRecord", i, n); }
    CError ClearPtzPatternRecord(int i, int n) override { return call("ClearPtzPatternRecord", i, n); }

private:
    // The quotes distinguish text arguments from numbers in the log: SetPtzPanPos(2,"17") was
    // given a string.
    static std::string quoted(const CString& text) { return "\"" + text.str() + "\""; }

    bool check(const char* name, bool answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_checks.push_back(name);
        return answer;
    }

    // The separator is empty before the first argument and a comma afterwards, so 2, 1, 1, 1
    // becomes SetAbsolutePtz(2,1,1,1). The call is logged before any hold, which makes it visible
    // in calls() while it is still blocked.
    template <class... Args>
    CError call(const std::string& name, const Args&... args) {
        std::ostringstream text;
        text << name << "(";
        const char* separator = "";
        ((text << separator << args, separator = ","), ...);
        text << ")";
        std::unique_lock<std::mutex> lock(m_mutex);
        m_times[name] = Clock::now();
        m_calls.push_back(text.str());
        if (m_hold == name) {
            // Cleared so that only this call blocks and later ones of the same name pass.
            m_hold.clear();
            m_entered = true;
            m_cond.notify_all();
            // Waiting releases the mutex, so the test can read the logs, change answers and call
            // release() in the meantime. If release() came first, the wait ends immediately.
            m_cond.wait(lock, [this] { return m_released; });
        }
        // The answer is looked up after the hold, so one set while the call was blocked still
        // applies.
        auto it = m_answers.find(name);
        return it == m_answers.end() ? CError::Success() : it->second;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<std::string, CError> m_answers;
    std::map<std::string, Clock::time_point> m_times;
    std::vector<std::string> m_calls, m_checks;
    std::string m_hold;
    bool m_entered = false, m_released = false;
};

} // namespace testcam
} // namespace orvane
