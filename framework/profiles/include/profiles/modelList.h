// The model catalogue ("tavix_model_list.xml"): families, OEMs, models, per-family device
// queries and the authentication profiles, plus the small libxml2 reading helpers that the
// catalogue, the equivalent-model map and the legacy profile share.
#pragma once

#include "profiles/tavixUrl.h"

#include <dhinterface/Types.h>

#include <libxml/tree.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using tavix_camera_base::v1_0::STavixUrl;

// How to reach a family: texts as the catalogue gives them (CHandlerAuth gives them meaning).
struct STavixAuthProfile {
    std::string userName;
    std::string password;
    std::string secure;
    std::string httpPort;
    std::string httpsPort;
    std::string httpAuth;
    std::string cipher;
    std::string delimiters;
};

struct STavixAuth {
    STavixAuthProfile defaultProfile;
    std::map<std::string, STavixAuthProfile> familyProfiles;
};

struct STavixAuthTest {
    STavixAuth auth;
    STavixUrl testRequest;
};

struct STavixFamilyProps {
    STavixUrl queryFamily;
    STavixUrl querySerial;
    bool getIp = false;
    bool setIp = false;
    bool oemHandler = false;
};

struct STavixModelProps {
    std::string familyName;
    std::string oemShortName;
    std::string oemFullName;
    std::string deviceType; // "encoder" for video encoders
    std::string profileName;
};

// A family name as the host's 16-character identifier: NUL-padded, not terminated at 16.
typedef std::array<char, 16> FamilyNameRecord;

class CTavixModelList {
public:
    explicit CTavixModelList(std::string directory);
    virtual ~CTavixModelList() {}

    // Runs the four passes; the result is that of the authentication pass.
    bool initialize();
    bool initTavixFamilies();
    bool initTavixModelList();
    bool initTavixOems();
    bool initAuthentication();

    bool loadFamilyAuthProfile(xmlNode* first, STavixAuthProfile& profile);

    std::vector<FamilyNameRecord> getSupportedFamilies() const;
    std::map<std::string, device_handler::v1_0::COemInfo> getSupportedOems() const;
    // (OEM short name, (model name, device type)) in model-name order.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> getTavixModelList() const;

    std::string getModelProfileName(std::string model) const;
    std::string getModelDeviceType(std::string model) const;
    std::string getModelFamiyName(std::string model) const;
    std::string getModelOemShortName(std::string model) const;

    // (family query, serial query); two empty requests for an unlisted family.
    std::pair<STavixUrl, STavixUrl> getQueryDevice(std::string family) const;

    bool isOemHandler() const;
    bool isSupportSetIp() const;
    bool isSupportGetIp() const;
    bool isSupportSetIp(std::string family) const;
    bool isSupportGetIp(std::string family) const;

    STavixAuth getDefaultAuthentication() const;
    STavixUrl getTestAuthentication() const;

private:
    const STavixModelProps* findModel(const std::string& model) const;
    const STavixFamilyProps* findFamily(const std::string& family) const;

    std::string m_path;
    STavixAuthTest m_auth;
    std::map<std::string, std::string> m_oems;
    std::map<std::string, STavixFamilyProps> m_families;
    std::map<std::string, STavixModelProps> m_models;
};

std::string getTavixModelListFileName(std::string directory);

// "BaseURL", "Param" and "Search" elements from first along its siblings.
STavixUrl getXmlCgiVector(xmlNode* first);

bool isFoundXmlNode(xmlNode* node, std::string name, std::string attribute, std::string value);

// Mind the senses: Long and TrueFalse answer false when the attribute is present, Int answers
// true when it is present.
bool getXmlPropertyLong(xmlNode* node, const char* attribute, long* out);
bool getXmlPropertyInt(xmlNode* node, const char* attribute, int* out);
bool getXmlPropertyTrueFalse(xmlNode* node, const char* attribute, char* out);

std::string getXmlPropertyString(xmlNode* node, const char* attribute);
std::string getXmlContentString(xmlNode* node);

// The first "DefaultValue" from first along its siblings, as a number.
bool getXmlContentInt(xmlNode* first, int& out, std::string& error);

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
