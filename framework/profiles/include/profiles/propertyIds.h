// The 148 property identifiers: each has the host's property name (also the element name in
// capability profiles) and the number of the group it belongs to.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace orvane {
namespace tavix_handler_base {

enum EP_PROPERTY_ID : int32_t {
    // group 0: unit
    EP_UnitProperties = 0,
    EP_UnitOemName,
    EP_UnitModelName,
    EP_UnitSerial,
    EP_UnitFirmwareVersion,
    EP_UnitFirmwareSupported,
    EP_UnitModelSupported,
    // group 1: network interface
    EP_InterfaceProperties = 7,
    EP_InterfaceCount,
    EP_InterfaceMac,
    EP_InterfaceConnection,
    EP_InterfaceBandwidthCap,
    // group 2: camera
    EP_CameraProperties = 12,
    EP_CameraCount,
    EP_CameraName,
    EP_CameraMaxStreams,
    // group 3: lens
    EP_LensProperties = 16,
    EP_LensFocus,
    EP_LensAutoFocus,
    EP_LensIris,
    EP_LensAutoIris,
    EP_LensDayNightMode,
    EP_LensWdr,
    EP_LensFocusWindow,
    // group 4: lens methods
    EP_LensFocusMethods = 24,
    EP_LensRefocus,
    // group 5: image adjustment
    EP_VpaProperties = 26,
    EP_VpaVideoStandard,
    EP_VpaPanoramicDewarp,
    EP_VpaPanoramicMount,
    EP_VpaRotateImage,
    EP_VpaBrightness,
    EP_VpaContrast,
    EP_VpaHue,
    EP_VpaSharpness,
    EP_VpaWhiteBalance,
    EP_VpaBackLightComp,
    EP_VpaInterlaced,
    EP_VpaSaturation,
    // group 6: video codec
    EP_VideoCodecProperties = 39,
    EP_VideoCodecCount,
    EP_VideoCodecId,
    EP_VideoCodecName,
    EP_VideoCodecMime,
    EP_VideoCodecResolutionList,
    EP_VideoCodecMaxStreams,
    EP_VideoCodecStreams,
    EP_VideoCodecResolution,
    EP_VideoCodecBitRate,
    EP_VideoCodecQuality,
    EP_VideoCodecFrameRate,
    EP_VideoCodecKeyFrameInterval,
    EP_VideoCodecMaxBitRate,
    EP_VideoCodecBitRateControl,
    EP_VideoCodecProfile,
    // group 7: video resource
    EP_VideoResourceProperties = 55,
    EP_VideoResourceCount,
    EP_VideoResourceConfig,
    EP_VideoResourceCapabilities,
    // group 8: audio input
    EP_AudioInputProperties = 59,
    EP_AudioInputCount,
    EP_AudioInputVolume,
    EP_AudioInputCodecCount,
    EP_AudioInputCodecId,
    EP_AudioInputCodecName,
    EP_AudioInputCodecMime,
    EP_AudioInputStream,
    EP_AudioInputCodecBitRate,
    EP_AudioInputCodecQuality,
    // group 9 (PTZ properties), but 70, which opens group 10 (PTZ methods)
    EP_PtzProperties = 69,
    EP_PtzMethods = 70,
    EP_PtzEnabled = 71,
    EP_PtzPosition,
    EP_PtzNorthPos,
    EP_PtzInvert,
    EP_PtzPanPos,
    EP_PtzTiltPos,
    EP_PtzZoomPos,
    EP_PtzPresetCount,
    EP_PtzPresetList,
    EP_PtzPresetName,
    EP_PtzPatternCount,
    EP_PtzPatternList,
    EP_PtzPatternName,
    EP_PtzPort,
    EP_PtzBusAddress,
    // group 11: video events
    EP_VideoEventProperties = 86,
    EP_VideoEventTypes,
    EP_VideoEventCount,
    EP_VideoEventName,
    EP_VideoEventGetConfig,
    // group 12: video analytics
    EP_VideoAnalyticsProperties = 91,
    EP_VideoAnalyticsStreamCount,
    EP_VideoAnalyticsStreams,
    EP_VideoAnalyticsStreamType,
    // group 13: dry-contact inputs
    EP_DryContactInputProperties = 95,
    EP_DryContactInputCount,
    EP_DryContactInputState,
    EP_DryContactInputDeBounce,
    EP_DryContactInputActiveState,
    // group 14: relay outputs
    EP_RelayOutputProperties = 100,
    EP_RelayOutputCount,
    EP_RelayOutputState,
    // group 15: relay-output methods
    EP_RelayOutputMethods = 103,
    EP_RelayOutputPulse,
    // group 16: on-screen display
    EP_OsdProperties = 105,
    EP_OsdGlobalTextColor,
    EP_OsdGlobalTextFont,
    EP_OsdTextCount,
    EP_OsdTextShow,
    EP_OsdTextLocation,
    EP_OsdTextFont,
    EP_OsdTextAlpha,
    EP_OsdTextColour,
    EP_OsdTextSupportedInserts,
    EP_OsdTextInsertDescription,
    EP_OsdTextValue,
    EP_OsdTextBlink,
    EP_OsdTextTimeStamp,
    EP_OsdGraphicCount,
    EP_OsdGraphicShow,
    EP_OsdGraphicLocation,
    EP_OsdGraphicAlpha,
    EP_OsdGraphicSupportedFormats,
    EP_OsdGraphicValue,
    EP_OsdGraphicBlink,
    // group 10: PTZ methods, continued
    EP_PtzNudge = 126,
    EP_PtzSpeed,
    EP_PtzFlip,
    EP_PtzAddPreset,
    EP_PtzSetPreset,
    EP_PtzSelectPreset,
    EP_PtzClearPreset,
    EP_PtzSelectPattern,
    EP_PtzBeginPatternRecord,
    EP_PtzEndPatternRecord,
    EP_PtzCancelPatternRecord,
    EP_PtzClearPattern,
    EP_PtzNudgePan,
    EP_PtzNudgeTilt,
    EP_PtzNudgeZoom,
    EP_PtzNudgeFocus,
    EP_PtzNudgeIris,
    EP_PtzSpeedPan,
    EP_PtzSpeedTilt,
    EP_PtzSpeedZoom,
    EP_PtzSpeedFocus,
    EP_PtzSpeedIris = 147
};

enum { EP_PROPERTY_COUNT = 148 };

struct SEpPropertyEntry {
    const char* name;
    EP_PROPERTY_ID id;
    int32_t group;
};

// Exact, case-sensitive name lookup over a perfect hash; allocates nothing.
class CEpPropertyHash {
public:
    static unsigned int hash_properties(const char* str, unsigned int len);
    static const SEpPropertyEntry* lookup_propertyid(const char* str, unsigned int len);
};

// The row of exactly that name, or null; the rows live for the whole process.
const SEpPropertyEntry* lookUpPropertyId(std::string name);

// The name alone; an identifier outside 0 to 147 writes nothing and sets failbit.
std::ostream& operator<<(std::ostream& os, const EP_PROPERTY_ID& id);
// One word; a word that is no property name sets failbit and leaves the target unchanged.
std::istream& operator>>(std::istream& is, EP_PROPERTY_ID& id);

} // namespace tavix_handler_base
} // namespace orvane
