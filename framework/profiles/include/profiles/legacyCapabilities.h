// The record a legacy per-model profile is read into: one field per property of the legacy
// format, grouped as the property groups are, plus the stream URL tables.
#pragma once

#include "profiles/tavixUrl.h"

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

// Kinds of allowed values of STavixString and STavixEnumPair.
enum { TAVIX_VALUES_NONE = 0, TAVIX_VALUES_LIST = 1, TAVIX_VALUES_BOOL = 2, TAVIX_VALUES_MAP = 3 };

// Both fields start at 0, so a property the profile never gives looks the same here as one given
// as 0. The group's name list is the place to look for the difference.
struct STavixCount {
    int baseValue = 0;
    int defaultValue = 0;
};

// The value kinds listed above are described for STavixString and STavixEnumPair, so don't assume
// that this type field follows them.
struct STavixInteger {
    int type = 0;
    int defaultValue = 0;
    std::vector<int> validValues;
};

// Values stay text even for numeric properties such as bit rate, so a caller that calculates with
// them must convert them first.
struct STavixString {
    int type = 0;
    std::string defaultValue;
    std::vector<std::string> validValues; // kind "map": unsplit "key=value" texts
};

struct STavixEnumPair {
    int type = 0;
    std::string defaultKey;
    std::string defaultValue;
    // A std::map sorts its keys as text and holds one value per key, so profile order is lost: key
    // "10" comes before "2".
    std::map<std::string, std::string> validPairs;
};

// Per axis: the unconditional list, and the lists per condition number (-1: unconditional
// list read by the conditional reader).
struct STavixPtzNudge {
    std::vector<int> pan, tilt, zoom, focus, iris;
    // An unconditional list can sit in the plain vector or here under -1, so a lookup has to try
    // both.
    std::map<int, std::vector<int>> panByCondition, tiltByCondition, zoomByCondition, focusByCondition,
        irisByCondition;
};

// Same layout as STavixPtzNudge but a separate type, so a new axis has to be added to both.
struct STavixPtzSpeed {
    std::vector<int> pan, tilt, zoom, focus, iris;
    std::map<int, std::vector<int>> panByCondition, tiltByCondition, zoomByCondition, focusByCondition,
        irisByCondition;
};

// Stream number -> codec name ("none" when unnamed) -> condition number (0 unconditional) -> URL.
typedef std::map<int, std::map<std::string, std::map<int, STavixUrl>>> TavixStreamUrlTable;

// Conditional forms are keyed by the text of each "Condition"'s "value"; "none" holds an
// unconditional reading made by the same reader.
struct TavixCamCapabilities {
    // CTavixXmlProfile::getCamCaps returns the whole record by value, whether or not reading
    // succeeded. Take one copy and query that instead of calling it per field.
    std::vector<std::string> unitProperties;
    std::string unitOemName;
    std::string unitModelName;
    std::string unitSerial;
    std::string unitFirmwareVersion;

    std::vector<std::string> interfaceProperties;
    STavixCount interfaceCount;
    std::string interfaceMac;
    STavixString interfaceBandwidthCap;

    std::vector<std::string> cameraProperties;
    STavixCount cameraCount;
    std::string cameraName;
    STavixCount cameraMaxStreams;

    std::vector<std::string> lensProperties;
    // Filled by a group reader of its own, parseLensFocusMethods, apart from the lens properties.
    std::vector<std::string> lensFocusMethods;
    STavixString lensFocus;
    STavixEnumPair lensAutoFocus;
    STavixString lensIris;
    STavixEnumPair lensAutoIris;
    STavixEnumPair lensDayNightMode;
    STavixString lensWdr;
    // Second home of lensFocus: the conditional reader is used when the property is given per
    // condition, so a caller has to consider both fields. The five maps below pair with their
    // single fields likewise.
    std::map<std::string, STavixString> lensFocusByCondition;
    std::map<std::string, STavixEnumPair> lensAutoFocusByCondition;
    std::map<std::string, STavixString> lensIrisByCondition;
    std::map<std::string, STavixEnumPair> lensAutoIrisByCondition;
    std::map<std::string, STavixEnumPair> lensDayNightModeByCondition;
    std::map<std::string, STavixString> lensWdrByCondition;

