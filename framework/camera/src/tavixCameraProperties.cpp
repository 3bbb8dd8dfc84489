// The camera's property answers: from the capability profile under the request's conditions,
// from the slot store, or fixed. A vendor camera replaces any of them to ask the device.
#include "camera/tavixCamera.h"

#include <handler/tavixCommon.h>

#include <boost/format.hpp>

#include "leadingNumber.h"

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using namespace device_handler;
using namespace tavix_handler_base;
using device_handler::v1_0::CSteppedRange;
using tavix_utility::v1_0::CTavixCommon;

namespace {

// Passed by the getters whose lookup depends on no camera, interface or input number. Where such a
// getter still takes a number, the parameter is left unnamed, because its value never reaches the
// lookup.
const std::string kNoConditions;

// Builds the text for one named integer condition. The name must be the one the profile uses for
// that property, so the getters below pass "camera", "interface" or "input" according to what the
// property belongs to.
std::string Cond(const char* name, int value) { return SConditionsMaker::Make(name, MakePropValue(value)).str(); }

// Same for two conditions. The second value is already property text, such as a grid region or an
// event type, so it goes in as given, while the integer is converted with MakePropValue first.
std::string Cond(const char* name, int value, const char* name2, const CString& value2) {
    return SConditionsMaker::Make(name, MakePropValue(value))(name2, value2).str();
}

// The one answer shared by the setters at the end of this file, so that a host sees the same code
// and text whichever property it tried to change.
CError NotSupportedFeature() { return CError(RTN_NOT_SUPPORTED, ORIGIN_UNSPECIFIED, "Not supported feature"); }

// These select the kind of slot in the calls to CTavixCommon. Presets and patterns go through the
// same two helpers below and are told apart by this number alone, so the two values must stay
// distinct.
const int kPresets = 0;
const int kPatterns = 1;

} // namespace

// The error of the lookup is returned unchanged. Nearly all getters here follow this form: they
// pick the property id, the conditions and the plain, list or range lookup, and add no handling of
// their own.
CError CTavixCamera::GetUnitProperties(CVector<CString>& list) {
    return GetValueListFromCapability(EP_UnitProperties, list, kNoConditions);
}
CError CTavixCamera::GetUnitOemName(CString& value) { return GetValueFromCapability(EP_UnitOemName, value, kNoConditions); }
CError CTavixCamera::GetUnitFirmwareVersion(CString& value) {
    return GetValueFromCapability(EP_UnitFirmwareVersion, value, kNoConditions);
}

// The list covers the interfaces as a whole and takes no number; the values of a single interface
// are asked for below with an "interface" condition.
CError CTavixCamera::GetInterfaceProperties(CVector<CString>& list) {
    return GetValueListFromCapability(EP_InterfaceProperties, list, kNoConditions);
}
CError CTavixCamera::GetInterfaceCount(CString& value) {
    return GetValueFromCapability(EP_InterfaceCount, value, kNoConditions);
}
CError CTavixCamera::GetInterfaceMac(int interface, CString& value) {
    return GetValueFromCapability(EP_InterfaceMac, value, Cond("interface", interface));
}
// The range lookup fills both the current value and the permitted range from one property, under
// the same conditions, so the two belong to the same interface.
CError CTavixCamera::GetInterfaceBandwidthCap(int interface, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_InterfaceBandwidthCap, value, range, Cond("interface", interface));
}

// The camera number is ignored, so each camera of a unit reports the same property list. The lens,
// PTZ and other values that follow do depend on the camera.
CError CTavixCamera::GetCameraProperties(int, CVector<CString>& list) {
    return GetValueListFromCapability(EP_CameraProperties, list, kNoConditions);
}
CError CTavixCamera::GetCameraCount(CString& value) { return GetValueFromCapability(EP_CameraCount, value, kNoConditions); }
// Unlike the camera count above, which is asked without conditions, this limit may differ from one
// camera to another and is looked up per camera.
CError CTavixCamera::GetCameraMaxStreams(int camera, CString& value) {
    return GetValueFromCapability(EP_CameraMaxStreams, value, Cond("camera", camera));
}

