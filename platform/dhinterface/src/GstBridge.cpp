/*
 * Packs host events and messages into named GstStructures so that GStreamer can carry them, and
 * maps stream states to GstState and back. An event object builds its GstEvent once, in the
 * constructor, and keeps the same values in its members for direct reading. On the receiving side
 * FromGstEvent() picks the class by structure name and builds a new object from the fields, so the
 * field names and types written by the constructors must match those read there. The wrappers own
 * one reference to their event or message and hand out further ones.
 */
#include "dhinterface/GstBridge.h"

namespace orvane {
namespace device_handler {

GstState StreamState_ToGst(StreamState state) {
    switch (state) {
    case StreamState_Ready: return GST_STATE_READY;
    case StreamState_Paused: return GST_STATE_PAUSED;
    case StreamState_Playing: return GST_STATE_PLAYING;
    default: return GST_STATE_NULL;
    }
}

// GST_STATE_VOID_PENDING has no counterpart and comes back as StreamState_Null.
StreamState StreamState_FromGst(GstState state) {
    switch (state) {
    case GST_STATE_READY: return StreamState_Ready;
    case GST_STATE_PAUSED: return StreamState_Paused;
    case GST_STATE_PLAYING: return StreamState_Playing;
    default: return StreamState_Null;
    }
}

// Stops at the end instead of running past it: Playing stays Playing. The addition relies on the
// enumerators being consecutive in the order Null, Ready, Paused, Playing.
StreamState StreamState_Next(StreamState state) {
    return state >= StreamState_Playing ? StreamState_Playing : StreamState(state + 1);
}

StreamState StreamState_Prev(StreamState state) {
    return state <= StreamState_Null ? StreamState_Null : StreamState(state - 1);
}

namespace v1_0 {

namespace {
// The structure name is what tells one kind of event from another on the receiving side, so these
// names have to differ from each other.
const char* const kPing = "OvPingEvent";
const char* const kDCState = "OvDCStateEvent";
const char* const kBlur = "OvBlurDetectEvent";
const char* const kFace = "OvFaceDetectEvent";
const char* const kMotion = "OvMotionDetectEvent";
const char* const kNoLongerValid = "OvNoLongerValid";
} // namespace

// gst_event_new_custom() takes over the structure, so it is not freed here. An out-of-band event
// does not wait behind queued buffers, so its place among them says nothing about its time.
CEventBase::CEventBase(Kind kind, uint64_t time, GstStructure* structure)
    : m_kind(kind), m_time(time),
      m_event(gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_OOB, structure)) {}

CEventBase::~CEventBase() { gst_event_unref(m_event); }

// Adds a reference that the caller has to release or pass on, for example to gst_pad_push_event(),
// which consumes it.
GstEvent* CEventBase::refEvent() const { return gst_event_ref(m_event); }

// The cast to guint64 matters because variadic arguments are not converted to the type that
// G_TYPE_UINT64 makes the callee read.
CPingEvent::CPingEvent(uint64_t timeNs)
    : CEventBase(Ping, timeNs, gst_structure_new(kPing, "time", G_TYPE_UINT64, (guint64)timeNs, nullptr)) {}

CPingEvent* CPingEvent::Create(uint64_t timeNs) { return new CPingEvent(timeNs); }

CDCStateEvent::CDCStateEvent(uint64_t timeNs, DryContactState state)
    : CEventBase(DCState, timeNs,
                 gst_structure_new(kDCState, "time", G_TYPE_UINT64, (guint64)timeNs, "state", G_TYPE_INT,
                                   (gint)state, nullptr)),
      m_state(state) {}

CDCStateEvent* CDCStateEvent::Create(uint64_t timeNs, DryContactState state) {
    return new CDCStateEvent(timeNs, state);
}

namespace {
GstStructure* VideoEventStructure(const char* structName, uint64_t timeNs, unsigned camera, unsigned index,
                                  int state, const char* name, const Box* box) {
    // A null name is stored as an empty string, and has-box is written in either case, so the
    // reader need not infer a box from the presence of the box fields.
    GstStructure* s = gst_structure_new(structName, "time", G_TYPE_UINT64, (guint64)timeNs, "camera", G_TYPE_UINT,
                                        camera, "index", G_TYPE_UINT, index, "state", G_TYPE_INT, state, "name",
                                        G_TYPE_STRING, name ? name : "", "has-box", G_TYPE_BOOLEAN,
                                        box ? TRUE : FALSE, nullptr);
    if (box)
        gst_structure_set(s, "box-x", G_TYPE_FLOAT, box->x, "box-y", G_TYPE_FLOAT, box->y, "box-width",
                          G_TYPE_FLOAT, box->width, "box-height", G_TYPE_FLOAT, box->height, nullptr);
    return s;
}
} // namespace

// The box is copied, so the caller's pointer is needed only during the call; without a box m_box
// holds a default Box and m_hasBox tells the two apart.
CVideoEventBase::CVideoEventBase(Kind kind, const char* structName, uint64_t timeNs, unsigned camera,
                                 unsigned index, int state, const char* name, const Box* box)
    : CEventBase(kind, timeNs, VideoEventStructure(structName, timeNs, camera, index, state, name, box)),
      m_camera(camera), m_index(index), m_state(state), m_name(name ? name : ""), m_hasBox(box != nullptr),
      m_box(box ? *box : Box()) {}

CBlurDetectEvent::CBlurDetectEvent(uint64_t t, unsigned c, unsigned i, BlurDetectState s, const char* n)
    : CVideoEventBase(BlurDetect, kBlur, t, c, i, s, n, nullptr) {}
CBlurDetectEvent* CBlurDetectEvent::Create(uint64_t t, unsigned c, unsigned i, BlurDetectState s,
                                           const char* n) {
    return new CBlurDetectEvent(t, c, i, s, n);
}

CFaceDetectEvent::CFaceDetectEvent(uint64_t t, unsigned c, unsigned i, FaceDetectState s, const char* n,
                                   const Box* b)
    : CVideoEventBase(FaceDetect, kFace, t, c, i, s, n, b) {}
CFaceDetectEvent* CFaceDetectEvent::Create(uint64_t t, unsigned c, unsigned i, FaceDetectState s,
                                           const char* n, const Box* b) {
    return new CFaceDetectEvent(t, c, i, s, n, b);
}

CMotionDetectEvent::CMotionDetectEvent(uint64_t t, unsigned c, unsigned i, MotionDetectState s,
                                       const char* n, const Box* b)
    : CVideoEventBase(MotionDetect, kMotion, t, c, i, s, n, b) {}
CMotionDetectEvent* CMotionDetectEvent::Create(uint64_t t, unsigned c, unsigned i, MotionDetectState s,
                                               const char* n, const Box* b) {
    return new CMotionDetectEvent(t, c, i, s, n, b);
}

// Returns an empty pointer for null, for other event types and for structure names it does not
// know, so foreign events can be passed in. The caller keeps its reference to the event: the
// result holds a newly built GstEvent, not the one given.
boost::shared_ptr<CEventBase> CEventBase::FromGstEvent(GstEvent* event) {
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_OOB)
        return {};
    const GstStructure* s = gst_event_get_structure(event);
    if (!s)
        return {};
    // The getters leave the variable alone when the field is missing or has another type, so the
    // initial values here and below are the fallbacks.
    guint64 time = 0;
    gst_structure_get_uint64(s, "time", &time);
    if (gst_structure_has_name(s, kPing))
        return boost::shared_ptr<CEventBase>(CPingEvent::Create(time));
    gint state = 0;
    gst_structure_get_int(s, "state", &state);
    if (gst_structure_has_name(s, kDCState))
        return boost::shared_ptr<CEventBase>(CDCStateEvent::Create(time, DryContactState(state)));
    guint camera = 0, index = 0;
    gst_structure_get_uint(s, "camera", &camera);
    gst_structure_get_uint(s, "index", &index);
    const gchar* name = gst_structure_get_string(s, "name");
    gboolean hasBox = FALSE;
    gst_structure_get_boolean(s, "has-box", &hasBox);
    Box box;
    if (hasBox) {
        const GValue* gv;
        if ((gv = gst_structure_get_value(s, "box-x"))) box.x = g_value_get_float(gv);
        if ((gv = gst_structure_get_value(s, "box-y"))) box.y = g_value_get_float(gv);
        if ((gv = gst_structure_get_value(s, "box-width"))) box.width = g_value_get_float(gv);
        if ((gv = gst_structure_get_value(s, "box-height"))) box.height = g_value_get_float(gv);
    }
    const Box* bp = hasBox ? &box : nullptr;
    if (gst_structure_has_name(s, kBlur))
        return boost::shared_ptr<CEventBase>(CBlurDetectEvent::Create(time, camera, index, BlurDetectState(state), name));
    if (gst_structure_has_name(s, kFace))
        return boost::shared_ptr<CEventBase>(
            CFaceDetectEvent::Create(time, camera, index, FaceDetectState(state), name, bp));
    if (gst_structure_has_name(s, kMotion))
        return boost::shared_ptr<CEventBase>(
            CMotionDetectEvent::Create(time, camera, index, MotionDetectState(state), name, bp));
    return {};
}

// Takes over the caller's reference and does not add one; the destructor gives it back.
CMessageBase::CMessageBase(GstMessage* message) : m_message(message) {}
CMessageBase::~CMessageBase() { gst_message_unref(m_message); }
GstMessage* CMessageBase::refMessage() const { return gst_message_ref(m_message); }

CNoLongerValidMessage::CNoLongerValidMessage(GstObject* source, uint64_t timeNs)
    : CMessageBase(gst_message_new_element(
          source, gst_structure_new(kNoLongerValid, "time", G_TYPE_UINT64, (guint64)timeNs, nullptr))) {}

bool CNoLongerValidMessage::Is(GstMessage* message) {
    if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT)
        return false;
    const GstStructure* s = gst_message_get_structure(message);
    return s && gst_structure_has_name(s, kNoLongerValid);
}

// Gives 0 both for a message of another kind and for one without a time, so call Is() first when
// the kind matters.
uint64_t CNoLongerValidMessage::GetTime(GstMessage* message) {
    guint64 t = 0;
    if (Is(message))
        gst_structure_get_uint64(gst_message_get_structure(message), "time", &t);
    return t;
}

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
