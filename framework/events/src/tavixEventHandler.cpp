/*
 * Turns camera message bodies into GStreamer events and buffers. ParseEvent lets the bound parser
 * write its result into the handler, and OnState then sends what that result calls for, so OnState
 * has to follow a successful ParseEvent. The state handlers send an event when the state differs
 * from the last one seen, while the metadata handlers send a buffer for each call that finds a
 * grid. Everything leaves through m_sendEvent or m_sendBuffer, which the service binds to an
 * application source.
 */
#include "events/tavixEventHandler.h"

#include "events/tavixEventService.h"

#include <limits>
#include <memory>
#include <utility>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::DryContactState;
using device_handler::v1_0::CBlurDetectEvent;
using device_handler::v1_0::CDCStateEvent;
using device_handler::v1_0::CPingEvent;

namespace {

// Wall-clock nanoseconds. The service subtracts the same clock from a buffer's stamp to get its
// running time, so the two must not use different clocks.
uint64_t now() { return CTavixEventService::GetSystemTime_Gst(); }

// Count blocks of the shared pointers that carry new events to SendEvent, one kept per thread
// and type: an event is made, sent and let go of within one call on the thread that runs its
// connection, so each takes the block the one before it left, still warm, instead of an
// allocation and a free of its own.
template <class T>
class KeptBlock {
public:
    typedef T value_type;

    KeptBlock() = default;
    // The shared pointer rebinds the allocator to its own count block type, so the slot in use is
    // that type's, not CEventBase's.
    template <class U>
    KeptBlock(const KeptBlock<U>&) {}

