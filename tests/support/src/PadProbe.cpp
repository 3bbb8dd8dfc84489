#include "support/PadProbe.h"

#include <condition_variable>
#include <mutex>

namespace orvane {
namespace fakehost {

using device_handler::v1_0::CEventBase;

// Shared with the probe callback, which may still run on a streaming thread while the probe is
// removed; GStreamer drops its share (the destroy notify) once no call is in flight.
struct PadProbe::State {
    static constexpr size_t kKeptBuffers = 256;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<boost::shared_ptr<CEventBase>> events;
    std::vector<GstEventType> eventTypes;
    std::vector<std::string> buffers;
    size_t bufferCount = 0;

    void addBuffer(GstBuffer* buffer) {
        ++bufferCount;
        if (buffers.size() >= kKeptBuffers)
            return;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            buffers.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        } else {
            buffers.emplace_back();
        }
    }
};

namespace {

// Held while a probe's share of the state is made and handed to the pad, and taken before a
// callback reads it: GStreamer hands the probe's data over under its own locks, which
// ThreadSanitizer does not see.
std::mutex& AttachMutex() {
    static std::mutex mutex;
    return mutex;
}

GstPadProbeReturn OnProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    std::shared_ptr<PadProbe::State>* share;
    {
        std::lock_guard<std::mutex> attached(AttachMutex());
        share = static_cast<std::shared_ptr<PadProbe::State>*>(data);
    }
    PadProbe::State& s = **share;
    // Everything of the state, the notify included, under its lock: the test thread may remove
    // the probe and free the state right after, and GStreamer's own hand-over is invisible to
    // ThreadSanitizer.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        boost::shared_ptr<CEventBase> decoded = CEventBase::FromGstEvent(event);
        s.eventTypes.push_back(GST_EVENT_TYPE(event));
        if (decoded)
            s.events.push_back(decoded);
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        s.addBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            s.addBuffer(gst_buffer_list_get(list, i));
    }
    s.changed.notify_all();
    return GST_PAD_PROBE_OK;
}

void DropShare(gpointer data) { delete static_cast<std::shared_ptr<PadProbe::State>*>(data); }

template <class Pred>
bool WaitFor(PadProbe::State& s, std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, timeout, pred);
}

} // namespace

PadProbe::PadProbe(GstPad* pad) : m_state(std::make_shared<State>()) {
    attach(pad ? GST_PAD(gst_object_ref(pad)) : nullptr);
}

PadProbe::PadProbe(GstElement* element, const char* padName) : m_state(std::make_shared<State>()) {
    attach(element ? gst_element_get_static_pad(element, padName) : nullptr);
}

void PadProbe::attach(GstPad* pad) {
    m_pad = pad;
    if (!m_pad)
        return;
    std::lock_guard<std::mutex> attached(AttachMutex());
    m_id = gst_pad_add_probe(m_pad,
                             static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                          GST_PAD_PROBE_TYPE_BUFFER |
                                                          GST_PAD_PROBE_TYPE_BUFFER_LIST),
                             OnProbe, new std::shared_ptr<State>(m_state), DropShare);
}

PadProbe::~PadProbe() {
    if (!m_pad)
        return;
    if (m_id)
        gst_pad_remove_probe(m_pad, m_id);
    // Orders the last callback's writes before the state goes with this thread's share.
    { std::lock_guard<std::mutex> lock(m_state->mutex); }
    gst_object_unref(m_pad);
}

std::vector<boost::shared_ptr<CEventBase>> PadProbe::events() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->events;
}

std::vector<GstEventType> PadProbe::eventTypes() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->eventTypes;
}

size_t PadProbe::bufferCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->bufferCount;
}

std::vector<std::string> PadProbe::buffers() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->buffers;
}

bool PadProbe::waitForEvents(size_t n, std::chrono::milliseconds timeout) const {
    return WaitFor(*m_state, timeout, [&] { return m_state->events.size() >= n; });
}

bool PadProbe::waitForEventType(GstEventType type, std::chrono::milliseconds timeout) const {
    return WaitFor(*m_state, timeout, [&] {
        for (GstEventType t : m_state->eventTypes)
            if (t == type)
                return true;
        return false;
    });
}

bool PadProbe::waitForBuffers(size_t n, std::chrono::milliseconds timeout) const {
    return WaitFor(*m_state, timeout, [&] { return m_state->bufferCount >= n; });
}

} // namespace fakehost
} // namespace orvane
