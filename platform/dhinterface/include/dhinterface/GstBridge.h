// Stream states, events and messages of the host interface as GStreamer objects.
#pragma once

#include "dhinterface/Enums.h"

#include <gst/gst.h>

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace orvane {
namespace device_handler {

GstState StreamState_ToGst(StreamState state);
StreamState StreamState_FromGst(GstState state);
// One step up or down; saturates at the ends.
StreamState StreamState_Next(StreamState state);
StreamState StreamState_Prev(StreamState state);

namespace v1_0 {

// A region of the picture in relative coordinates; (0, 0, 1, 1) is the whole picture.
struct Box {
    Box() = default;
    Box(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}
    float x = 0, y = 0, width = 1, height = 1;
};

// An event that travels downstream as an out-of-band custom GStreamer event.
class CEventBase {
public:
    enum Kind { Ping, DCState, BlurDetect, FaceDetect, MotionDetect };

    virtual ~CEventBase();
    // A new reference to the carrying event.
    GstEvent* refEvent() const;

    Kind getKind() const { return m_kind; }
    uint64_t getTime() const { return m_time; }

    // Reads an event pushed by the handler back; empty for any other event.
    static boost::shared_ptr<CEventBase> FromGstEvent(GstEvent* event);

protected:
    CEventBase(Kind kind, uint64_t time, GstStructure* structure);

private:
    CEventBase(const CEventBase&) = delete;
    CEventBase& operator=(const CEventBase&) = delete;

    Kind m_kind;
    uint64_t m_time;
    GstEvent* m_event;
};

class CPingEvent : public CEventBase {
public:
    static CPingEvent* Create(uint64_t timeNs);

private:
    explicit CPingEvent(uint64_t timeNs);
};

class CDCStateEvent : public CEventBase {
public:
    static CDCStateEvent* Create(uint64_t timeNs, DryContactState state);
    DryContactState getState() const { return m_state; }

private:
    CDCStateEvent(uint64_t timeNs, DryContactState state);
    DryContactState m_state;
};

// Common to the video-analytics events: camera, index, state, name and an optional box.
class CVideoEventBase : public CEventBase {
public:
    unsigned getCamera() const { return m_camera; }
    unsigned getIndex() const { return m_index; }
    int getState() const { return m_state; }
    const std::string& getName() const { return m_name; }
    bool hasBox() const { return m_hasBox; }
    const Box& getBox() const { return m_box; }

protected:
    CVideoEventBase(Kind kind, const char* structName, uint64_t timeNs, unsigned camera,
                    unsigned index, int state, const char* name, const Box* box);

private:
    unsigned m_camera, m_index;
    int m_state;
    std::string m_name;
    bool m_hasBox;
    Box m_box;
};

class CBlurDetectEvent : public CVideoEventBase {
public:
    static CBlurDetectEvent* Create(uint64_t timeNs, unsigned camera, unsigned index,
                                    BlurDetectState state, const char* name);

private:
    CBlurDetectEvent(uint64_t timeNs, unsigned camera, unsigned index, BlurDetectState state,
                     const char* name);
};

class CFaceDetectEvent : public CVideoEventBase {
public:
    static CFaceDetectEvent* Create(uint64_t timeNs, unsigned camera, unsigned index,
                                    FaceDetectState state, const char* name, const Box* box);

private:
    CFaceDetectEvent(uint64_t timeNs, unsigned camera, unsigned index, FaceDetectState state,
                     const char* name, const Box* box);
};

class CMotionDetectEvent : public CVideoEventBase {
public:
    static CMotionDetectEvent* Create(uint64_t timeNs, unsigned camera, unsigned index,
                                      MotionDetectState state, const char* name, const Box* box);

private:
    CMotionDetectEvent(uint64_t timeNs, unsigned camera, unsigned index, MotionDetectState state,
                       const char* name, const Box* box);
};

// A message that travels on a pipeline's bus.
class CMessageBase {
public:
    virtual ~CMessageBase();
    // A new reference; gst_element_post_message() consumes it.
    GstMessage* refMessage() const;

protected:
    explicit CMessageBase(GstMessage* message);

private:
    CMessageBase(const CMessageBase&) = delete;
    CMessageBase& operator=(const CMessageBase&) = delete;
    GstMessage* m_message;
};

// Tells the host that the stream of that source is no longer valid.
class CNoLongerValidMessage : public CMessageBase {
public:
    CNoLongerValidMessage(GstObject* source, uint64_t timeNs);

    static bool Is(GstMessage* message);
    static uint64_t GetTime(GstMessage* message);
};

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
