// GStreamer pieces shared by the stream-controller tests: a "stateprobe" element that records
// every state transition it goes through and refuses one on demand, a fixture around a pipeline
// holding one, a capture of the GStreamer debug log, and bus helpers.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// GStreamer as every test program sets it up, and the registration of "stateprobe"; safe to
// call again.
void InitGst();

// A new pipeline from a launch line, floating reference sunk; fails the test on error.
GstPipeline* Launch(const char* line);
// A child by name, one reference owned by the caller.
GstElement* Child(GstPipeline* pipeline, const char* name);

std::vector<GstStateChange> Transitions(GstElement* probe);
void ClearTransitions(GstElement* probe);
// The probe answers failure for that transition (0: none).
void FailOn(GstElement* probe, int transition);

struct StateChange {
    GstState oldState, newState, pending;
};
// Every state-changed message of that source now queued on the bus, oldest first; waits up to
// timeoutMs for the first one.
std::vector<StateChange> DrainStateChanges(GstBus* bus, GstObject* source, int timeoutMs = 0);
// The current state as it stands (read under the object lock).
GstState CurrentState(gpointer element);
// Blocks until the element's state change completed (or 5 s passed).
GstState WaitState(GstElement* element);
int RefCount(gpointer object);

// A pipeline launched from a line that holds a "stateprobe" named "probe", with its bus. A
// derived fixture drops what uses them before it calls TearDown here.
class ProbedPipelineTest : public ::testing::Test {
protected:
    void launch(const char* line);
    void TearDown() override;

    GstPipeline* pipeline = nullptr;
    GstBus* bus = nullptr;
    GstElement* probe = nullptr;
};

// Records the GStreamer debug log of the default category at warning level and above while
// it lives.
class LogCapture {
public:
    struct Entry {
        GstDebugLevel level;
        std::string category, function, text;
        GObject* object;
    };
    LogCapture();
    ~LogCapture();
    std::vector<Entry> entries() const;

private:
    static void OnLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                      gint line, GObject* object, GstDebugMessage* message, gpointer self);
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace streamtest
