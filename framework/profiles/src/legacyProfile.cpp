/*
 * Reads a camera's XML profile, rooted at "Camera", into camCaps, once per object after a
 * successful load. A top-level element known to the property table goes by its group number to a
 * parse method, which hands its children to readGroup together with a lambda that reads a value by
 * property id. The groups thus hold both the names of the properties a camera has and their
 * values. Readers share errMsg: it carries error texts, but also the signal that a value depends
 * on a condition and needs a second reader. The "Streams" element goes to parseStreams instead.
 */
#include "profiles/legacyProfile.h"

#include "profiles/legacyValueReaders.h"
#include "profiles/modelList.h"
#include "profiles/propertyIds.h"
#include "xmlFileFrame.h"

#include <boost/format.hpp>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using namespace tavix_handler_base;

namespace {

// Not an error text: a reader leaves exactly this in errMsg when a value is given per condition,
// and the callers then try the conditional reader. The comparison is for equality, so the two
// sides must agree on the spelling.
const char kConditionSignal[] = "condition";

// Null means the node is to be skipped: it is a text node or a comment, or its name is not in the
// property table.
const SEpPropertyEntry* propertyOf(const xmlNode* node) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->name)
        return nullptr;
    return lookUpPropertyId(reinterpret_cast<const char*>(node->name));
}

// The text of the first "DefaultValue", whatever it is; nothing when there is none.
void readDefaultText(xmlNode* first, std::string& out) {
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "DefaultValue")) {
            out = getXmlContentString(node);
            return;
        }
    }
}

} // namespace

// Stores the path; the file is not opened until initXmlProfile runs.
CTavixXmlProfile::CTavixXmlProfile(std::string path) : profilePath(std::move(path)) {}

// The name list of a property group, or null for a number outside 0 to 16. The numbers must match
// the order of kGroupReaders in initXmlProfile: 4, for example, means lensFocusMethods here and
// parseLensFocusMethods there. A new group needs an entry in both places.
std::vector<std::string>* CTavixXmlProfile::groupNames(int group) {
    switch (group) {
    case 0: return &camCaps.unitProperties;
    case 1: return &camCaps.interfaceProperties;
    case 2: return &camCaps.cameraProperties;
    case 3: return &camCaps.lensProperties;
    case 4: return &camCaps.lensFocusMethods;
    case 5: return &camCaps.vpaProperties;
    case 6: return &camCaps.videoCodecProperties;
    case 7: return &camCaps.videoResourceProperties;
    case 8: return &camCaps.audioInputProperties;
    case 9: return &camCaps.ptzProperties;
    case 10: return &camCaps.ptzMethods;
    case 11: return &camCaps.videoEventProperties;
    case 12: return &camCaps.videoAnalyticsProperties;
    case 13: return &camCaps.dryContactInputProperties;
    case 14: return &camCaps.relayOutputProperties;
    case 15: return &camCaps.relayOutputMethods;
    case 16: return &camCaps.osdProperties;
    default: return nullptr;
    }
}

// Loads the profile on the first call and returns at once after a success. When it returns false,
// initialized stays false, so the next call opens the file again.
bool CTavixXmlProfile::initXmlProfile() {
    // Cleared before the early return, so that a repeated call does not report a message from an
    // earlier one.
    errMsg.clear();
    if (initialized)
        return true;
    XmlDocPtr doc = openRootedXmlFile(profilePath, "Camera");
    if (!doc)
        return false;

    // Indexed by the group number of a property entry, in the same order as the cases of
    // groupNames.
    typedef bool (CTavixXmlProfile::*GroupReader)(xmlNode*);
    static const GroupReader kGroupReaders[] = {
        &CTavixXmlProfile::parseUnitProperty,          &CTavixXmlProfile::parseInterfaceProperty,
        &CTavixXmlProfile::parseCameraProperty,        &CTavixXmlProfile::parseLensProperty,
        &CTavixXmlProfile::parseLensFocusMethods,      &CTavixXmlProfile::parseVpaProperty,
        &CTavixXmlProfile::parseVideoCodecProperty,    &CTavixXmlProfile::parseVideoResourceProperty,
        &CTavixXmlProfile::parseAudioInputProperty,    &CTavixXmlProfile::parsePtzProperty,
        &CTavixXmlProfile::parsePtzMethodProperty,     &CTavixXmlProfile::parseVideoEventProperty,
        &CTavixXmlProfile::parseVideoAnalyticsProperty, &CTavixXmlProfile::parseDryProperty,
        &CTavixXmlProfile::parseRelayOutputProperty,   &CTavixXmlProfile::parseRelayOutputMethod,
        &CTavixXmlProfile::parseOsdProperty,
    };

    for (xmlNode* node = xmlDocGetRootElement(doc.get())->children; node; node = node->next) {
        bool ok = true;
        if (const SEpPropertyEntry* entry = propertyOf(node)) {
            std::vector<std::string>* names = groupNames(entry->group);
            // Besides skipping groups without a name list, this keeps the index into kGroupReaders
            // within its 17 entries.
            if (!names)
                continue;
            // The top-level element's own name goes into the list too, ahead of the names of its
            // children.
            names->push_back(entry->name);
            // The group reader gets the children, not the element itself; an element without
            // children passes null, which readGroup takes as an empty group.
            ok = (this->*kGroupReaders[entry->group])(node->children);
        } else if (isXmlElement(node, "Streams")) {
            // Reached when the element's name is not in the property table. Other unknown elements
            // are ignored.
            ok = parseStreams(node->children);
        } else {
            continue;
        }
        // One failing group ends the whole load. Groups read in LENIENT mode do not get here with
        // false.
        if (!ok) {
            initialized = false;
            return false;
        }
    }
    initialized = true;
    return true;
}

