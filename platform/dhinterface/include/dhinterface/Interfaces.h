// The five interfaces a device handler implements. The order of the virtual operations is the
// host's table layout: the destructor first, then the operations as listed.
#pragma once

#include "dhinterface/Error.h"
#include "dhinterface/Host.h"
#include "dhinterface/Property.h"
#include "dhinterface/Types.h"

// Sets out the abstract operations through which the host drives a handler: a device handler
// creates a device controller for one address, and that controller creates the stream and PTZ
// controllers. Operations that return a CAsyncOp share one shape: results go into reference
// parameters, the outcome goes to the callback as a CError, and the returned handle serves to
// cancel. An implementation may answer after the call has returned, so the caller keeps the
// referenced variables alive until its callback has run. The GStreamer types are needed only as
// pointers here, so forward declarations are enough.
typedef struct _GstPipeline GstPipeline;
typedef struct _GstBus GstBus;
typedef struct _GstPad GstPad;

namespace orvane {
namespace device_handler {
namespace v1_0 {

// Needed up front because the handler and the device controller name these types in their
// signatures before the definitions follow.
class IStreamController;
class IEventStreamController;
class IPtzController;
class IDeviceController;

class IDeviceHandler {
public:
    virtual ~IDeviceHandler() {}

    // The function value may lie outside the named ones, so an implementation needs a default
    // branch that still answers the callback.
    virtual CAsyncOp queryFeature(HdlrFunc func, bool& supported, const CCallback& cb) = 0;
    // No device controller exists at this point, so the credentials and the family come with the
    // call.
    virtual CAsyncOp setIpAddress(const char* address, bool dhcp, const char* newAddress,
                                  const char* netmask, const char* gateway, const char* dns,
                                  const CAuthentication& auth, const CIdString<CFamily>& family,
                                  const CCallback& cb) = 0;
    // Each setting is optional on its own, so one that could not be learned can stay unset while
    // the others are filled in.
    virtual CAsyncOp getIpAddress(const char* address, COptional<bool>& dhcp,
                                  COptional<CString>& ipAddress, COptional<CString>& netmask,
                                  COptional<CString>& gateway, COptional<CString>& dns,
                                  const CAuthentication& auth, const CIdString<CFamily>& family,
                                  const CCallback& cb) = 0;
    virtual CVector<CIdString<CFamily>> getSupportedFamilies() const = 0;
    virtual CVector<CString> getSupportedOemIds() const = 0;
    // Returns a pointer, not a copy, so it has to point at an object that outlives the call, such
    // as an entry in a table the handler keeps.
    virtual const COemInfo* getOemInfo(const CString& oemId) const = 0;
    virtual CVector<CString> getSupportedModelNums() const = 0;
    virtual const CModelInfo* getModelInfo(const CString& modelNum) const = 0;
    virtual CAuthentication getDefaultAuthentication(const char* family) const = 0;
    virtual CAsyncOp testAuthentication(const char* address, const CAuthentication& auth,
                                        const CCallback& cb) = 0;
    virtual CAsyncOp queryDevice(const char* address, const CAuthentication& auth,
                                 COptional<CDeviceId>& id, const CCallback& cb) = 0;
    virtual CAsyncOp findDevices(const CTime& timeout, const CAuthentication& auth,
                                 CVector<CDiscovered>& found, const CCallback& cb) = 0;
    virtual void shutdownHandler() = 0;
    // Takes no callback: the controller is the return value, and a failure is reported through the
    // optional error before the call returns.
    virtual IDeviceController* createDeviceController(IDeviceContext* context, const char* address,
                                                      COptional<CError>& error) = 0;
};

class IDeviceController {
public:
    virtual ~IDeviceController() {}

