/*
 * Carries out the camera operations as HTTP requests to the device and turns its answers into
 * CError values, where a CError that tests true means failure. A movement, preset or pattern
 * command becomes a list of name and value pairs, goes through SendPtz as one request, and
 * succeeds only if the device's text answer does. Request building and text parsing are left to
 * the protocol functions, so the code here mainly decides parameters and error handling. Resource
 * reading is the exception to returned errors: it throws a CError, which GetUnitFirmwareVersion
 * catches and returns.
 */
#include "velmora/velmoraCamera.h"

#include "velmora/velmoraProtocol.h"

#include <events/tavixEventHandler.h>

namespace orvane {
namespace velmora_camera {

using namespace device_handler;
using tavix_utility::v1_0::CTavixEventHandlerDc;
using tavix_utility::v1_0::CTavixEventHandlerMotion;
using tavix_utility::v1_0::DCState;

namespace {

std::string Number(int value) { return std::to_string(value); }

} // namespace

// Defined here, so the class's table of virtual operations lives in this library.
CVelmoraCamera::~CVelmoraCamera() {
    // A retry attempt may be running one of the operations above: stop it before the members go.
    StopInitializeThread();
}

// The return value is the resource itself, so failure has to leave as a thrown CError. A caller
// that must not throw needs a catch, as in GetUnitFirmwareVersion.
std::string CVelmoraCamera::velGetResourceCallback(const std::string& key) {
    std::string body;
    const CError result = GetCamRawResponse(protocol::ResourceRequest(key), body);
    if (result)
        throw result;
    const std::string value = protocol::ResourceValue(body);
    // An answer whose first line is empty or blank, such as "\r\n", counts as an unsupported
    // resource, so an empty string is never returned as a value.
    if (value.empty())
        throw CError(RTN_NOT_SUPPORTED, ORIGIN_DEVICE, "The device has no such resource.");
    return value;
}

CError CVelmoraCamera::GetUnitFirmwareVersion(CString& value) {
    try {
        // The lookup may throw a CError, for which the catch below exists; value is assigned only
        // after the lookup has succeeded. Exceptions of other types pass through to the caller.
        value = CString(m_resourceCache["firmware"]);
        return CError::Success();
    } catch (const CError& error) {
        return error;
    }
}

// Two failures are told apart: a request that failed keeps its own error, while one that went
// through can still be refused in the body, which CheckCommandAnswer detects.
CError CVelmoraCamera::SendPtz(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string body;
    const CError result = GetCamRawResponse(protocol::PtzRequest(params), body);
    if (result)
        return result;
    return protocol::CheckCommandAnswer(body);
}

// Short form for commands with one number besides the input. SendPtz("preset_goto", 1, "no", 5)
// sends action=preset_goto, camera=1, no=5, in that order.
CError CVelmoraCamera::SendPtz(const char* action, int input, const char* name, int number) {
    return SendPtz({{"action", action}, {"camera", Number(input)}, {name, Number(number)}});
}

// The request carries no input number, so the first argument is ignored, and the last two strings
// keep what the caller put there.
CError CVelmoraCamera::GetPtzPosition(int, std::string& pan, std::string& tilt, std::string& zoom, std::string&,
                                      std::string&) {
    std::vector<std::string> values;
    const CError result = GetCamMultiValues(protocol::PositionRequest(), values);
    if (result)
        return result;
    // The three outputs are written only after this check, so a failed call leaves them unchanged.
    // The indexes below follow the order of searchKeys in PositionRequest; change both together.
    if (values.size() != 3)
        return CError(RTN_FAILURE, ORIGIN_DEVICE, "Invalid PTZ position from the camera.");
    pan = values[0];
    tilt = values[1];
    zoom = values[2];
    return CError::Success();
}

CError CVelmoraCamera::SetAbsolutePtz(int input, int pan, int tilt, int zoom) {
    return SendPtz({{"action", "absolute"}, {"camera", Number(input)}, {"pan", Number(pan)},
                    {"tilt", Number(tilt)}, {"zoom", Number(zoom)}});
}

CError CVelmoraCamera::SetRelativePtz(int input, int pan, int tilt, int zoom, int focus, int iris) {
    return SendPtz({{"action", "relative"}, {"camera", Number(input)}, {"pan", Number(pan)},
                    {"tilt", Number(tilt)}, {"zoom", Number(zoom)}, {"focus", Number(focus)},
                    {"iris", Number(iris)}});
}

// Values go out as given, without scaling or range checks, and an axis at zero is still sent: pan
// -20 with the rest zero gives pan=-20, tilt=0, zoom=0.
CError CVelmoraCamera::SetContinuousPtz(int input, int pan, int tilt, int zoom) {
    return SendPtz({{"action", "continuous"}, {"camera", Number(input)}, {"pan", Number(pan)},
                    {"tilt", Number(tilt)}, {"zoom", Number(zoom)}});
}

CError CVelmoraCamera::SetContinuousPtzFocus(int input, int speed) { return SendPtz("focus", input, "speed", speed); }

CError CVelmoraCamera::SetContinuousPtzIris(int input, int speed) { return SendPtz("iris", input, "speed", speed); }

CError CVelmoraCamera::SetPtzPresetPos(int input, int preset) { return SendPtz("preset_set", input, "no", preset); }

CError CVelmoraCamera::CallPtzPresetPos(int input, int preset) { return SendPtz("preset_goto", input, "no", preset); }

CError CVelmoraCamera::ClearPtzPresetPos(int input, int preset) {
    return SendPtz("preset_clear", input, "no", preset);
}

CError CVelmoraCamera::SelectPtzPattern(int input, int pattern) { return SendPtz("pattern_run", input, "no", pattern); }

// Nothing about a running recording is kept here, so the stop and cancel calls must be given the
// pattern number again.
CError CVelmoraCamera::StartPtzPatternRecord(int input, int pattern) {
    return SendPtz("pattern_start", input, "no", pattern);
}

CError CVelmoraCamera::StopPtzPatternRecord(int input, int pattern) {
    return SendPtz("pattern_stop", input, "no", pattern);
}

CError CVelmoraCamera::CancelPtzPatternRecord(int input, int pattern) {
    return SendPtz("pattern_cancel", input, "no", pattern);
}

CError CVelmoraCamera::ClearPtzPatternRecord(int input, int pattern) {
    return SendPtz("pattern_clear", input, "no", pattern);
}

// False means the body held no usable line for this handler's index, and state is then unchanged.
bool CVelmoraCamera::ParseEventDc(CTavixEventHandlerDc* handler, const std::string& body, DCState& state) {
    return protocol::ParseDryContact(body, handler->m_index, state);
}

// The optional box is never filled, since the feed's motion lines carry just a start or stop word.
bool CVelmoraCamera::ParseEventMotion(CTavixEventHandlerMotion* handler, const std::string& body,
                                      MotionDetectState& state, boost::optional<v1_0::Box>&) {
    return protocol::ParseMotion(body, handler->m_index, state);
}

// The profile's video URLs name no port: the device serves its streams on the HTTP port the host
// configured for it (the event connections put that port in by themselves).
CError CVelmoraCamera::GetVideoStreamUrl(const STavixVideoStreamConfig& config, int input,
                                         tavix_camera_base::v1_0::VideoCodec codec, const CNvrResourceId& resource,
                                         const CCameraProfileId& profile, std::string& url) {
    const CError result = CTavixCamera::GetVideoStreamUrl(config, input, codec, resource, profile, url);
    if (!result)
        url = protocol::WithDefaultPort(url, static_cast<unsigned short>(GetHttpPort(0)));
    return result;
}

} // namespace velmora_camera
} // namespace orvane