// Walks the children of one group, adds the name of each known property to the list and has the
// callback read its value. KEPT means the name alone is wanted, READ_OK that a value was stored as
// well, and REMOVED that the property does not belong to this group. After READ_FAILED the rest of
// the group is left unread in both modes; the mode decides whether the caller sees a failure.
bool CTavixXmlProfile::readGroup(xmlNode* first, std::vector<std::string>& names, EFailureMode mode,
                                 const PropertyReader& read) {
    for (xmlNode* node = first; node; node = node->next) {
        const SEpPropertyEntry* entry = propertyOf(node);
        if (!entry)
            continue;
        // The name is added before the value is read, so a property whose value fails stays
        // listed; REMOVED is the one outcome that takes it off again.
        names.push_back(entry->name);
        switch (read(node->children, entry->id)) {
        case KEPT:
        case READ_OK:
            break;
        case REMOVED:
            names.pop_back();
            break;
        case READ_FAILED:
            // Puts the property in front of the reader's message, giving "error processing"
            // followed by the name, "::" and the text. In LENIENT mode this message remains
            // although the result is true.
            errMsg = (boost::format("error processing %1%::%2%") % entry->name % errMsg).str();
            return mode == LENIENT;
        }
    }
    return true;
}

// Tries the plain form of a value first. The second reader runs if the first one failed with the
// condition signal; any other message is a real error and is kept for the caller. The order
// matters because the first reader is the one that detects the conditional form.
template <class Single, class Conditional>
CTavixXmlProfile::EOutcome CTavixXmlProfile::readWithFallback(Single single, Conditional conditional) {
    if (single())
        return READ_OK;
    if (errMsg != kConditionSignal)
        return READ_FAILED;
    return outcome(conditional());
}

// The same two steps as readWithFallback for one axis of movement. Plain values go into the list
// and conditional ones into the map, whose keys are numbers here rather than texts. The name tells
// the readers which axis to take from the shared nodes.
bool CTavixXmlProfile::readPtzAxis(xmlNode* first, std::vector<int>& list,
                                   std::map<int, std::vector<int>>& byCondition, const char* name) {
    if (getXmlContentTavixPtzInt(first, list, name, errMsg))
        return true;
    if (errMsg != kConditionSignal)
        return false;
    return getXmlContentMultiPtzInt(first, byCondition, name, errMsg);
}

// Of the unit's properties just the OEM name has its value read. Model name, serial and firmware
// version are noted as present and nothing more.
bool CTavixXmlProfile::parseUnitProperty(xmlNode* first) {
    return readGroup(first, camCaps.unitProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_UnitOemName:
            // A missing "DefaultValue" is not an error here: the old text stays and the property
            // still counts as read.
            readDefaultText(p, camCaps.unitOemName);
            return READ_OK;
        case EP_UnitModelName:
        case EP_UnitSerial:
        case EP_UnitFirmwareVersion:
            return KEPT;
        // A property can be in the table and yet belong to another group. Its name is then
        // dropped, so the list holds nothing this group does not handle.
        default:
            return REMOVED;
        }
    });
}