    virtual CAsyncOp queryFeature(CtlFunc func, bool& supported, const CCallback& cb) = 0;
    virtual CAsyncOp getSerialNum(COptional<CIdString<CSerial>>& serial, const CCallback& cb) = 0;
    // Each response carries its own CError, so one property can fail while the others in the same
    // request succeed. The callback's error is separate from those.
    virtual CAsyncOp getProperties(PropReq req, const CVector<CProperty>& properties,
                                   CVector<CPropertyResponse>& responses, const CCallback& cb) = 0;
    virtual CAsyncOp setProperties(const CVector<CValueProperty>& properties,
                                   CVector<CPropertyResponse>& responses, const CCallback& cb) = 0;
    virtual IPtzController* createPtzController(int input, COptional<CError>& error) = 0;
    virtual CAsyncOp initializeDevice(const CCallback& cb) = 0;
    virtual CAsyncOp initializeInput(InputClass inputClass, int input, const CCallback& cb) = 0;
    // The stream is a reference to the caller's pointer, so that pointer variable itself must
    // still exist when the operation completes.
    virtual CAsyncOp createVideoStream(IStreamController*& stream, const CString& id,
                                       const CCallback& cb) = 0;
    virtual CAsyncOp createAudioStream(IStreamController*& stream, const CString& id,
                                       const CCallback& cb) = 0;
    virtual CAsyncOp createEventStream(IStreamController*& stream, int input, const CCallback& cb) = 0;
    virtual CAsyncOp resetToFactoryDefaults(const CCallback& cb) = 0;
    virtual CAsyncOp rebootDevice(bool hard, const CCallback& cb) = 0;
    virtual CAsyncOp powerOffDevice(const CCallback& cb) = 0;
    virtual CAsyncOp getLog(CString& log, unsigned int maxSize, const CCallback& cb) = 0;
    // The handle is a pointer, unlike the reference outputs elsewhere, so it can be null and must
    // be tested before it is written.
    virtual CAsyncOp setRelayOutputPulse(int output, int duration, bool active, int* handle,
                                         const CCallback& cb) = 0;
    // Yields the interface whose event types can be added and removed afterwards, whereas
    // createEventStream is tied to one input and yields the plain stream interface.
    virtual CAsyncOp createMultiEventStream(IEventStreamController*& stream, const CCallback& cb) = 0;
    virtual CAsyncOp createVideoAnalyticsStream(IStreamController*& stream, const CString& id,
                                                const CCallback& cb) = 0;
    // The host's own default: text streams are not supported unless a handler says so.
    virtual CAsyncOp createTextStream(IStreamController*& stream, const CString& id, const CCallback& cb) {
        (void)stream;
        (void)id;
        // The callback runs inside this call, before it returns, so the caller must not hold a
        // lock that its callback also takes. The stream pointer is left as it was.
        Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not Supported."));
        // The answer has already been given, so the handle has no cancel function and cancel() on
        // it does nothing.
        return CAsyncOp::Noncancelable();
    }
    virtual CAsyncOp getDiscoveryInfoBrief(SDiscoveryInfo& info, const CCallback& cb) = 0;
};

class IPtzController {
public:
    virtual ~IPtzController() {}

