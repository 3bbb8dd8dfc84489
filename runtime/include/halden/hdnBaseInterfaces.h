// Default bases of the host's handler, controller and PTZ-controller interfaces: every optional
// operation answers "not supported" at once, so a concrete handler overrides only what its
// devices can do.
#pragma once

#include <dhinterface/DeviceHandler.h>

namespace orvane {
namespace device_handler {
namespace v1_0 {

// Base for a concrete device handler. Overrides must repeat the parameter types exactly and should
// be marked override; otherwise a mismatch silently declares a new function and the default here
// keeps answering.
class CBaseHandler : public IDeviceHandler {
public:
    // The override compiles only because the interface's destructor is virtual, so deleting a
    // handler through an interface pointer also runs the derived destructor.
    ~CBaseHandler() override {}

    CAsyncOp queryFeature(HdlrFunc func, bool& supported, const CCallback& cb) override;
    CAsyncOp setIpAddress(const char* address, bool dhcp, const char* newAddress, const char* netmask,
                          const char* gateway, const char* dns, const CAuthentication& auth,
                          const CIdString<CFamily>& family, const CCallback& cb) override;
    // The settings come back as optionals, so an override can leave one unset when the device does
    // not report it, rather than invent a value.
    CAsyncOp getIpAddress(const char* address, COptional<bool>& dhcp, COptional<CString>& ipAddress,
                          COptional<CString>& netmask, COptional<CString>& gateway, COptional<CString>& dns,
                          const CAuthentication& auth, const CIdString<CFamily>& family,
                          const CCallback& cb) override;
    // Has neither a callback nor a return value, so an override has no way to report a failure
    // through this call.
    void shutdownHandler() override;
};

// Base for a concrete device controller. It stays abstract because queryFeature is pure: a derived
// class must state its own features and may call the body here for those it does not handle.
// Overriding another operation does not change what queryFeature answers, so the two have to be
// kept in step by hand.
class CBaseController : public IDeviceController {
public:
    ~CBaseController() override {}

    // Pure, but with a body a derived class may call: answers "Not Supported.".
    CAsyncOp queryFeature(CtlFunc func, bool& supported, const CCallback& cb) override = 0;
    // Unlike the other operations of this class it takes no callback: the controller is the return
    // value and a failure goes into error.
    IPtzController* createPtzController(int input, COptional<CError>& error) override;
    CAsyncOp initializeDevice(const CCallback& cb) override;
    CAsyncOp initializeInput(InputClass inputClass, int input, const CCallback& cb) override;
    // The new stream is handed back through a reference to the caller's pointer, with the outcome
    // reported separately, so a caller should check the outcome before using the pointer.
    CAsyncOp createVideoStream(IStreamController*& stream, const CString& id, const CCallback& cb) override;
    CAsyncOp createAudioStream(IStreamController*& stream, const CString& id, const CCallback& cb) override;
    CAsyncOp createEventStream(IStreamController*& stream, int input, const CCallback& cb) override;
    CAsyncOp resetToFactoryDefaults(const CCallback& cb) override;
    CAsyncOp rebootDevice(bool hard, const CCallback& cb) override;
    CAsyncOp powerOffDevice(const CCallback& cb) override;
    CAsyncOp getLog(CString& log, unsigned int maxSize, const CCallback& cb) override;
    // The handle is a pointer where other outputs are references, so it can be null and an
    // override must allow for that before writing to it.
    CAsyncOp setRelayOutputPulse(int output, int duration, bool active, int* handle,
                                 const CCallback& cb) override;
    CAsyncOp createMultiEventStream(IEventStreamController*& stream, const CCallback& cb) override;
    CAsyncOp createVideoAnalyticsStream(IStreamController*& stream, const CString& id,
                                        const CCallback& cb) override;
    CAsyncOp getDiscoveryInfoBrief(SDiscoveryInfo& info, const CCallback& cb) override;
};

// Base for a concrete PTZ controller, whose operations all take a completion callback. No input
// number is passed in these calls, so a derived class that drives one of several inputs has to
// hold that number itself.
class CBasePtzController : public IPtzController {
public:
    ~CBasePtzController() override {}

    // Keep this and queryAxisMovement in agreement with the moves a derived class overrides:
    // overriding moveTo alone leaves both queries with their default answers.
    CAsyncOp queryMovement(PtzAxis axis, PtzMovement movement, bool& supported, const CCallback& cb) override;
    CAsyncOp queryAxisMovement(PtzAxis axis, PtzMovement& movements, const CCallback& cb) override;
    CAsyncOp getPosition(int& x, int& y, int& z, const CCallback& cb) override;
    CAsyncOp getCodedPosition(CString& position, const CCallback& cb) override;
    CAsyncOp getAxisPosition(PtzAxis axis, int& position, const CCallback& cb) override;
    CAsyncOp moveTo(int x, int y, int z, const CCallback& cb) override;
    CAsyncOp moveToCodedPosition(const CString& position, const CCallback& cb) override;
    CAsyncOp moveAxisTo(PtzAxis axis, int position, const CCallback& cb) override;
    CAsyncOp moveToFlipped(const CCallback& cb) override;
    // All seven values are plain ints, so the compiler cannot notice swapped arguments; overrides
    // and callers must keep this exact order.
    CAsyncOp moveBy(int x, int y, int z, int width, int height, int px, int py, const CCallback& cb) override;
    CAsyncOp moveAt(int x, int y, int z, const CCallback& cb) override;
    CAsyncOp moveFocusAt(int speed, const CCallback& cb) override;
    CAsyncOp moveIrisAt(int speed, const CCallback& cb) override;
    // The slot is a reference here and a plain value in setPreset, so an override can tell the
    // caller which slot it used.
    CAsyncOp addPreset(int& slot, const CCallback& cb) override;
    CAsyncOp setPreset(int slot, const CCallback& cb) override;
    CAsyncOp selectPreset(int slot, const CCallback& cb) override;
    CAsyncOp clearPreset(int slot, const CCallback& cb) override;
    CAsyncOp selectPattern(int pattern, const CCallback& cb) override;
    CAsyncOp beginPatternRecord(int pattern, const CCallback& cb) override;
    // Neither this call nor cancelPatternRecord names the pattern. A controller whose device wants
    // the number again must remember the one given to beginPatternRecord.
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
};

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
