/*
 * Supplies the tools the pipeline tests share: a GStreamer element that records state changes and
 * refuses a chosen one, a base fixture, and helpers to read states, bus messages, reference counts
 * and log lines. InitGst registers the element under a factory name, so it has to run before a
 * description using that name is parsed; the fixture's launch does this. The probe's data is read
 * and set under its mutex, since state changes can come from other threads.
 */
#include "StreamTestKit.h"

#include "support/GstTestEnv.h"

#include <gtest/gtest.h>

#include <map>

namespace streamtest {

namespace {

struct ProbeData {
    std::mutex mutex;
    std::vector<GstStateChange> transitions;
    int failOn = 0;
};

// GObject casts rely on the parent being the first member. The instance is plain zeroed memory for
// which no C++ constructor runs, so the mutex and vector live in a separate object that ProbeInit
// creates and ProbeFinalize deletes.
struct StateProbe {
    GstElement parent;
    ProbeData* data;
};

struct StateProbeClass {
    GstElementClass parent_class;
};

GstElementClass* g_probeParent = nullptr;

ProbeData& Data(GstElement* element) { return *reinterpret_cast<StateProbe*>(element)->data; }

GstStateChangeReturn ProbeChangeState(GstElement* element, GstStateChange transition) {
    ProbeData& d = Data(element);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Recorded before the refusal check, so a refused attempt shows up in Transitions too.
        d.transitions.push_back(transition);
        if (d.failOn == static_cast<int>(transition))
            return GST_STATE_CHANGE_FAILURE;
    }
    return g_probeParent->change_state(element, transition);
}

void ProbeFinalize(GObject* object) {
    delete reinterpret_cast<StateProbe*>(object)->data;
    G_OBJECT_CLASS(g_probeParent)->finalize(object);
}

void ProbeClassInit(gpointer klass, gpointer) {
    g_probeParent = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = ProbeFinalize;
    GST_ELEMENT_CLASS(klass)->change_state = ProbeChangeState;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "State probe", "Testing",
                                          "Records its state transitions and refuses one on demand", "tests");
}

void ProbeInit(GTypeInstance* instance, gpointer) { reinterpret_cast<StateProbe*>(instance)->data = new ProbeData; }

} // namespace

void InitGst() {
    static std::once_flag once;
    // A type name can be registered just once per process, and GStreamer has to be initialised
    // before that.
    std::call_once(once, [] {
        orvane::fakehost::GstTestEnv::Init();
        GType type = g_type_register_static_simple(GST_TYPE_ELEMENT, "HdnTestStateProbe", sizeof(StateProbeClass),
                                                   ProbeClassInit, sizeof(StateProbe), ProbeInit, GTypeFlags(0));
        gst_element_register(nullptr, "stateprobe", GST_RANK_NONE, type);
    });
}

GstPipeline* Launch(const char* line) {
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(line, &error);
    // The parser can report a recoverable error and still return an element, so an error alone
    // does not end the function.
    if (error) {
        ADD_FAILURE() << line << ": " << error->message;
        g_error_free(error);
    }
    if (!element)
        return nullptr;
    // The parser's reference is floating; sinking it makes the caller the owner, matched by the
    // unref in TearDown.
    gst_object_ref_sink(element);
    return GST_PIPELINE(element);
}

GstElement* Child(GstPipeline* pipeline, const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); }

void ProbedPipelineTest::launch(const char* line) {
    InitGst();
    pipeline = Launch(line);
    ASSERT_TRUE(pipeline);
    bus = gst_pipeline_get_bus(pipeline);
    probe = Child(pipeline, "probe");
}

void ProbedPipelineTest::TearDown() {
    // An element must be in NULL before its last reference goes.
    gst_element_set_state(GST_ELEMENT(pipeline), GST_STATE_NULL);
    gst_object_unref(probe);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

std::vector<GstStateChange> Transitions(GstElement* probe) {
    std::lock_guard<std::mutex> lock(Data(probe).mutex);
    return Data(probe).transitions;
}

void ClearTransitions(GstElement* probe) {
    std::lock_guard<std::mutex> lock(Data(probe).mutex);
    Data(probe).transitions.clear();
}

void FailOn(GstElement* probe, int transition) {
    std::lock_guard<std::mutex> lock(Data(probe).mutex);
    Data(probe).failOn = transition;
}

std::vector<StateChange> DrainStateChanges(GstBus* bus, GstObject* source, int timeoutMs) {
    std::vector<StateChange> out;
    GstClockTime wait = timeoutMs * GST_MSECOND;
    while (GstMessage* msg = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_STATE_CHANGED)) {
        // Messages from other sources are taken off the bus and dropped without ending the wait.
        // After the first match the wait is zero, so the loop then collects just what is already
        // queued; with timeoutMs 1000 and a silent bus it gives up after one second.
        if (GST_MESSAGE_SRC(msg) == source) {
            StateChange c;
            gst_message_parse_state_changed(msg, &c.oldState, &c.newState, &c.pending);
            out.push_back(c);
            wait = 0;
        }
        gst_message_unref(msg);
    }
    return out;
}

GstState CurrentState(gpointer element) {
    GST_OBJECT_LOCK(element);
    const GstState state = GST_STATE(element);
    GST_OBJECT_UNLOCK(element);
    return state;
}

GstState WaitState(GstElement* element) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, nullptr, 5 * GST_SECOND);
    return state;
}

int RefCount(gpointer object) { return static_cast<int>(G_OBJECT(object)->ref_count); }

LogCapture::LogCapture() {
    gst_debug_set_threshold_for_name("default", GST_LEVEL_WARNING);
    gst_debug_add_log_function(&LogCapture::OnLog, this, nullptr);
}

LogCapture::~LogCapture() {
    gst_debug_remove_log_function_by_data(this);
    gst_debug_unset_threshold_for_name("default");
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void LogCapture::OnLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar* function, gint,
                       GObject* object, GstDebugMessage* message, gpointer self) {
    LogCapture* capture = static_cast<LogCapture*>(self);
    // Higher levels are less severe: ERROR is 1 and WARNING is 2, so this drops informational and
    // debug output.
    if (level > GST_LEVEL_WARNING)
        return;
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_entries.push_back(Entry{level, gst_debug_category_get_name(category), function ? function : "",
                                       gst_debug_message_get(message), object});
}

} // namespace streamtest