    virtual CAsyncOp queryMovement(PtzAxis axis, PtzMovement movement, bool& supported,
                                   const CCallback& cb) = 0;
    // Reports the movements of one axis as a bit set: absolute and relative together are 1 | 4 =
    // 5. In C++ that OR yields an int, which must be cast back to PtzMovement.
    virtual CAsyncOp queryAxisMovement(PtzAxis axis, PtzMovement& movements, const CCallback& cb) = 0;
    virtual CAsyncOp queryFeature(PtzFeature feature, bool& supported, const CCallback& cb) = 0;
    virtual CAsyncOp getPosition(int& x, int& y, int& z, const CCallback& cb) = 0;
    virtual CAsyncOp getCodedPosition(CString& position, const CCallback& cb) = 0;
    virtual CAsyncOp getAxisPosition(PtzAxis axis, int& position, const CCallback& cb) = 0;
    virtual CAsyncOp moveTo(int x, int y, int z, const CCallback& cb) = 0;
    virtual CAsyncOp moveToCodedPosition(const CString& position, const CCallback& cb) = 0;
    virtual CAsyncOp moveAxisTo(PtzAxis axis, int position, const CCallback& cb) = 0;
    virtual CAsyncOp moveToFlipped(const CCallback& cb) = 0;
    virtual CAsyncOp moveBy(int x, int y, int z, int width, int height, int px, int py,
                            const CCallback& cb) = 0;
    virtual CAsyncOp moveAt(int x, int y, int z, const CCallback& cb) = 0;
    virtual CAsyncOp moveFocusAt(int speed, const CCallback& cb) = 0;
    virtual CAsyncOp moveIrisAt(int speed, const CCallback& cb) = 0;
    // The slot is an output here, whereas setPreset, selectPreset and clearPreset take the slot
    // number from the caller.
    virtual CAsyncOp addPreset(int& slot, const CCallback& cb) = 0;
    virtual CAsyncOp setPreset(int slot, const CCallback& cb) = 0;
    virtual CAsyncOp selectPreset(int slot, const CCallback& cb) = 0;
    virtual CAsyncOp clearPreset(int slot, const CCallback& cb) = 0;
    virtual CAsyncOp selectPattern(int pattern, const CCallback& cb) = 0;
    virtual CAsyncOp beginPatternRecord(int pattern, const CCallback& cb) = 0;
    // Neither this nor cancelPatternRecord names a pattern, so an implementation has to remember
    // the one given to beginPatternRecord.
    virtual CAsyncOp endPatternRecord(const CCallback& cb) = 0;
    virtual CAsyncOp cancelPatternRecord(const CCallback& cb) = 0;
    virtual CAsyncOp clearPattern(int pattern, const CCallback& cb) = 0;
    virtual CAsyncOp EnterMenu(const CCallback& cb) = 0;
    virtual CAsyncOp ExitMenu(const CCallback& cb) = 0;
    virtual CAsyncOp MenuSelect(const CCallback& cb) = 0;
    virtual CAsyncOp MenuUp(const CCallback& cb) = 0;
    virtual CAsyncOp MenuDown(const CCallback& cb) = 0;
    virtual CAsyncOp MenuLeft(const CCallback& cb) = 0;
    virtual CAsyncOp MenuRight(const CCallback& cb) = 0;
    virtual CAsyncOp LensRefocus(const CCallback& cb) = 0;
};

// Owns one pipeline handed to the host; the host moves its state one step at a time and
// acknowledges each state-changed message. Usable as a virtual base.
class IStreamController {
public:
    virtual ~IStreamController() {}

    // No reference is added to what these return.
    virtual GstPipeline* getPipeline() = 0;
    virtual GstBus* getBus() = 0;
    virtual GstPad* getPad() = 0;
    virtual void requestState(StreamState state) = 0;
    // Hands back the state as part of taking the lock. Each call needs a matching unlockState,
    // also on the caller's error paths.
    virtual StreamState lockState() = 0;
    virtual void unlockState() = 0;
    virtual void ackStateChange() = 0;
    // An unset period is distinct from a period of zero.
    virtual CAsyncOp getPingPeriod(COptional<CTimeDiff>& period, const CCallback& cb) = 0;
    virtual CAsyncOp setPingPeriod(const COptional<CTimeDiff>& period, const CCallback& cb) = 0;
    virtual TimestampSource getTimestampSource() const = 0;
    virtual void setTimestampSource(TimestampSource source) = 0;
};

// A stream controller whose event types can be chosen.
class IEventStreamController : public virtual IStreamController {
public:
    // Since IStreamController is a virtual base, a pointer to it can be turned back into this type
    // only with dynamic_cast; a static_cast does not compile.
    virtual ~IEventStreamController() {}

    // The four type operations return their result directly, with no callback and nothing to
    // cancel.
    virtual CError addType(const CString& type) = 0;
    virtual CError removeType(const CString& type) = 0;
    virtual CError addVideoEventType(int camera, const CString& type) = 0;
    virtual CError removeVideoEventType(int camera, const CString& type) = 0;
};

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
