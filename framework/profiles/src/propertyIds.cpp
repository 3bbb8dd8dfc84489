/*
 * Turns property names into identifiers and back, and builds the XPath at which a name's element
 * is sought. One constant table holds the names, and its row number is the identifier, so going
 * from identifier to name is plain indexing. The other way runs through a perfect hash whose slot
 * table is computed at compile time, and a hit is confirmed by comparing the text. Stream
 * extraction and PropertyXPath share that lookup. Compile-time checks stop the build when rows
 * leave identifier order or two names meet in one slot.
 */
#include "profiles/propertyIds.h"

#include "propertyXPath.h"

#include <array>
#include <cstring>
#include <istream>
#include <ostream>

namespace orvane {
namespace tavix_handler_base {

namespace {

// One row per identifier, in identifier order, so the identifier indexes the table.
constexpr SEpPropertyEntry kRows[EP_PROPERTY_COUNT] = {
    {"UnitProperties", EP_UnitProperties, 0},
    {"UnitOemName", EP_UnitOemName, 0},
    {"UnitModelName", EP_UnitModelName, 0},
    {"UnitSerial", EP_UnitSerial, 0},
    {"UnitFirmwareVersion", EP_UnitFirmwareVersion, 0},
    {"UnitFirmwareSupported", EP_UnitFirmwareSupported, 0},
    {"UnitModelSupported", EP_UnitModelSupported, 0},
    {"InterfaceProperties", EP_InterfaceProperties, 1},
    {"InterfaceCount", EP_InterfaceCount, 1},
    {"InterfaceMac", EP_InterfaceMac, 1},
    {"InterfaceConnection", EP_InterfaceConnection, 1},
    {"InterfaceBandwidthCap", EP_InterfaceBandwidthCap, 1},
    {"CameraProperties", EP_CameraProperties, 2},
    {"CameraCount", EP_CameraCount, 2},
    {"CameraName", EP_CameraName, 2},
    {"CameraMaxStreams", EP_CameraMaxStreams, 2},
    {"LensProperties", EP_LensProperties, 3},
    {"LensFocus", EP_LensFocus, 3},
    {"LensAutoFocus", EP_LensAutoFocus, 3},
    {"LensIris", EP_LensIris, 3},
    {"LensAutoIris", EP_LensAutoIris, 3},
    {"LensDayNightMode", EP_LensDayNightMode, 3},
    {"LensWdr", EP_LensWdr, 3},
    {"LensFocusWindow", EP_LensFocusWindow, 3},
    {"LensFocusMethods", EP_LensFocusMethods, 4},
    {"LensRefocus", EP_LensRefocus, 4},
    {"VpaProperties", EP_VpaProperties, 5},
    {"VpaVideoStandard", EP_VpaVideoStandard, 5},
    {"VpaPanoramicDewarp", EP_VpaPanoramicDewarp, 5},
    {"VpaPanoramicMount", EP_VpaPanoramicMount, 5},
    {"VpaRotateImage", EP_VpaRotateImage, 5},
    {"VpaBrightness", EP_VpaBrightness, 5},
    {"VpaContrast", EP_VpaContrast, 5},
    {"VpaHue", EP_VpaHue, 5},
    {"VpaSharpness", EP_VpaSharpness, 5},
    {"VpaWhiteBalance", EP_VpaWhiteBalance, 5},
    {"VpaBackLightComp", EP_VpaBackLightComp, 5},
    {"VpaInterlaced", EP_VpaInterlaced, 5},
    {"VpaSaturation", EP_VpaSaturation, 5},
    {"VideoCodecProperties", EP_VideoCodecProperties, 6},
    {"VideoCodecCount", EP_VideoCodecCount, 6},
    {"VideoCodecId", EP_VideoCodecId, 6},
    {"VideoCodecName", EP_VideoCodecName, 6},
    {"VideoCodecMime", EP_VideoCodecMime, 6},
    {"VideoCodecResolutionList", EP_VideoCodecResolutionList, 6},
    {"VideoCodecMaxStreams", EP_VideoCodecMaxStreams, 6},
    {"VideoCodecStreams", EP_VideoCodecStreams, 6},
    {"VideoCodecResolution", EP_VideoCodecResolution, 6},
    {"VideoCodecBitRate", EP_VideoCodecBitRate, 6},
    {"VideoCodecQuality", EP_VideoCodecQuality, 6},
    {"VideoCodecFrameRate", EP_VideoCodecFrameRate, 6},
    {"VideoCodecKeyFrameInterval", EP_VideoCodecKeyFrameInterval, 6},
    {"VideoCodecMaxBitRate", EP_VideoCodecMaxBitRate, 6},
    {"VideoCodecBitRateControl", EP_VideoCodecBitRateControl, 6},
    {"VideoCodecProfile", EP_VideoCodecProfile, 6},
    {"VideoResourceProperties", EP_VideoResourceProperties, 7},
    {"VideoResourceCount", EP_VideoResourceCount, 7},
    {"VideoResourceConfig", EP_VideoResourceConfig, 7},
    {"VideoResourceCapabilities", EP_VideoResourceCapabilities, 7},
    {"AudioInputProperties", EP_AudioInputProperties, 8},
    {"AudioInputCount", EP_AudioInputCount, 8},
    {"AudioInputVolume", EP_AudioInputVolume, 8},
    {"AudioInputCodecCount", EP_AudioInputCodecCount, 8},
    {"AudioInputCodecId", EP_AudioInputCodecId, 8},
    {"AudioInputCodecName", EP_AudioInputCodecName, 8},
    {"AudioInputCodecMime", EP_AudioInputCodecMime, 8},
    {"AudioInputStream", EP_AudioInputStream, 8},
    {"AudioInputCodecBitRate", EP_AudioInputCodecBitRate, 8},
    {"AudioInputCodecQuality", EP_AudioInputCodecQuality, 8},
    {"PtzProperties", EP_PtzProperties, 9},
    {"PtzMethods", EP_PtzMethods, 10},
    {"PtzEnabled", EP_PtzEnabled, 9},
    {"PtzPosition", EP_PtzPosition, 9},
    {"PtzNorthPos", EP_PtzNorthPos, 9},
    {"PtzInvert", EP_PtzInvert, 9},
    {"PtzPanPos", EP_PtzPanPos, 9},
    {"PtzTiltPos", EP_PtzTiltPos, 9},
    {"PtzZoomPos", EP_PtzZoomPos, 9},
    {"PtzPresetCount", EP_PtzPresetCount, 9},
    {"PtzPresetList", EP_PtzPresetList, 9},
    {"PtzPresetName", EP_PtzPresetName, 9},
    {"PtzPatternCount", EP_PtzPatternCount, 9},
    {"PtzPatternList", EP_PtzPatternList, 9},
    {"PtzPatternName", EP_PtzPatternName, 9},
    {"PtzPort", EP_PtzPort, 9},
    {"PtzBusAddress", EP_PtzBusAddress, 9},
    {"VideoEventProperties", EP_VideoEventProperties, 11},
    {"VideoEventTypes", EP_VideoEventTypes, 11},
    {"VideoEventCount", EP_VideoEventCount, 11},
    {"VideoEventName", EP_VideoEventName, 11},
    {"VideoEventGetConfig", EP_VideoEventGetConfig, 11},
    {"VideoAnalyticsProperties", EP_VideoAnalyticsProperties, 12},
    {"VideoAnalyticsStreamCount", EP_VideoAnalyticsStreamCount, 12},
    {"VideoAnalyticsStreams", EP_VideoAnalyticsStreams, 12},
    {"VideoAnalyticsStreamType", EP_VideoAnalyticsStreamType, 12},
    {"DryContactInputProperties", EP_DryContactInputProperties, 13},
    {"DryContactInputCount", EP_DryContactInputCount, 13},
    {"DryContactInputState", EP_DryContactInputState, 13},
    {"DryContactInputDeBounce", EP_DryContactInputDeBounce, 13},
    {"DryContactInputActiveState", EP_DryContactInputActiveState, 13},
    {"RelayOutputProperties", EP_RelayOutputProperties, 14},
    {"RelayOutputCount", EP_RelayOutputCount, 14},
    {"RelayOutputState", EP_RelayOutputState, 14},
    {"RelayOutputMethods", EP_RelayOutputMethods, 15},
    {"RelayOutputPulse", EP_RelayOutputPulse, 15},
    {"OsdProperties", EP_OsdProperties, 16},
    {"OsdGlobalTextColor", EP_OsdGlobalTextColor, 16},
    {"OsdGlobalTextFont", EP_OsdGlobalTextFont, 16},
    {"OsdTextCount", EP_OsdTextCount, 16},
    {"OsdTextShow", EP_OsdTextShow, 16},
    {"OsdTextLocation", EP_OsdTextLocation, 16},
    {"OsdTextFont", EP_OsdTextFont, 16},
    {"OsdTextAlpha", EP_OsdTextAlpha, 16},
    {"OsdTextColour", EP_OsdTextColour, 16},
    {"OsdTextSupportedInserts", EP_OsdTextSupportedInserts, 16},
    {"OsdTextInsertDescription", EP_OsdTextInsertDescription, 16},
    {"OsdTextValue", EP_OsdTextValue, 16},
    {"OsdTextBlink", EP_OsdTextBlink, 16},
    {"OsdTextTimeStamp", EP_OsdTextTimeStamp, 16},
    {"OsdGraphicCount", EP_OsdGraphicCount, 16},
    {"OsdGraphicShow", EP_OsdGraphicShow, 16},
    {"OsdGraphicLocation", EP_OsdGraphicLocation, 16},
    {"OsdGraphicAlpha", EP_OsdGraphicAlpha, 16},
    {"OsdGraphicSupportedFormats", EP_OsdGraphicSupportedFormats, 16},
    {"OsdGraphicValue", EP_OsdGraphicValue, 16},
    {"OsdGraphicBlink", EP_OsdGraphicBlink, 16},
    {"PtzNudge", EP_PtzNudge, 10},
    {"PtzSpeed", EP_PtzSpeed, 10},
    {"PtzFlip", EP_PtzFlip, 10},
    {"PtzAddPreset", EP_PtzAddPreset, 10},
    {"PtzSetPreset", EP_PtzSetPreset, 10},
    {"PtzSelectPreset", EP_PtzSelectPreset, 10},
    {"PtzClearPreset", EP_PtzClearPreset, 10},
    {"PtzSelectPattern", EP_PtzSelectPattern, 10},
    {"PtzBeginPatternRecord", EP_PtzBeginPatternRecord, 10},
    {"PtzEndPatternRecord", EP_PtzEndPatternRecord, 10},
    {"PtzCancelPatternRecord", EP_PtzCancelPatternRecord, 10},
    {"PtzClearPattern", EP_PtzClearPattern, 10},
    {"PtzNudgePan", EP_PtzNudgePan, 10},
    {"PtzNudgeTilt", EP_PtzNudgeTilt, 10},
    {"PtzNudgeZoom", EP_PtzNudgeZoom, 10},
    {"PtzNudgeFocus", EP_PtzNudgeFocus, 10},
    {"PtzNudgeIris", EP_PtzNudgeIris, 10},
    {"PtzSpeedPan", EP_PtzSpeedPan, 10},
    {"PtzSpeedTilt", EP_PtzSpeedTilt, 10},
    {"PtzSpeedZoom", EP_PtzSpeedZoom, 10},
    {"PtzSpeedFocus", EP_PtzSpeedFocus, 10},
    {"PtzSpeedIris", EP_PtzSpeedIris, 10},
};

// The bounds are the shortest and longest names in the table, such as "VpaHue" with 6 characters
// and "VideoCodecKeyFrameInterval" with 26. The lookup rejects other lengths before hashing, and a
// new name outside the bounds clears SSlots::perfect, which breaks the build until they are moved.
constexpr unsigned kMinLength = 6;
constexpr unsigned kMaxLength = 26;
// The names all hash below this limit, but other words need not: seven times 'f' gives 7 + 266 +
// 266 = 539. That is why the lookup tests the hash against it before indexing.
constexpr unsigned kSlotCount = 512;

// Weights of the characters at positions 1, 6, 11, 12 and 16 (counting from 1); characters
// that never stand there in a property name weigh 0. Found by a search so that the length
// plus the weights gives every one of the 148 names a slot of its own (checked below).
constexpr unsigned short kWeights[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,  89,   0,  19,  26,  73,  74, 100,   0,  58,   0, 219,  44, 229,  22,  59,
     17, 159,   4,   8,  42,  86,  72,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,  87,   0,  26,  25,  12, 266, 205,  61,  71,   0,  79,  48,  86,  21,  76,
     77,   0,  35,  69,  56,  57,  68,  61,   0, 195,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};

// Needed because std::strlen cannot be relied on in a constant expression, and makeSlots measures
// the names while compiling. s must point to a NUL-terminated string.
constexpr unsigned constLength(const char* s) {
    unsigned n = 0;
    while (s[n])
        ++n;
    return n;
}

// Adds the weights of up to five characters to the length. "VpaHue" gives 6 + 12 for 'e' + 72 for
// 'V' = 90; "CameraMaxStreams" gives 16 + 69 + 35 + 56 + 87 + 19 = 282. The same function fills
// the slots at compile time and serves the lookups, so the two cannot drift apart.
constexpr unsigned hashOf(const char* str, unsigned len) {
    unsigned h = len;
    // Rounds the length down to the last weighted position that exists, so no read goes past len:
    // 13 to 15 enter at case 12, 7 to 10 at case 6. From there each case falls through to the
    // positions before it.
    switch (len >= 16 ? 16 : len >= 12 ? 12 : len >= 11 ? 11 : len >= 6 ? 6 : len) {
    case 16:
        // The cast matters where plain char is signed: a byte above 127 would otherwise become a
        // negative index.
        h += kWeights[static_cast<unsigned char>(str[15])];
        [[fallthrough]];
    case 12:
        h += kWeights[static_cast<unsigned char>(str[11])];
        [[fallthrough]];
    case 11:
        h += kWeights[static_cast<unsigned char>(str[10])];
        [[fallthrough]];
    case 6:
        h += kWeights[static_cast<unsigned char>(str[5])];
        h += kWeights[static_cast<unsigned char>(str[0])];
        break;
    // Fewer than six characters: nothing is read from str and the hash is the bare length.
    default:
        break;
    }
    return h;
}

struct SSlots {
    // Maps a hash to its index in kRows, or to -1 where no name hashes to that slot.
    std::array<short, kSlotCount> row{};
    // Turns false, and stays so, once a name has a length out of bounds, a hash out of range or a
    // slot already taken.
    bool perfect = true;
};

// Builds the reverse index of kRows. A failure is only recorded in the result, so that the
// static_assert below can report it with a readable message.
constexpr SSlots makeSlots() {
    SSlots slots;
    // Slots must be marked empty first: the zeros from value initialisation would read as row 0,
    // and the collision test below would find every slot taken.
    for (unsigned i = 0; i < kSlotCount; ++i)
        slots.row[i] = -1;
    for (unsigned i = 0; i < EP_PROPERTY_COUNT; ++i) {
        const unsigned len = constLength(kRows[i].name);
        const unsigned h = hashOf(kRows[i].name, len);
        // The range test on h has to come before the slot is read, since an index past the array
        // is not allowed in a constant expression.
        if (len < kMinLength || len > kMaxLength || h >= kSlotCount || slots.row[h] >= 0)
            slots.perfect = false;
        else
            slots.row[h] = static_cast<short>(i);
    }
    return slots;
}

constexpr SSlots kSlots = makeSlots();
// Adding or renaming a property can trip this. The remedy is a new set of weights or more slots;
// reordering rows does not help, because only the spelling and length of the names enter the hash.
static_assert(kSlots.perfect, "the property name hash must give every name a slot of its own");

// Guards the indexing by identifier in operator<< and in kHasXPath. A row left out or swapped puts
// a different id at some index and makes this false.
constexpr bool rowsInIdOrder() {
    for (int i = 0; i < EP_PROPERTY_COUNT; ++i)
        if (kRows[i].id != i)
            return false;
    return true;
}
static_assert(rowsInIdOrder(), "the name table must be indexed by identifier");

// Names whose element has no fixed place in a profile: they are looked for anywhere.
constexpr EP_PROPERTY_ID kWithoutXPath[] = {
    EP_UnitFirmwareSupported, EP_UnitModelSupported, EP_InterfaceBandwidthCap, EP_LensFocusWindow,
    EP_LensFocusMethods, EP_LensRefocus, EP_RelayOutputPulse, EP_PtzNudge, EP_PtzSpeed,
    EP_PtzBeginPatternRecord, EP_PtzEndPatternRecord, EP_PtzCancelPatternRecord,
    EP_PtzClearPattern};

// The group element under "Camera" of each group; null where the group's names have no place.
constexpr const char* kGroupElements[17] = {
    "UnitProperties", "InterfaceProperties", "CameraProperties", "LensProperties", nullptr,
    "VpaProperties", "VideoCodecProperties", "VideoResourceProperties", "AudioInputProperties",
    "PtzProperties", "PtzMethods", "VideoEventProperties", nullptr, "DryContactInputProperties",
    "RelayOutputProperties", "RelayOutputProperties", nullptr};

// Works out per identifier whether PropertyXPath can build an absolute path. A true entry also
// guarantees that the group element of that row is not null.
constexpr std::array<bool, EP_PROPERTY_COUNT> makeHasXPath() {
    std::array<bool, EP_PROPERTY_COUNT> has{};
    for (int i = 0; i < EP_PROPERTY_COUNT; ++i)
        has[i] = kGroupElements[kRows[i].group] != nullptr;
    // The exceptions go second, because the loop above would otherwise set them back to true
    // wherever their group has an element, as with EP_PtzNudge in group 10.
    for (EP_PROPERTY_ID id : kWithoutXPath)
        has[id] = false;
    return has;
}
constexpr std::array<bool, EP_PROPERTY_COUNT> kHasXPath = makeHasXPath();

// Pairs a name with its complete path. These names have no row in kRows, so there is no group from
// which a path could be put together, and the path is spelled out.
struct SExtraXPath {
    const char* name;
    const char* xpath;
};

// Elements that are no property of their own but are asked for by name.
constexpr SExtraXPath kExtraXPaths[] = {
    {"RelativePan", "/Camera/PtzMethods/PtzNudge/RelativePan"},
    {"RelativeTilt", "/Camera/PtzMethods/PtzNudge/RelativeTilt"},
    {"RelativeZoom", "/Camera/PtzMethods/PtzNudge/RelativeZoom"},
    {"RelativeFocus", "/Camera/PtzMethods/PtzNudge/RelativeFocus"},
    {"RelativeIris", "/Camera/PtzMethods/PtzNudge/RelativeIris"},
    {"ContinuousPan", "/Camera/PtzMethods/PtzSpeed/ContinuousPan"},
    {"ContinuousTilt", "/Camera/PtzMethods/PtzSpeed/ContinuousTilt"},
    {"ContinuousZoom", "/Camera/PtzMethods/PtzSpeed/ContinuousZoom"},
    {"ContinuousFocus", "/Camera/PtzMethods/PtzSpeed/ContinuousFocus"},
    {"ContinuousIris", "/Camera/PtzMethods/PtzSpeed/ContinuousIris"},
    {"PtzAddPattern", "/Camera/PtzMethods/PtzAddPattern"},
    {"PtzSetPattern", "/Camera/PtzMethods/PtzSetPattern"},
};

} // namespace

unsigned int CEpPropertyHash::hash_properties(const char* str, unsigned int len) {
    return hashOf(str, len);
}

// Returns the row of an exactly matching, case-sensitive name, or null. The row belongs to the
// constant table, so the pointer stays valid and must not be freed. str needs no terminator, as
// the length comes from len.
const SEpPropertyEntry* CEpPropertyHash::lookup_propertyid(const char* str, unsigned int len) {
    if (!str || len < kMinLength || len > kMaxLength)
        return nullptr;
    // The length test above must precede this, since the slots were only filled for lengths within
    // the bounds.
    const unsigned h = hash_properties(str, len);
    // Either the sum lies beyond the table or no name owns the slot; both mean an unknown word.
    if (h >= kSlotCount || kSlots.row[h] < 0)
        return nullptr;
    const SEpPropertyEntry& row = kRows[kSlots.row[h]];
    // A filled slot only names a candidate, because an unknown word can hash to the same number.
    // Comparing len characters would still accept the mere beginning of a longer name, so the
    // stored name must also end at len.
    if (std::strncmp(str, row.name, len) != 0 || row.name[len] != '\0')
        return nullptr;
    return &row;
}

const SEpPropertyEntry* lookUpPropertyId(std::string name) {
    return CEpPropertyHash::lookup_propertyid(name.data(), static_cast<unsigned>(name.size()));
}

// Writes the name of the identifier. A value outside the table writes nothing and sets failbit,
// which the caller has to check.
std::ostream& operator<<(std::ostream& os, const EP_PROPERTY_ID& id) {
    // As unsigned, a negative value becomes a very large one, so the single comparison below
    // covers both ends of the range.
    const unsigned index = static_cast<unsigned>(id);
    if (index >= EP_PROPERTY_COUNT) {
        os.setstate(std::ios_base::failbit);
        return os;
    }
    return os << kRows[index].name;
}

// Reads one whitespace-delimited word and accepts it only as a complete property name. On failure
// id keeps its old value and failbit is set; an unknown word has been consumed from the stream by
// then.
std::istream& operator>>(std::istream& is, EP_PROPERTY_ID& id) {
    std::string word;
    is >> word;
    // Only failbit and badbit count here, so a word that ends exactly at the end of the input is
    // still looked up.
    if (!is)
        return is;
    const SEpPropertyEntry* row = lookUpPropertyId(word);
    if (row)
        id = row->id;
    else
        is.setstate(std::ios_base::failbit);
    return is;
}

// Tries three sources in turn: the group of a known property, the extra paths, then a search
// anywhere. "LensWdr" gives "/Camera/LensProperties/LensWdr", "RelativePan" gives its listed path,
// and "LensRefocus" gives "//LensRefocus".
std::string PropertyXPath(const std::string& name) {
    const SEpPropertyEntry* row = lookUpPropertyId(name);
    if (row && kHasXPath[row->id]) {
        std::string xpath = "/Camera/";
        const char* group = kGroupElements[row->group];
        xpath += group;
        // A group element is itself a property and must not be nested in itself: "LensProperties"
        // gives "/Camera/LensProperties".
        if (name != group) {
            xpath += '/';
            xpath += name;
        }
        return xpath;
    }
    // Only names without a row get here. A known property without a fixed place skips the list and
    // goes straight to the "//" form.
    if (!row) {
        for (const SExtraXPath& extra : kExtraXPaths)
            if (name == extra.name)
                return extra.xpath;
    }
    return "//" + name;
}

} // namespace tavix_handler_base
} // namespace orvane
