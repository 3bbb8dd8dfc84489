// Reader of the legacy per-model profile (root "Camera"): property groups and streams into a
// TavixCamCapabilities record, for vendor libraries.
#pragma once

#include "profiles/legacyCapabilities.h"

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using tavix_camera_base::v1_0::TavixCamCapabilities;

class CTavixXmlProfile {
public:
    explicit CTavixXmlProfile(std::string path);
    virtual ~CTavixXmlProfile() {}

    // Reads the file once; after a success later calls answer true without reading. After a
    // false, getErrMsg says why (empty for a file-level failure, reported on standard error).
    virtual bool initXmlProfile();

    TavixCamCapabilities getCamCaps() const { return camCaps; }
    std::string getErrMsg() const { return errMsg; }

    // Group readers: each takes the first child of its group element (null gives true).
    bool parseUnitProperty(xmlNode* first);
    bool parseInterfaceProperty(xmlNode* first);
    bool parseCameraProperty(xmlNode* first);
    bool parseLensProperty(xmlNode* first);
    bool parseLensFocusMethods(xmlNode* first);
    bool parseVpaProperty(xmlNode* first);
    bool parseVideoCodecProperty(xmlNode* first);
    bool parseVideoResourceProperty(xmlNode* first);
    bool parseAudioInputProperty(xmlNode* first);
    bool parsePtzProperty(xmlNode* first);
    bool parsePtzMethodProperty(xmlNode* first);
    bool parseVideoEventProperty(xmlNode* first);
    bool parseVideoAnalyticsProperty(xmlNode* first);
    bool parseDryProperty(xmlNode* first);
    bool parseRelayOutputProperty(xmlNode* first);
    bool parseRelayOutputMethod(xmlNode* first);
    bool parseOsdProperty(xmlNode* first);
    bool parseStreams(xmlNode* first);

private:
    // What a group reader did with one property element.
    enum EOutcome { KEPT, REMOVED, READ_OK, READ_FAILED };
    // Stopping groups end the reading at a failed property, lenient ones only the group.
    enum EFailureMode { STOPPING, LENIENT };
    typedef std::function<EOutcome(xmlNode* first, int id)> PropertyReader;

    bool readGroup(xmlNode* first, std::vector<std::string>& names, EFailureMode mode, const PropertyReader& read);
    EOutcome outcome(bool ok) const { return ok ? READ_OK : READ_FAILED; }
    // The single-value reader, then the conditional one when the property is given per condition.
    template <class Single, class Conditional>
    EOutcome readWithFallback(Single single, Conditional conditional);
    bool readPtzAxis(xmlNode* first, std::vector<int>& list, std::map<int, std::vector<int>>& byCondition,
                     const char* name);
    std::vector<std::string>* groupNames(int group);

    std::string profilePath;
    bool initialized = false;
    std::string errMsg;
    TavixCamCapabilities camCaps;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