// The count and the bandwidth value are read and a bad one fails the profile, while MAC and
// connection are merely listed.
bool CTavixXmlProfile::parseInterfaceProperty(xmlNode* first) {
    return readGroup(first, camCaps.interfaceProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_InterfaceCount: return outcome(getXmlContentTavixCount(p, camCaps.interfaceCount, errMsg));
        case EP_InterfaceBandwidthCap:
            return outcome(getXmlContentTavixString(p, camCaps.interfaceBandwidthCap, errMsg));
        case EP_InterfaceMac:
        case EP_InterfaceConnection:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// Both numbers use the count reader, and a failure in either one stops the load of the whole
// profile.
bool CTavixXmlProfile::parseCameraProperty(xmlNode* first) {
    return readGroup(first, camCaps.cameraProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_CameraCount: return outcome(getXmlContentTavixCount(p, camCaps.cameraCount, errMsg));
        case EP_CameraMaxStreams: return outcome(getXmlContentTavixCount(p, camCaps.cameraMaxStreams, errMsg));
        case EP_CameraName: return KEPT;
        default: return REMOVED;
        }
    });
}

// Most lens values may depend on a condition, so they have two places in camCaps: the plain member
// and a ByCondition map. A user of these values has to look at both, since a profile fills the one
// that matches its form.
bool CTavixXmlProfile::parseLensProperty(xmlNode* first) {
    return readGroup(first, camCaps.lensProperties, STOPPING, [this](xmlNode* p, int id) {
        // The inner lambdas may capture by reference because readWithFallback runs them before it
        // returns. The node pointer is the same for both, so the second reader starts again at the
        // first child.
        auto text = [this, p](STavixString& plain, std::map<std::string, STavixString>& byCondition) {
            return readWithFallback([&] { return getXmlContentTavixString(p, plain, errMsg); },
                                    [&] { return getXmlContentMultiList(p, byCondition, errMsg); });
        };
        // As above, for values that are a pair of enumerations.
        auto pair = [this, p](STavixEnumPair& plain, std::map<std::string, STavixEnumPair>& byCondition) {
            return readWithFallback([&] { return getXmlContentTavixEnumPair(p, plain, errMsg); },
                                    [&] { return getXmlContentTavixMultiEnum(p, byCondition, errMsg); });
        };
        switch (id) {
        case EP_LensFocus: return text(camCaps.lensFocus, camCaps.lensFocusByCondition);
        case EP_LensAutoFocus: return pair(camCaps.lensAutoFocus, camCaps.lensAutoFocusByCondition);
        case EP_LensIris: return text(camCaps.lensIris, camCaps.lensIrisByCondition);
        case EP_LensAutoIris: return pair(camCaps.lensAutoIris, camCaps.lensAutoIrisByCondition);
        case EP_LensDayNightMode: return pair(camCaps.lensDayNightMode, camCaps.lensDayNightModeByCondition);
        case EP_LensWdr: return text(camCaps.lensWdr, camCaps.lensWdrByCondition);
        // Listed by name alone; the methods behind the second one form a group of their own, read
        // by parseLensFocusMethods.
        case EP_LensFocusWindow:
        case EP_LensFocusMethods:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// Refocus is the single method known here and it has no value. The callback cannot report a
// failure, so the mode makes no difference.
bool CTavixXmlProfile::parseLensFocusMethods(xmlNode* first) {
    return readGroup(first, camCaps.lensFocusMethods, STOPPING,
                     [](xmlNode*, int id) { return id == EP_LensRefocus ? KEPT : REMOVED; });
}

// Picture settings without a conditional form: the readers are called directly, so a condition
// signal in errMsg would count as a failure here.
bool CTavixXmlProfile::parseVpaProperty(xmlNode* first) {
    return readGroup(first, camCaps.vpaProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_VpaVideoStandard: return outcome(getXmlContentTavixEnumPair(p, camCaps.vpaVideoStandard, errMsg));
        case EP_VpaPanoramicMount: return outcome(getXmlContentTavixEnumPair(p, camCaps.vpaPanoramicMount, errMsg));
        case EP_VpaInterlaced: return outcome(getXmlContentTavixEnumPair(p, camCaps.vpaInterlaced, errMsg));
        case EP_VpaRotateImage: return outcome(getXmlContentTavixString(p, camCaps.vpaRotateImage, errMsg));
        case EP_VpaBrightness: return outcome(getXmlContentTavixString(p, camCaps.vpaBrightness, errMsg));
        case EP_VpaContrast: return outcome(getXmlContentTavixString(p, camCaps.vpaContrast, errMsg));
        case EP_VpaHue: return outcome(getXmlContentTavixString(p, camCaps.vpaHue, errMsg));
        case EP_VpaSharpness: return outcome(getXmlContentTavixString(p, camCaps.vpaSharpness, errMsg));
        case EP_VpaWhiteBalance: return outcome(getXmlContentTavixString(p, camCaps.vpaWhiteBalance, errMsg));
        case EP_VpaBackLightComp: return outcome(getXmlContentTavixString(p, camCaps.vpaBackLightComp, errMsg));
        case EP_VpaSaturation: return outcome(getXmlContentTavixString(p, camCaps.vpaSaturation, errMsg));
        // Taken as free text, unlike its neighbours, and so unable to fail.
        case EP_VpaPanoramicDewarp:
            readDefaultText(p, camCaps.vpaPanoramicDewarp);
            return READ_OK;
        default:
            return REMOVED;
        }
    });
}

// Apart from the count, the values read here go into containers filled by the map and multi-value
// readers, not into single values. The reader has to fit the member's type: limits such as bit
// rate use the list reader, while rate control and profile use the enumeration one.
bool CTavixXmlProfile::parseVideoCodecProperty(xmlNode* first) {
    return readGroup(first, camCaps.videoCodecProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_VideoCodecCount: return outcome(getXmlContentTavixCount(p, camCaps.videoCodecCount, errMsg));
        case EP_VideoCodecId: return outcome(getXmlContentMapString(p, camCaps.videoCodecId, errMsg));
        case EP_VideoCodecMaxStreams:
            return outcome(getXmlContentMapString(p, camCaps.videoCodecMaxStreams, errMsg));
        case EP_VideoCodecResolutionList:
            return outcome(getXmlContentMultiList(p, camCaps.videoCodecResolutionList, errMsg));
        case EP_VideoCodecBitRate: return outcome(getXmlContentMultiList(p, camCaps.videoCodecBitRate, errMsg));
        case EP_VideoCodecQuality: return outcome(getXmlContentMultiList(p, camCaps.videoCodecQuality, errMsg));
        case EP_VideoCodecFrameRate: return outcome(getXmlContentMultiList(p, camCaps.videoCodecFrameRate, errMsg));
        case EP_VideoCodecKeyFrameInterval:
            return outcome(getXmlContentMultiList(p, camCaps.videoCodecKeyFrameInterval, errMsg));
        case EP_VideoCodecMaxBitRate:
            return outcome(getXmlContentMultiList(p, camCaps.videoCodecMaxBitRate, errMsg));
        case EP_VideoCodecBitRateControl:
            return outcome(getXmlContentTavixMultiEnum(p, camCaps.videoCodecBitRateControl, errMsg));
        case EP_VideoCodecProfile: return outcome(getXmlContentTavixMultiEnum(p, camCaps.videoCodecProfile, errMsg));
        // These describe the codec in use on a device rather than a limit, so their presence is
        // recorded without a value.
        case EP_VideoCodecName:
        case EP_VideoCodecMime:
        case EP_VideoCodecStreams:
        case EP_VideoCodecResolution:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// The count is the one value read; configuration and capabilities are just listed.
bool CTavixXmlProfile::parseVideoResourceProperty(xmlNode* first) {
    return readGroup(first, camCaps.videoResourceProperties, STOPPING, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_VideoResourceCount: return outcome(getXmlContentTavixCount(p, camCaps.videoResourceCount, errMsg));
        case EP_VideoResourceConfig:
        case EP_VideoResourceCapabilities:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// The first of the groups read in LENIENT mode. A bad audio value ends this group, but the profile
// still loads with what was read up to then, and errMsg can hold a message after a successful
// load.
bool CTavixXmlProfile::parseAudioInputProperty(xmlNode* first) {
    return readGroup(first, camCaps.audioInputProperties, LENIENT, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_AudioInputCount: return outcome(getXmlContentTavixCount(p, camCaps.audioInputCount, errMsg));
        case EP_AudioInputVolume: return outcome(getXmlContentMultiList(p, camCaps.audioInputVolume, errMsg));
        case EP_AudioInputCodecCount:
            return outcome(getXmlContentMapString(p, camCaps.audioInputCodecCount, errMsg));
        case EP_AudioInputCodecId: return outcome(getXmlContentTavixEnumPair(p, camCaps.audioInputCodecId, errMsg));
        case EP_AudioInputCodecBitRate:
            return outcome(getXmlContentTavixMultiEnum(p, camCaps.audioInputCodecBitRate, errMsg));
        case EP_AudioInputCodecName:
        case EP_AudioInputCodecMime:
        case EP_AudioInputStream:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// The pan, tilt and zoom positions may depend on a condition. The plain form is stored as an
// integer, but the conditional form as texts keyed by condition, so code that uses both must
// handle two types.
bool CTavixXmlProfile::parsePtzProperty(xmlNode* first) {
    return readGroup(first, camCaps.ptzProperties, LENIENT, [this](xmlNode* p, int id) {
        auto position = [this, p](STavixInteger& plain, std::map<std::string, STavixString>& byCondition) {
            return readWithFallback([&] { return getXmlContentTavixInteger(p, plain, errMsg); },
                                    [&] { return getXmlContentMultiList(p, byCondition, errMsg); });
        };
        switch (id) {
        case EP_PtzPanPos: return position(camCaps.ptzPanPos, camCaps.ptzPanPosByCondition);
        case EP_PtzTiltPos: return position(camCaps.ptzTiltPos, camCaps.ptzTiltPosByCondition);
        case EP_PtzZoomPos: return position(camCaps.ptzZoomPos, camCaps.ptzZoomPosByCondition);
        // Counts have no conditional form and are read directly.
        case EP_PtzPresetCount: return outcome(getXmlContentTavixCount(p, camCaps.ptzPresetCount, errMsg));
        case EP_PtzPatternCount: return outcome(getXmlContentTavixCount(p, camCaps.ptzPatternCount, errMsg));
        case EP_PtzMethods:
        case EP_PtzPosition:
        case EP_PtzNorthPos:
        case EP_PtzInvert:
        case EP_PtzPresetList:
        case EP_PtzPresetName:
        case EP_PtzPatternList:
        case EP_PtzPatternName:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// Reads the movement methods. Nudge takes the relative axis names and speed the continuous ones,
// while the remaining methods are listed without values.
bool CTavixXmlProfile::parsePtzMethodProperty(xmlNode* first) {
    return readGroup(first, camCaps.ptzMethods, LENIENT, [this](xmlNode* p, int id) {
        // Of the five axes only the last one's outcome counts; earlier failures leave their
        // message and reading goes on.
        auto axes = [this, p](auto& record, const char* const names[5]) {
            // All five calls walk the same children and pick out their axis by name. The order
            // pan, tilt, zoom, focus, iris must match the name arrays below.
            readPtzAxis(p, record.pan, record.panByCondition, names[0]);
            readPtzAxis(p, record.tilt, record.tiltByCondition, names[1]);
            readPtzAxis(p, record.zoom, record.zoomByCondition, names[2]);
            readPtzAxis(p, record.focus, record.focusByCondition, names[3]);
            return outcome(readPtzAxis(p, record.iris, record.irisByCondition, names[4]));
        };
        static const char* const kRelative[5] = {"RelativePan", "RelativeTilt", "RelativeZoom", "RelativeFocus",
                                                 "RelativeIris"};
        static const char* const kContinuous[5] = {"ContinuousPan", "ContinuousTilt", "ContinuousZoom",
                                                   "ContinuousFocus", "ContinuousIris"};
        switch (id) {
        case EP_PtzNudge: return axes(camCaps.ptzNudge, kRelative);
        case EP_PtzSpeed: return axes(camCaps.ptzSpeed, kContinuous);
        // Focus and iris speed can also come as elements of their own. They are stored in the same
        // ptzSpeed record as the five axes, and the indexes 3 and 4 select their names from
        // kContinuous.
        case EP_PtzSpeedFocus:
            return outcome(readPtzAxis(p, camCaps.ptzSpeed.focus, camCaps.ptzSpeed.focusByCondition, kContinuous[3]));
        case EP_PtzSpeedIris:
            return outcome(readPtzAxis(p, camCaps.ptzSpeed.iris, camCaps.ptzSpeed.irisByCondition, kContinuous[4]));
        default:
            // This range check relies on the order of the property ids: an id inserted between
            // these two would be accepted as a method without a value. Ids handled by the cases
            // above do not reach it.
            return id >= EP_PtzFlip && id <= EP_PtzSpeedZoom ? KEPT : REMOVED;
        }
    });
}

// Both values go through the map reader, so even the count is kept per key rather than as one
// number.
bool CTavixXmlProfile::parseVideoEventProperty(xmlNode* first) {
    return readGroup(first, camCaps.videoEventProperties, LENIENT, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_VideoEventTypes: return outcome(getXmlContentMapString(p, camCaps.videoEventTypes, errMsg));
        case EP_VideoEventCount: return outcome(getXmlContentMapString(p, camCaps.videoEventCount, errMsg));
        case EP_VideoEventName:
        case EP_VideoEventGetConfig:
            return KEPT;
        default:
            return REMOVED;
        }
    });
}

// Nothing is merely listed in this group: a property either has its value read or is dropped.
bool CTavixXmlProfile::parseVideoAnalyticsProperty(xmlNode* first) {
    return readGroup(first, camCaps.videoAnalyticsProperties, LENIENT, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_VideoAnalyticsStreamCount:
            return outcome(getXmlContentTavixCount(p, camCaps.videoAnalyticsStreamCount, errMsg));
        case EP_VideoAnalyticsStreams:
            return outcome(getXmlContentTavixEnumPair(p, camCaps.videoAnalyticsStreams, errMsg));
        default:
            return REMOVED;
        }
    });
}

// As with analytics, each property accepted here has a value; both states are enumeration pairs.
bool CTavixXmlProfile::parseDryProperty(xmlNode* first) {
    return readGroup(first, camCaps.dryContactInputProperties, LENIENT, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_DryContactInputCount:
            return outcome(getXmlContentTavixCount(p, camCaps.dryContactInputCount, errMsg));
        case EP_DryContactInputState:
            return outcome(getXmlContentTavixEnumPair(p, camCaps.dryContactInputState, errMsg));
        case EP_DryContactInputActiveState:
            return outcome(getXmlContentTavixEnumPair(p, camCaps.dryContactInputActiveState, errMsg));
        default:
            return REMOVED;
        }
    });
}

// The methods entry is listed by name here, and their own group is read by parseRelayOutputMethod.
bool CTavixXmlProfile::parseRelayOutputProperty(xmlNode* first) {
    return readGroup(first, camCaps.relayOutputProperties, LENIENT, [this](xmlNode* p, int id) {
        switch (id) {
        case EP_RelayOutputCount: return outcome(getXmlContentTavixCount(p, camCaps.relayOutputCount, errMsg));
        case EP_RelayOutputState: return outcome(getXmlContentTavixEnumPair(p, camCaps.relayOutputState, errMsg));
        case EP_RelayOutputMethods: return KEPT;
        default: return REMOVED;
        }
    });
}

// Pulse is the single method known. As with the lens focus methods, the callback cannot fail, so
// STOPPING has no effect.
bool CTavixXmlProfile::parseRelayOutputMethod(xmlNode* first) {
    return readGroup(first, camCaps.relayOutputMethods, STOPPING,
                     [](xmlNode*, int id) { return id == EP_RelayOutputPulse ? KEPT : REMOVED; });
}

// Display properties are recorded by name alone. The range depends on the order of the ids, so a
// new one placed between the two ends is accepted without further change.
bool CTavixXmlProfile::parseOsdProperty(xmlNode* first) {
    return readGroup(first, camCaps.osdProperties, STOPPING, [](xmlNode*, int id) {
        return id >= EP_OsdGlobalTextColor && id <= EP_OsdGraphicBlink ? KEPT : REMOVED;
    });
}

// Fills the stream address tables. The element's name selects the table and its "id" attribute the
// entry within it. Unknown elements are skipped, but a known one with an unreadable id or address
// ends the load of the whole profile, as there is no lenient mode here.
bool CTavixXmlProfile::parseStreams(xmlNode* first) {
    for (xmlNode* node = first; node; node = node->next) {
        tavix_camera_base::v1_0::TavixStreamUrlTable* table = nullptr;
        if (isXmlElement(node, "VideoStream"))
            table = &camCaps.videoStreams;
        else if (isXmlElement(node, "AudioStream"))
            table = &camCaps.audioStreams;
        else if (isXmlElement(node, "EventStream"))
            table = &camCaps.eventStreams;
        else
            continue;
        int id = 0;
        // The id has to be read first because the address is stored under it; when it cannot be
        // read, the second call is not made.
        if (!getXmlPropertyInt(node, "id", &id) || !getXmlContentUrl(node->children, *table, id, errMsg)) {
            // Same form as in readGroup, but with the name from the file, since streams have no
            // entry in the property table.
            errMsg = (boost::format("error processing %1%::%2%") % reinterpret_cast<const char*>(node->name) % errMsg)
                         .str();
            return false;
        }
    }
    return true;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