CError CTavixCamera::GetLensProperties(int, CVector<CString>& list) {
    return GetValueListFromCapability(EP_LensProperties, list, kNoConditions);
}
// Reads the value and range from the profile. SetLensFocus in this file refuses changes, so
// without a vendor override the answer comes from the profile alone.
CError CTavixCamera::GetLensFocus(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_LensFocus, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetLensAutoFocus(int camera, CString& value) {
    return GetValueFromCapability(EP_LensAutoFocus, value, Cond("camera", camera));
}
CError CTavixCamera::GetLensIris(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_LensIris, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetLensAutoIris(int camera, CString& value) {
    return GetValueFromCapability(EP_LensAutoIris, value, Cond("camera", camera));
}
CError CTavixCamera::GetLensDayNightMode(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_LensDayNightMode, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetLensWdr(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_LensWdr, value, range, Cond("camera", camera));
}
// The grid region is a second condition next to the camera, so the profile can answer differently
// for each region of the same camera. The text is not checked or parsed here.
CError CTavixCamera::GetLensFocusWindow(int camera, const CString& gridRegion, CString& value) {
    return GetValueFromCapability(EP_LensFocusWindow, value, Cond("camera", camera, "gridRegion", gridRegion));
}
CError CTavixCamera::GetLensFocusMethods(int, CVector<CString>& list) {
    return GetValueListFromCapability(EP_LensFocusMethods, list, kNoConditions);
}

// As with the lens list, the camera number has no influence; only the single Vpa values below are
// looked up per camera.
CError CTavixCamera::GetVpaProperties(int, CVector<CString>& list) {
    return GetValueListFromCapability(EP_VpaProperties, list, kNoConditions);
}
CError CTavixCamera::GetVpaVideoStandard(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaVideoStandard, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaRotateImage(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaRotateImage, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaBrightness(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaBrightness, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaContrast(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaContrast, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaHue(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaHue, value, range, Cond("camera", camera));
}
// Has no range, unlike the mount position that follows: the caller gets only the value, and there
// is no matching setter among the refusals below.
CError CTavixCamera::GetVpaPanoramicDewarp(int camera, CString& value) {
    return GetValueFromCapability(EP_VpaPanoramicDewarp, value, Cond("camera", camera));
}
CError CTavixCamera::GetVpaPanoramicMount(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaPanoramicMount, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaSharpness(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaSharpness, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaWhiteBalance(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaWhiteBalance, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaBackLightComp(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaBackLightComp, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaInterlaced(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaInterlaced, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetVpaSaturation(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_VpaSaturation, value, range, Cond("camera", camera));
}

// Here the list itself is looked up per camera, in contrast to the camera, lens and Vpa lists
// above, so two cameras of one unit may report different event properties.
CError CTavixCamera::GetVideoEventProperties(int camera, CVector<CString>& list) {
    return GetValueListFromCapability(EP_VideoEventProperties, list, Cond("camera", camera));
}
CError CTavixCamera::GetVideoEventTypes(int camera, CVector<CString>& list) {
    // The result of the lookup is dropped on purpose of the return below: a profile that has no
    // answer for event types still gives the caller success, with the list as the lookup left it.
    GetValueListFromCapability(EP_VideoEventTypes, list, Cond("camera", camera));
    return CError::Success();
}
// Camera and event type together select the count, so each type can have its own number of events
// on the same camera.
CError CTavixCamera::GetVideoEventCount(int camera, const CString& type, CString& value) {
    return GetValueFromCapability(EP_VideoEventCount, value, Cond("camera", camera, "type", type));
}
CError CTavixCamera::GetVideoEventName(int, const CString& type, int index, CString& value) {
    // The name is composed, not looked up: type "motion" with index 2 gives "motion_2". The camera
    // number plays no part, and the index is not compared with GetVideoEventCount.
    value = (boost::format("%1%_%2%") % type.str() % index).str();
    return CError::Success();
}
CError CTavixCamera::GetVideoEventGetConfig(const CString&, int, CString& value) {
    // A fixed answer for any type and index, given without asking the profile or the device.
    value = "1";
    return CError::Success();
}

CError CTavixCamera::GetVideoAnalyticsProperties(int camera, CVector<CString>& list) {
    return GetValueListFromCapability(EP_VideoAnalyticsProperties, list, Cond("camera", camera));
}
CError CTavixCamera::GetVideoAnalyticsStreamCount(int camera, CString& value) {
    return GetValueFromCapability(EP_VideoAnalyticsStreamCount, value, Cond("camera", camera));
}
CError CTavixCamera::GetVideoAnalyticsStreams(int camera, int input, CString& value) {
    // Both conditions are integers here, so the text is built directly: the two-condition helper
    // above expects its second value as ready property text.
    return GetValueFromCapability(EP_VideoAnalyticsStreams, value,
                                  SConditionsMaker::Make("camera", MakePropValue(camera))("input", MakePropValue(input)).str());
}

CError CTavixCamera::GetPtzProperties(int camera, CVector<CString>& list) {
    return GetValueListFromCapability(EP_PtzProperties, list, Cond("camera", camera));
}
CError CTavixCamera::GetPtzMethods(int camera, CVector<CString>& list) {
    return GetValueListFromCapability(EP_PtzMethods, list, Cond("camera", camera));
}
CError CTavixCamera::GetPtzPosition(int camera, CString& value, CRanged& range) {
    // Relies on the overload that returns the five axes as separate strings and joins them into
    // one text. With pan 10, tilt 20, zoom 3, iris 4 and focus 5 the value is
    // "pan=10&tilt=20&zoom=3&iris=4&focus=5".
    std::string pan, tilt, zoom, iris, focus;
    const CError result = GetPtzPosition(camera, pan, tilt, zoom, iris, focus);
    // Leaving before the assignments keeps the caller's value and range untouched when the
    // position cannot be read.
    if (result)
        return result;
    value = (boost::format("pan=%1%&tilt=%2%&zoom=%3%&iris=%4%&focus=%5%") % pan % tilt % zoom % iris % focus).str();
    // The range is a constant of this method and does not come from the profile, unlike the ranges
    // of the single pan, tilt and zoom values below.
    range.setRange(CSteppedRange("1", "999", "1"));
    return CError::Success();
}
CError CTavixCamera::GetPtzNorthPos(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_PtzNorthPos, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetPtzInvert(int camera, CString& value) {
    return GetValueFromCapability(EP_PtzInvert, value, Cond("camera", camera));
}
CError CTavixCamera::GetPtzPanPos(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_PtzPanPos, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetPtzTiltPos(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_PtzTiltPos, value, range, Cond("camera", camera));
}
CError CTavixCamera::GetPtzZoomPos(int camera, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_PtzZoomPos, value, range, Cond("camera", camera));
}
// More than a plain answer: GetPtzPresetList passes this count to the slot store and
// GetPtzPresetName uses it as its upper bound, so a camera that replaces this getter changes both
// of them too.
CError CTavixCamera::GetPtzPresetCount(int camera, CString& value) {
    return GetValueFromCapability(EP_PtzPresetCount, value, Cond("camera", camera));
}
CError CTavixCamera::GetPtzPatternCount(int camera, CString& value) {
    return GetValueFromCapability(EP_PtzPatternCount, value, Cond("camera", camera));
}

namespace {

// Asks the slot store for the slot numbers of one kind and appends them as property text. The list
// is not cleared first, so entries the caller already has stay in front.
CError AppendSlots(IDeviceContext* context, int kind, int camera, int count, CVector<CString>& list) {
    std::vector<int32_t> numbers;
    const CError result = CTavixCommon::DBGetPTZPreDefineList(context, kind, camera, count, numbers);
    // The numbers are collected in a local vector, so a failed query returns its error before the
    // caller's list is touched.
    if (result)
        return result;
    for (int32_t number : numbers)
        list.push_back(MakePropValue(number));
    return CError::Success();
}

// Fetches the stored name of one slot. The name goes through a local string and reaches the
// caller's value only on success. The slot number is passed on as given, so limits have to be
// applied by the caller.
CError SlotName(IDeviceContext* context, int kind, int number, int camera, CString& value) {
    std::string name;
    const CError result = CTavixCommon::DBGetPTZPreDefineName(context, kind, number, camera, name);
    if (result)
        return result;
    value = name;
    return CError::Success();
}

} // namespace

// Works in two steps: the count comes from the profile or a vendor override, and the slot numbers
// come from the store. An error in the first step ends the call without a query to the store.
CError CTavixCamera::GetPtzPresetList(int camera, CVector<CString>& list) {
    CString count;
    const CError result = GetPtzPresetCount(camera, count);
    if (result)
        return result;
    // The preset count is read by its leading digits; a word counts as no presets.
    return AppendSlots(m_deviceContext.get(), kPresets, camera, LeadingNumber(count.str()), list);
}

CError CTavixCamera::GetPtzPresetName(int camera, int preset, CString& value) {
    CString count;
    const CError result = GetPtzPresetCount(camera, count);
    if (result)
        return result;
    // Preset numbers start at 0 and the count itself is already outside. With a count of 8,
    // presets 0 to 7 are looked up, while 8 and -1 are answered with RTN_OUT_OF_RANGE and never
    // reach the slot store. A count of 0 refuses every number.
    if (preset < 0 || preset >= LeadingNumber(count.str()))
        return CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "preset is out of range");
    return SlotName(m_deviceContext.get(), kPresets, preset, camera, value);
}

CError CTavixCamera::GetPtzPatternName(int camera, int pattern, CString& value) {
    CString count;
    const CError result = GetPtzPatternCount(camera, count);
    if (result)
        return result;
    return SlotName(m_deviceContext.get(), kPatterns, pattern, camera, value);
}

// The pattern counterpart of GetPtzPresetList: the count is fetched first, its error ends the
// call, and the same helper then appends the slot numbers, here for the pattern kind.
CError CTavixCamera::GetPtzPatternList(int camera, CVector<CString>& list) {
    CString count;
    const CError result = GetPtzPatternCount(camera, count);
    if (result)
        return result;
    return AppendSlots(m_deviceContext.get(), kPatterns, camera, ConvertPropValue<int>(count), list);
}

// The port and the bus address below are both kept per camera; of the two, only the port has a
// setter among the refusals in this file.
CError CTavixCamera::GetPtzPort(int camera, CString& value) {
    return GetValueFromCapability(EP_PtzPort, value, Cond("camera", camera));
}
CError CTavixCamera::GetPtzBusAddress(int camera, CString& value) {
    return GetValueFromCapability(EP_PtzBusAddress, value, Cond("camera", camera));
}

CError CTavixCamera::GetDryContactInputProperties(CVector<CString>& list) {
    return GetValueListFromCapability(EP_DryContactInputProperties, list, kNoConditions);
}
CError CTavixCamera::GetDryContactInputCount(CString& value) {
    return GetValueFromCapability(EP_DryContactInputCount, value, kNoConditions);
}
// Dry contacts are numbered on their own, so the condition is "input" here and in the two getters
// below, not "camera". The count and the property list above apply to the whole unit.
CError CTavixCamera::GetDryContactInputState(int input, CString& value) {
    return GetValueFromCapability(EP_DryContactInputState, value, Cond("input", input));
}
CError CTavixCamera::GetDryContactInputDeBounce(int input, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_DryContactInputDeBounce, value, range, Cond("input", input));
}
CError CTavixCamera::GetDryContactInputActiveState(int input, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_DryContactInputActiveState, value, range, Cond("input", input));
}

CError CTavixCamera::GetRelayOutputProperties(CVector<CString>& list) {
    return GetValueListFromCapability(EP_RelayOutputProperties, list, kNoConditions);
}
// The camera number is accepted for the interface but not used: the count of relay outputs is the
// same whichever camera is named.
CError CTavixCamera::GetRelayOutputCount(int, CString& value) {
    return GetValueFromCapability(EP_RelayOutputCount, value, kNoConditions);
}
CError CTavixCamera::GetRelayOutputState(int, int, CString& value) {
    return GetValueFromCapability(EP_RelayOutputState, value, kNoConditions);
}

// From here on each setter refuses without looking at its arguments and stores nothing, so the
// matching getter keeps its answer. A camera that can change a property must replace the setter,
// and usually the getter as well, to report the new value.
CError CTavixCamera::SetLensFocus(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensAutoFocus(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensIris(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensAutoIris(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensDayNightMode(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensWdr(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetLensFocusWindow(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaVideoStandard(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaRotateImage(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaBrightness(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaContrast(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaHue(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaPanoramicMount(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaSharpness(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaWhiteBalance(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaBackLightComp(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetVpaSaturation(int, const CString&) { return NotSupportedFeature(); }
// The refusals include the audio inputs, whose getters answer from the profile. The per-stream
// video codec setters are different: they do not refuse but store the value in the input's
// database.
CError CTavixCamera::SetAudioInputVolume(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetAudioInputCodecBitRate(int, AudioCodec, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetAudioInputCodecQuality(int, AudioCodec, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzPosition(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzNorthPos(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzInvert(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzPanPos(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzTiltPos(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzZoomPos(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzPresetName(int, int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzPatternName(int, int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetPtzPort(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetDryContactInputDeBounce(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetDryContactInputActiveState(int, const CString&) { return NotSupportedFeature(); }
CError CTavixCamera::SetRelayOutputState(int, int, const CString&) { return NotSupportedFeature(); }

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
