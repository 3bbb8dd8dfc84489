/*
 * Supplies default implementations for handlers, device controllers and PTZ controllers, so that a
 * derived class needs to override only what its device can do. Nearly all of them go through
 * NotSupported(), which reports RTN_NOT_SUPPORTED to the callback and returns an operation that
 * cannot be cancelled. The exceptions are the handler's feature query, which succeeds with the
 * answer false, its empty shutdown, and the creation of a PTZ controller, which reports its error
 * without a callback. No state is kept, so the calls need no particular order.
 */
#include "halden/hdnBaseInterfaces.h"

namespace orvane {
namespace device_handler {
namespace v1_0 {

namespace {
// The three texts are part of what the host sees and differ on purpose.
const char* const kControllerText = "Not Supported.";
const char* const kPtzCreateText = "Not Supported";
const char* const kHandlerText = "not supported";

// The error is handed to Call before the CAsyncOp is returned, so a caller should be ready for its
// callback ahead of the return value. Nothing is left running, hence the noncancelable operation.
CAsyncOp NotSupported(const CCallback& cb, const char* text) {
    Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, text));
    return CAsyncOp::Noncancelable();
}
// The form without a text serves both the device and the PTZ controllers; the handler passes its
// own text to the other overload.
CAsyncOp NotSupported(const CCallback& cb) { return NotSupported(cb, kControllerText); }
} // namespace

// Answers every feature with a successful false, so a derived handler has to override this to
// announce anything. The output is set before the callback is told of success.
CAsyncOp CBaseHandler::queryFeature(HdlrFunc, bool& supported, const CCallback& cb) {
    supported = false;
    Call(cb, CError::Success());
    return CAsyncOp::Noncancelable();
}

CAsyncOp CBaseHandler::setIpAddress(const char*, bool, const char*, const char*, const char*, const char*,
                                    const CAuthentication&, const CIdString<CFamily>&, const CCallback& cb) {
    return NotSupported(cb, kHandlerText);
}

// The optional outputs are left as the caller passed them; only the error given to the callback
// says that they hold no answer.
CAsyncOp CBaseHandler::getIpAddress(const char*, COptional<bool>&, COptional<CString>&, COptional<CString>&,
                                    COptional<CString>&, COptional<CString>&, const CAuthentication&,
                                    const CIdString<CFamily>&, const CCallback& cb) {
    return NotSupported(cb, kHandlerText);
}

// Does nothing, so a handler with nothing to release can leave it as it is.
void CBaseHandler::shutdownHandler() {}

// Unlike the handler's version, this reports an error and does not write the bool, so the caller
// must look at the error before reading it.
CAsyncOp CBaseController::queryFeature(CtlFunc, bool&, const CCallback& cb) { return NotSupported(cb); }

// Has no callback: the failure is told by the null return together with the filled error.
IPtzController* CBaseController::createPtzController(int, COptional<CError>& error) {
    error = CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, kPtzCreateText);
    return nullptr;
}

CAsyncOp CBaseController::initializeDevice(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBaseController::initializeInput(InputClass, int, const CCallback& cb) { return NotSupported(cb); }
// The controller reference is not written here or in the other stream methods below, so after the
// error it still holds what the caller put in, not necessarily null.
CAsyncOp CBaseController::createVideoStream(IStreamController*&, const CString&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::createAudioStream(IStreamController*&, const CString&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::createEventStream(IStreamController*&, int, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::resetToFactoryDefaults(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBaseController::rebootDevice(bool, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBaseController::powerOffDevice(const CCallback& cb) { return NotSupported(cb); }
// The log string is neither filled nor cleared.
CAsyncOp CBaseController::getLog(CString&, unsigned int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBaseController::setRelayOutputPulse(int, int, bool, int*, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::createMultiEventStream(IEventStreamController*&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::createVideoAnalyticsStream(IStreamController*&, const CString&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBaseController::getDiscoveryInfoBrief(SDiscoveryInfo&, const CCallback& cb) { return NotSupported(cb); }

// As in the PTZ queries that follow, the output argument keeps its old value, which must not be
// taken for a reported capability or position.
CAsyncOp CBasePtzController::queryMovement(PtzAxis, PtzMovement, bool&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBasePtzController::queryAxisMovement(PtzAxis, PtzMovement&, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBasePtzController::getPosition(int&, int&, int&, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::getCodedPosition(CString&, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::getAxisPosition(PtzAxis, int&, const CCallback& cb) { return NotSupported(cb); }
// Arguments of this and the other movement methods are not checked: out-of-range values get the
// same not-supported error as valid ones.
CAsyncOp CBasePtzController::moveTo(int, int, int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveToCodedPosition(const CString&, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveAxisTo(PtzAxis, int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveToFlipped(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveBy(int, int, int, int, int, int, int, const CCallback& cb) {
    return NotSupported(cb);
}
CAsyncOp CBasePtzController::moveAt(int, int, int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveFocusAt(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::moveIrisAt(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::addPreset(int&, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::setPreset(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::selectPreset(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::clearPreset(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::selectPattern(int, const CCallback& cb) { return NotSupported(cb); }
// Recording keeps no state here, so ending or cancelling without a begin gives the same error as
// beginning does.
CAsyncOp CBasePtzController::beginPatternRecord(int, const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::endPatternRecord(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::cancelPatternRecord(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::clearPattern(int, const CCallback& cb) { return NotSupported(cb); }
// Each menu step fails by itself; a derived class that overrides only the entry still reports the
// navigation methods as not supported.
CAsyncOp CBasePtzController::EnterMenu(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::ExitMenu(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::MenuSelect(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::MenuUp(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::MenuDown(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::MenuLeft(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::MenuRight(const CCallback& cb) { return NotSupported(cb); }
CAsyncOp CBasePtzController::LensRefocus(const CCallback& cb) { return NotSupported(cb); }

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