    // The slot is emptied as its block is taken. With two pointers alive on a thread, the first
    // takes the kept block and the second allocates; the first one freed refills the slot and the
    // other goes back to the heap.
    T* allocate(std::size_t n) {
        Slot& slot = Kept();
        if (n == 1 && slot.block)
            return static_cast<T*>(std::exchange(slot.block, nullptr));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    // A block may be freed on another thread than the one that made it: it then stays in that
    // thread's slot, which works because each block comes from the global operator new.
    void deallocate(T* block, std::size_t n) {
        Slot& slot = Kept();
        if (n == 1 && !slot.block)
            slot.block = block;
        else
            ::operator delete(block);
    }

    // The slot belongs to the thread and not to the allocator object, so any instance may free
    // what another allocated.
    friend bool operator==(const KeptBlock&, const KeptBlock&) { return true; }
    friend bool operator!=(const KeptBlock&, const KeptBlock&) { return false; }

private:
    struct Slot {
        void* block = nullptr;
        ~Slot() { ::operator delete(block); }
    };
    static Slot& Kept() {
        thread_local Slot slot;
        return slot;
    }
};

boost::shared_ptr<CEventBase> Shared(CEventBase* event) {
    return boost::shared_ptr<CEventBase>(event, std::default_delete<CEventBase>(), KeptBlock<CEventBase>());
}

} // namespace

// Both lambdas hold a bare this, so they must not outlive the handler. Derived classes that send
// neither pings nor ends of stream clear them.
CTavixEventHandler::CTavixEventHandler(int camera, TavixEventType type, int index)
    : m_ping([this] { _sendPing(); }), m_eos([this] { _sendEOS(); }), m_camera(camera), m_index(index),
      m_type(type) {}

bool CTavixEventHandler::ParseEvent(const std::string&) { return false; }

void CTavixEventHandler::OnState() {}

// Uses up the caller's reference to the buffer, also when no sender is bound. The caps stay the
// caller's; the service takes its own reference.
void CTavixEventHandler::SendBuffer(GstBuffer* buffer, GstCaps* caps) {
    if (m_sendBuffer)
        m_sendBuffer(buffer, caps);
    else
        gst_buffer_unref(buffer);
}

void CTavixEventHandler::SendEvent(GstEvent* event) {
    if (m_sendEvent)
        m_sendEvent(event);
    else
        gst_event_unref(event);
}

void CTavixEventHandler::SendEvent(const boost::shared_ptr<CEventBase>& event) { SendEvent(event->refEvent()); }

void CTavixEventHandler::SendPing() {
    if (m_ping)
        m_ping();
}

void CTavixEventHandler::SendEOS() {
    if (m_eos)
        m_eos();
}

// m_source is not compared: handlers for the same camera, type and index are equal even when bound
// to different sources.
bool CTavixEventHandler::operator==(const CTavixEventHandler& other) const {
    return m_camera == other.m_camera && m_type == other.m_type && m_index == other.m_index;
}

void CTavixEventHandler::_sendPing() { SendEvent(Shared(CPingEvent::Create(now()))); }

// An end of stream is serialized, so the service puts it into the source's queue and does not push
// it on the pad directly.
void CTavixEventHandler::_sendEOS() { SendEvent(gst_event_new_eos()); }

// The service uses such plain handlers as keys when removing: they carry the identity but no
// parser or sender.
boost::shared_ptr<CTavixEventHandler> CTavixEventHandler::Create(int camera, TavixEventType type, int index) {
    return boost::shared_ptr<CTavixEventHandler>(new CTavixEventHandler(camera, type, index));
}

CTavixEventHandlerDc::CTavixEventHandlerDc(int camera, TavixEventType type, int index)
    : CTavixEventHandler(camera, type, index) {}

bool CTavixEventHandlerDc::ParseEvent(const std::string& body) {
    return m_parse ? m_parse(this, body, m_currentState) : false;
}

void CTavixEventHandlerDc::OnState() {
    if (m_currentState == m_lastState)
        return;
    // Stored before the state is judged, so a state that sends nothing still counts as the last.
    // With no active state set, open, closed, some other state, closed sends active twice.
    m_lastState = m_currentState;
    bool active;
    // With an active state set, every other state is inactive: for DC_OPEN, open gives active and
    // closed gives inactive. Otherwise closed counts as active.
    if (m_activeState == DC_OPEN || m_activeState == DC_CLOSED)
        active = m_currentState == m_activeState;
    else if (m_currentState == DC_CLOSED)
        active = true;
    else if (m_currentState == DC_OPEN)
        active = false;
    else
        return;
    SendEvent(Shared(
        CDCStateEvent::Create(now(), active ? device_handler::DC_STATE_ACTIVE : device_handler::DC_STATE_INACTIVE)));
}

// Both states start equal, so OnState sends nothing before a parse; the first parsed state other
// than -1 is sent.
CTavixEventHandlerBlur::CTavixEventHandlerBlur(int camera, TavixEventType type, int index)
    : CTavixEventHandler(camera, type, index), m_lastState(State(-1)), m_currentState(State(-1)) {
    m_ping.clear();
    m_eos.clear();
}

bool CTavixEventHandlerBlur::ParseEvent(const std::string& body) {
    return m_parse ? m_parse(this, body, m_currentState) : false;
}

void CTavixEventHandlerBlur::OnState() {
    if (m_currentState == m_lastState)
        return;
    m_lastState = m_currentState;
    SendEvent(Shared(CBlurDetectEvent::Create(now(), m_camera, m_index, m_currentState, m_name.c_str())));
}

template <class Derived, class StateT, class EventT>
CTavixBoxEventHandler<Derived, StateT, EventT>::CTavixBoxEventHandler(int camera, TavixEventType type, int index)
    : CTavixEventHandler(camera, type, index), m_lastState(State(-1)), m_currentState(State(-1)) {
    m_ping.clear();
    m_eos.clear();
}

template <class Derived, class StateT, class EventT>
bool CTavixBoxEventHandler<Derived, StateT, EventT>::ParseEvent(const std::string& body) {
    if (!m_parse)
        return false;
    boost::optional<Box> box;
    if (!m_parse(static_cast<Derived*>(this), body, m_currentState, box))
        return false;
    // A message without a box gets this default, so the box of an earlier message is never sent
    // with it.
    m_box = box ? *box : Box(0, 0, 1, 1);
    return true;
}

template <class Derived, class StateT, class EventT>
void CTavixBoxEventHandler<Derived, StateT, EventT>::OnState() {
    // Only the state is compared: a box that moves while the state stays the same sends nothing.
    if (m_currentState == m_lastState)
        return;
    m_lastState = m_currentState;
    SendEvent(
        Shared(EventT::Create(now(), m_camera, m_index, m_currentState, m_name.c_str(), m_box ? &*m_box : nullptr)));
}

// The member definitions are in this source file, so each handler type built on the template needs
// its instantiation here to link elsewhere.
template class CTavixBoxEventHandler<CTavixEventHandlerFace, device_handler::FaceDetectState,
                                     device_handler::v1_0::CFaceDetectEvent>;
template class CTavixBoxEventHandler<CTavixEventHandlerMotion, device_handler::MotionDetectState,
                                     device_handler::v1_0::CMotionDetectEvent>;

template <class Derived>
CTavixMetaHandler<Derived>::CTavixMetaHandler(int camera, TavixEventType type, int index)
    : CTavixEventHandler(camera, type, index) {
    m_ping.clear();
    m_eos.clear();
}

template <class Derived>
bool CTavixMetaHandler<Derived>::ParseEvent(const std::string& body) {
    if (!m_parse)
        return false;
    // Without this, a message that yields no grid would let OnState send the previous one again.
    // The caps are kept between messages.
    m_matrix.reset();
    return m_parse(static_cast<Derived*>(this), body, m_caps, m_matrix);
}

template <class Derived>
void CTavixMetaHandler<Derived>::OnState() {
    if (!m_matrix)
        return;
    const CMatrix<unsigned char>& grid = *m_matrix;
    // The parser's sizes are device data: a grid that does not hold what it claims sends nothing.
    if (grid.width <= 0 || grid.height <= 0 ||
        static_cast<size_t>(grid.width) > std::numeric_limits<size_t>::max() / static_cast<size_t>(grid.height))
        return;
    // The division above keeps this product from wrapping: with a 32-bit size_t, 65536 by 65536
    // would become 0 and pass the size check below.
    const size_t size = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
    // Extra data is ignored: a 4 by 3 grid needs 12 bytes, so 11 send nothing and 20 send the
    // first 12.
    if (grid.data.size() < size)
        return;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    if (!buffer)
        return;
    if (m_caps) {
        // Earlier buffers still waiting may share these caps. Giving up our reference lets
        // GStreamer reuse them when nobody else holds them and copy them otherwise, so a new size
        // does not change those buffers.
        m_caps = gst::ref_gptr<GstCaps>::take(gst_caps_make_writable(m_caps.release()));
        gst_caps_set_simple(m_caps.get(), "width", G_TYPE_INT, grid.width, "height", G_TYPE_INT, grid.height,
                            nullptr);
    }
    GST_BUFFER_PTS(buffer) = now();
    gst_buffer_fill(buffer, 0, grid.data.data(), size);
    SendBuffer(buffer, m_caps.get());
}

template class CTavixMetaHandler<CTavixMetaHandlerMotion>;
template class CTavixMetaHandler<CTavixMetaHandlerFace>;

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