    std::vector<std::string> vpaProperties;
    STavixEnumPair vpaVideoStandard;
    std::string vpaPanoramicDewarp;
    STavixEnumPair vpaPanoramicMount;
    STavixString vpaRotateImage;
    STavixString vpaBrightness;
    STavixString vpaContrast;
    STavixString vpaHue;
    STavixString vpaSharpness;
    STavixString vpaWhiteBalance;
    STavixString vpaBackLightComp;
    STavixEnumPair vpaInterlaced;
    STavixString vpaSaturation;

    std::vector<std::string> videoResourceProperties;
    STavixCount videoResourceCount;

    std::vector<std::string> videoCodecProperties;
    STavixCount videoCodecCount;
    // The codec maps have no single-valued twin, so an unconditional value is found under "none".
    // Look up with find, because operator[] would insert an empty entry for a missing key.
    std::map<std::string, std::string> videoCodecId;
    std::map<std::string, STavixString> videoCodecResolutionList;
    // Text per condition, unlike cameraMaxStreams, which is already a number.
    std::map<std::string, std::string> videoCodecMaxStreams;
    std::map<std::string, STavixString> videoCodecBitRate;
    std::map<std::string, STavixString> videoCodecQuality;
    std::map<std::string, STavixString> videoCodecFrameRate;
    std::map<std::string, STavixString> videoCodecKeyFrameInterval;
    std::map<std::string, STavixString> videoCodecMaxBitRate;
    std::map<std::string, STavixEnumPair> videoCodecBitRateControl;
    std::map<std::string, STavixEnumPair> videoCodecProfile;

    std::vector<std::string> audioInputProperties;
    STavixCount audioInputCount;
    std::map<std::string, STavixString> audioInputVolume;
    std::map<std::string, std::string> audioInputCodecCount;
    STavixEnumPair audioInputCodecId;
    std::map<std::string, STavixEnumPair> audioInputCodecBitRate;

    std::vector<std::string> ptzProperties;
    std::vector<std::string> ptzMethods;
    STavixInteger ptzPanPos;
    STavixInteger ptzTiltPos;
    STavixInteger ptzZoomPos;
    // The conditional positions are STavixString while ptzPanPos holds integers, so code handling
    // both forms must convert these.
    std::map<std::string, STavixString> ptzPanPosByCondition;
    std::map<std::string, STavixString> ptzTiltPosByCondition;
    std::map<std::string, STavixString> ptzZoomPosByCondition;
    STavixPtzNudge ptzNudge;
    STavixPtzSpeed ptzSpeed;
    STavixCount ptzPresetCount;
    STavixCount ptzPatternCount;

    std::vector<std::string> dryContactInputProperties;
    STavixCount dryContactInputCount;
    STavixEnumPair dryContactInputState;
    STavixEnumPair dryContactInputActiveState;

    std::vector<std::string> relayOutputProperties;
    STavixCount relayOutputCount;
    STavixEnumPair relayOutputState;
    std::vector<std::string> relayOutputMethods;

    // A URL for stream 2 with no codec name and no condition is at [2]["none"][0]. Unconditional
    // is 0 here, not the -1 of the PTZ maps.
    TavixStreamUrlTable videoStreams;
    TavixStreamUrlTable audioStreams;
    TavixStreamUrlTable eventStreams;

    // For this group the record keeps property names only, with no values beside them.
    std::vector<std::string> osdProperties;

    std::vector<std::string> videoEventProperties;
    std::map<std::string, std::string> videoEventTypes;
    std::map<std::string, std::string> videoEventCount;

    std::vector<std::string> videoAnalyticsProperties;
    STavixEnumPair videoAnalyticsStreams;
    // Stored separately from videoAnalyticsStreams; nothing in the record keeps this count equal
    // to the number of pairs there.
    STavixCount videoAnalyticsStreamCount;
};

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
