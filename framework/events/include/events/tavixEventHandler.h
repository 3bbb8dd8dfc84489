// The event and metadata handlers: one per registration of an event stream with the event
// service. The connection hands each handler what the device sends; the handler lets the camera
// parse it, keeps the parsed state and pushes a host event or a metadata buffer into the
// stream's application source when that state calls for it.
//
// Every operation but construction runs on the event service's strand; no handler locks.
#pragma once

#include "events/tavixEventTypes.h"

#include <dhinterface/GstBridge.h>
#include <ovgst/gptr.h>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <gst/gst.h>

#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::v1_0::Box;
using device_handler::v1_0::CEventBase;

class CTavixEventHandler : private boost::noncopyable {
public:
    // Both take the buffer or event over. 1.x buffers carry no caps: the caps of a metadata
    // buffer travel beside it (borrowed, may be none) and go onto the application source.
    typedef boost::function<void(GstBuffer*, GstCaps*)> SendBufferFunction;
    typedef boost::function<void(GstEvent*)> SendEventFunction;

    CTavixEventHandler(int camera, TavixEventType type, int index);
    virtual ~CTavixEventHandler() {}

    // True when the body changed something OnState must act on.
    virtual bool ParseEvent(const std::string& body);
    virtual void OnState();
    virtual void SendBuffer(GstBuffer* buffer, GstCaps* caps);
    virtual void SendEvent(GstEvent* event);
    virtual void SendEvent(const boost::shared_ptr<CEventBase>& event);
    virtual void SendPing();
    virtual void SendEOS();
    // Camera, type and index; nothing else is compared.
    virtual bool operator==(const CTavixEventHandler& other) const;

    void _sendPing();
    void _sendEOS();

    // A key for removal: no parse function, no send functions.
    static boost::shared_ptr<CTavixEventHandler> Create(int camera, TavixEventType type, int index);

    // What every event and every ping calls comes first, beside the object's table pointer: a
    // handler is cold by the time its connection hands it the next part or tick.
    SendEventFunction m_sendEvent;
    boost::function<void()> m_ping;
    SendBufferFunction m_sendBuffer;
    boost::function<void()> m_eos;
    int m_camera;
    int m_index;
    TavixEventType m_type;
    // Identity (never dereferenced) of the application source the handler pushes into; a removal
    // key that names one removes only the handler of that source, so a stale stream's removal
    // cannot take away the handler of the stream that replaced it. None: any source.
    const void* m_source = nullptr;
};

class CTavixEventHandlerDc : public CTavixEventHandler {
public:
    typedef boost::function<bool(CTavixEventHandlerDc*, const std::string&, DCState&)> ParseFunction;

    CTavixEventHandlerDc(int camera, TavixEventType type, int index);
    bool ParseEvent(const std::string& body) override;
    void OnState() override;

    ParseFunction m_parse;
    DCState m_currentState = DC_UNKNOWN;
    DCState m_lastState = DC_UNKNOWN;
    DCState m_activeState = DC_UNKNOWN;
};

// Blur, face and motion handlers start their last state at a value no parser reports, so the
// first report is always sent.
class CTavixEventHandlerBlur : public CTavixEventHandler {
public:
    typedef device_handler::BlurDetectState State;
    typedef boost::function<bool(CTavixEventHandlerBlur*, const std::string&, State&)> ParseFunction;

    CTavixEventHandlerBlur(int camera, TavixEventType type, int index);
    bool ParseEvent(const std::string& body) override;
    void OnState() override;

    ParseFunction m_parse;
    std::string m_name;
    State m_lastState;
    State m_currentState;
};

// Face and motion handlers: a state and a box (the whole picture when the parser gives none).
// Derived is the concrete handler, which the camera's parse operation receives.
template <class Derived, class StateT, class EventT>
class CTavixBoxEventHandler : public CTavixEventHandler {
public:
    typedef StateT State;
    typedef boost::function<bool(Derived*, const std::string&, State&, boost::optional<Box>&)> ParseFunction;

    CTavixBoxEventHandler(int camera, TavixEventType type, int index);
    bool ParseEvent(const std::string& body) override;
    void OnState() override;

    ParseFunction m_parse;
    std::string m_name;
    State m_lastState;
    State m_currentState;
    boost::optional<Box> m_box;
};

class CTavixEventHandlerFace
    : public CTavixBoxEventHandler<CTavixEventHandlerFace, device_handler::FaceDetectState,
                                   device_handler::v1_0::CFaceDetectEvent> {
public:
    using CTavixBoxEventHandler::CTavixBoxEventHandler;
};

class CTavixEventHandlerMotion
    : public CTavixBoxEventHandler<CTavixEventHandlerMotion, device_handler::MotionDetectState,
                                   device_handler::v1_0::CMotionDetectEvent> {
public:
    using CTavixBoxEventHandler::CTavixBoxEventHandler;
};

// Metadata handlers: every parsed grid becomes one buffer.
template <class Derived>
class CTavixMetaHandler : public CTavixEventHandler {
public:
    typedef boost::function<bool(Derived*, const std::string&, gst::ref_gptr<GstCaps>&,
                                 boost::shared_ptr<CMatrix<unsigned char>>&)>
        ParseFunction;

    CTavixMetaHandler(int camera, TavixEventType type, int index);
    bool ParseEvent(const std::string& body) override;
    // A grid whose sizes do not match its data sends nothing.
    void OnState() override;

    ParseFunction m_parse;
    gst::ref_gptr<GstCaps> m_caps;
    boost::shared_ptr<CMatrix<unsigned char>> m_matrix;
};

class CTavixMetaHandlerMotion : public CTavixMetaHandler<CTavixMetaHandlerMotion> {
public:
    using CTavixMetaHandler::CTavixMetaHandler;
};

class CTavixMetaHandlerFace : public CTavixMetaHandler<CTavixMetaHandlerFace> {
public:
    using CTavixMetaHandler::CTavixMetaHandler;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
