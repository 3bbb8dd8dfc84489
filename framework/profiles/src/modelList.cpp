/*
 * Loads a catalogue of device families, OEMs, models and login profiles from one XML file and
 * answers lookups from memory. The loaders started by initialize() each parse the file anew, copy
 * what they need into their own member and skip the work once that member has entries. The query
 * methods read those members and don't touch the file, so before loading they give empty or false
 * answers. The free functions at the top open a document with a checked root and turn attributes
 * and text into plain values, and the loaders here as well as the other value readers build on
 * them.
 */
#include "profiles/modelList.h"

#include "xmlFileFrame.h"
#include "xmlSafeRead.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

namespace {

const char kModelListFile[] = "tavix_model_list.xml";
const char kModelListRoot[] = "ModelList";
// Catalogues of this version or later carry their credentials as "CommParam" child elements.
const char kNewAuthFormVersion[] = "1.1.000";

using xml_parser::detail::AttributeText;

// Visits direct siblings, not descendants, so nested levels need nested calls. The next pointer is
// read after f returns, so f must not unlink or free the node it is given. The callback runs at
// once, which makes it fine for lambdas to capture locals by reference.
template <class F>
void forEachElement(xmlNode* first, const char* name, F f) {
    for (xmlNode* node = first; node; node = node->next)
        if (isXmlElement(node, name))
            f(node);
}

} // namespace

// A non-null result guarantees a root element of the requested name, so the loaders use
// xmlDocGetRootElement without a null check. The nodes belong to the document: keep the returned
// pointer alive while walking them, and copy out any text needed later.
XmlDocPtr openRootedXmlFile(const std::string& path, const char* rootName) {
    // XML_PARSE_NONET keeps libxml2 from going to the network for external entities or DTDs while
    // parsing.
    XmlDocPtr doc(xml_parser::detail::ReadXmlFile(path.c_str(), nullptr, XML_PARSE_NONET));
    if (!doc) {
        std::fputs("Document not parsed successfully. \n", stderr);
        return doc;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) {
        std::fputs("empty document\n", stderr);
        return XmlDocPtr();
    }
    if (!isXmlElement(root, rootName)) {
        std::fprintf(stderr, "document of the wrong type, root node != %s", rootName);
        return XmlDocPtr();
    }
    return doc;
}

// The slash is added unconditionally: "conf" gives "conf/tavix_model_list.xml", and an empty
// directory gives a path at the file system root.
std::string getTavixModelListFileName(std::string directory) { return directory + "/" + kModelListFile; }

// Builds a request from "BaseURL", "Param" and "Search" children. Params and search keys keep
// document order, repeats included, while the last "BaseURL" wins. Protocol and port aren't set
// here, unlike in getXmlSimpleUrl. A null first node gives a URL with nothing filled in.
STavixUrl getXmlCgiVector(xmlNode* first) {
    STavixUrl url;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "Param"))
            url.params.emplace_back(getXmlPropertyString(node, "name"), getXmlContentString(node));
        else if (isXmlElement(node, "BaseURL"))
            url.base = getXmlContentString(node);
        else if (isXmlElement(node, "Search"))
            url.searchKeys.push_back(getXmlContentString(node));
    }
    return url;
}

// Both the element name and the attribute text must match exactly, including case. If the
// attribute can't be read the answer is false, even when the value asked for is empty.
bool isFoundXmlNode(xmlNode* node, std::string name, std::string attribute, std::string value) {
    if (!node || !node->name || name != reinterpret_cast<const char*>(node->name))
        return false;
    std::string text;
    return AttributeText(node, attribute.c_str(), text) && text == value;
}

// Mind the result: true means the attribute could not be read, the reverse of getXmlPropertyInt.
// In that case out isn't written, so a default set by the caller survives.
bool getXmlPropertyLong(xmlNode* node, const char* attribute, long* out) {
    std::string text;
    if (!AttributeText(node, attribute, text))
        return true;
    *out = std::strtol(text.c_str(), nullptr, 10);
    return false;
}

// Here true means the attribute was read. On false out is untouched; getXmlContentMultiPtzInt uses
// this to fall back on 0, and getXmlContentUrl to stop. Text that isn't a number still counts as
// read and gives 0.
bool getXmlPropertyInt(xmlNode* node, const char* attribute, int* out) {
    std::string text;
    if (!AttributeText(node, attribute, text))
        return false;
    *out = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// True means the attribute is missing, as in getXmlPropertyLong; the flag itself goes to out. Just
// the exact text "false" gives 0, so "False", "no", "0" and empty text all give 1.
bool getXmlPropertyTrueFalse(xmlNode* node, const char* attribute, char* out) {
    std::string text;
    if (!AttributeText(node, attribute, text))
        return true;
    *out = text == "false" ? 0 : 1;
    return false;
}

// Drops the found/not found result, so callers can't tell a missing attribute from an empty one.
// Those that need the difference should call getXmlPropertyInt or isFoundXmlNode.
std::string getXmlPropertyString(xmlNode* node, const char* attribute) {
    std::string text;
    AttributeText(node, attribute, text);
    return text;
}

std::string getXmlContentString(xmlNode* node) { return xml_parser::detail::TextContent(node); }

// The first "DefaultValue" decides and later ones aren't looked at. If there is none, the call
// succeeds and out keeps the caller's value; an element without text is an error.
bool getXmlContentInt(xmlNode* first, int& out, std::string& error) {
    for (xmlNode* node = first; node; node = node->next) {
        if (!isXmlElement(node, "DefaultValue"))
            continue;
        const std::string text = getXmlContentString(node);
        if (text.empty()) {
            error = "DefaultValue is empty";
            return false;
        }
        out = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
        return true;
    }
    return true;
}

// Just works out the path. The file isn't opened until one of the loaders runs.
CTavixModelList::CTavixModelList(std::string directory)
    : m_path(getTavixModelListFileName(std::move(directory))) {}

// The loaders fill separate members, so none needs another to have run first. The returned value
// is that of initAuthentication alone; the results of the other three aren't passed on.
bool CTavixModelList::initialize() {
    initTavixFamilies();
    initTavixModelList();
    initTavixOems();
    return initAuthentication();
}

bool CTavixModelList::initTavixFamilies() {
    // A filled map makes a repeated call a cheap success. A catalogue without families leaves it
    // empty, so the file is then parsed again on the next call.
    if (!m_families.empty())
        return true;
    XmlDocPtr doc = openRootedXmlFile(m_path, kModelListRoot);
    if (!doc)
        return false;
    forEachElement(xmlDocGetRootElement(doc.get())->children, "Family", [this](xmlNode* family) {
        STavixFamilyProps props;
        for (xmlNode* node = family->children; node; node = node->next) {
            if (isXmlElement(node, "QueryFamily")) {
                // When a child element is repeated inside a family, the later one overwrites the
                // earlier.
                props.queryFamily = getXmlCgiVector(node->children);
            } else if (isXmlElement(node, "QuerySerialNum")) {
                props.querySerial = getXmlCgiVector(node->children);
            } else if (isXmlElement(node, "IpChange")) {
                // Both flags need the exact word "support"; a missing attribute or another word
                // means no. The handler flag works the same way with "yes".
                props.getIp = getXmlPropertyString(node, "get") == "support";
                props.setIp = getXmlPropertyString(node, "set") == "support";
            } else if (isXmlElement(node, "HandlerProperty")) {
                props.oemHandler = getXmlPropertyString(node, "IsOemHandler") == "yes";
            }
        }
        // The first family of a name wins.
        m_families.emplace(getXmlPropertyString(family, "name"), props);
    });
    return true;
}

// Walks Family, OEM and Model levels and flattens them into one map keyed by model name, copying
// the family and OEM names into each entry. Model names share one key space across the catalogue,
// so if two families list the same name the first stays.
bool CTavixModelList::initTavixModelList() {
    if (!m_models.empty())
        return true;
    XmlDocPtr doc = openRootedXmlFile(m_path, kModelListRoot);
    if (!doc)
        return false;
    forEachElement(xmlDocGetRootElement(doc.get())->children, "Family", [this](xmlNode* family) {
        const std::string familyName = getXmlPropertyString(family, "name");
        forEachElement(family->children, "OEM", [&](xmlNode* oem) {
            const std::string shortName = getXmlPropertyString(oem, "short_name");
            const std::string fullName = getXmlPropertyString(oem, "full_name");
            forEachElement(oem->children, "Model", [&](xmlNode* model) {
                // The values are given by position, so their order has to follow the declaration
                // of STavixModelProps. They are all strings, and the compiler wouldn't notice a
                // swap.
                STavixModelProps props{familyName, shortName, fullName, getXmlPropertyString(model, "type"),
                                       getXmlPropertyString(model, "profile")};
                m_models.emplace(getXmlPropertyString(model, "name"), props);
            });
        });
    });
    return true;
}

bool CTavixModelList::initTavixOems() {
    if (!m_oems.empty())
        return true;
    XmlDocPtr doc = openRootedXmlFile(m_path, kModelListRoot);
    if (!doc)
        return false;
    forEachElement(xmlDocGetRootElement(doc.get())->children, "Family", [this](xmlNode* family) {
        forEachElement(family->children, "OEM", [this](xmlNode* oem) {
            // An OEM may appear under several families; the full name met first for a short name
            // is kept.
            m_oems.emplace(getXmlPropertyString(oem, "short_name"), getXmlPropertyString(oem, "full_name"));
        });
    });
    return true;
}

// Fills the profile from child elements and accepts it when the last "UserName" has text. An empty
// password is still accepted, while a password without a user name is not. Fields are written even
// when the result is false, so the caller decides whether they may carry over.
bool CTavixModelList::loadFamilyAuthProfile(xmlNode* first, STavixAuthProfile& profile) {
    bool accepted = false;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "UserName")) {
            profile.userName = getXmlContentString(node);
            accepted = !profile.userName.empty();
        } else if (isXmlElement(node, "Password")) {
            profile.password = getXmlContentString(node);
        } else if (isXmlElement(node, "Secure")) {
            profile.secure = getXmlContentString(node);
        } else if (isXmlElement(node, "HttpPort")) {
            profile.httpPort = getXmlContentString(node);
        } else if (isXmlElement(node, "HttpsPort")) {
            profile.httpsPort = getXmlContentString(node);
        } else if (isXmlElement(node, "HttpAuth")) {
            profile.httpAuth = getXmlContentString(node);
        } else if (isXmlElement(node, "Cipher")) {
            profile.cipher = getXmlContentString(node);
        } else if (isXmlElement(node, "Delimiters")) {
            profile.delimiters = getXmlContentString(node);
        }
    }
    return accepted;
}

// Sets the default profile, the test request and the family profiles in one pass over the
// document. The early return depends on family profiles alone, so a catalogue that yields none,
// such as one in the old form, is read again on each call.
bool CTavixModelList::initAuthentication() {
    if (!m_auth.auth.familyProfiles.empty())
        return true;
    XmlDocPtr doc = openRootedXmlFile(m_path, kModelListRoot);
    if (!doc)
        return false;
    xmlNode* root = xmlDocGetRootElement(doc.get());

    // Byte-wise text comparison, not a numeric one: "1.10" counts as new, "1.1" as old.
    const bool newForm = getXmlPropertyString(root, "version") >= kNewAuthFormVersion;

    bool haveDefault = false;
    if (newForm) {
        // One profile for all candidates: fields of a rejected "CommParam" stay unless a later
        // one sets them again.
        STavixAuthProfile candidate;
        // The first accepted "CommParam" directly under the root becomes the default and ends the
        // search.
        for (xmlNode* node = root->children; node && !haveDefault; node = node->next) {
            if (isXmlElement(node, "CommParam") && loadFamilyAuthProfile(node->children, candidate)) {
                m_auth.auth.defaultProfile = candidate;
                haveDefault = true;
            }
        }
    }
    // Reached by old catalogues and by new ones in which no root "CommParam" was accepted. The
    // profile is put together from attributes of two elements, "DefaultAuth" for the login, ports
    // and cipher and "CommParam" for the method and delimiters, in either order. Attributes that
    // are missing end up as empty text.
    if (!haveDefault) {
        STavixAuthProfile profile;
        for (xmlNode* node = root->children; node; node = node->next) {
            if (isXmlElement(node, "DefaultAuth")) {
                profile.userName = getXmlPropertyString(node, "uid");
                profile.password = getXmlPropertyString(node, "passwd");
                profile.secure = getXmlPropertyString(node, "secure");
                profile.httpPort = getXmlPropertyString(node, "http_port");
                profile.httpsPort = getXmlPropertyString(node, "https_port");
                profile.cipher = getXmlPropertyString(node, "cipher");
            } else if (isXmlElement(node, "CommParam")) {
                profile.httpAuth = getXmlPropertyString(node, "auth_method");
                profile.delimiters = getXmlPropertyString(node, "value_delimiters");
            }
        }
        m_auth.auth.defaultProfile = profile;
    }

    // With several "TestAuth" elements the last one replaces the others.
    forEachElement(root->children, "TestAuth",
                   [this](xmlNode* node) { m_auth.testRequest = getXmlCgiVector(node->children); });

    if (newForm) {
        forEachElement(root->children, "Family", [this](xmlNode* family) {
            for (xmlNode* node = family->children; node; node = node->next) {
                if (!isXmlElement(node, "CommParam"))
                    continue;
                // A new profile for each "CommParam", so fields of a rejected one don't leak into
                // the next. The first accepted one is stored; a family without any gets no entry.
                STavixAuthProfile profile;
                if (loadFamilyAuthProfile(node->children, profile)) {
                    // A later family of the same name with an accepted profile replaces it.
                    m_auth.auth.familyProfiles[getXmlPropertyString(family, "name")] = profile;
                    break;
                }
            }
        });
    }
    return true;
}

// The pointer refers to an entry owned by m_models, and null means the model is unknown. The
// getters below copy the field they need straight away instead of handing the pointer out.
const STavixModelProps* CTavixModelList::findModel(const std::string& model) const {
    auto it = m_models.find(model);
    return it == m_models.end() ? nullptr : &it->second;
}

const STavixFamilyProps* CTavixModelList::findFamily(const std::string& family) const {
    auto it = m_families.find(family);
    return it == m_families.end() ? nullptr : &it->second;
}

// Packs names into fixed-size records that start out cleared, so a shorter name is followed by
// zero bytes. A name as long as the record or longer is cut to its size and has no terminating
// zero, so readers must limit themselves to the record's length.
std::vector<FamilyNameRecord> CTavixModelList::getSupportedFamilies() const {
    std::vector<FamilyNameRecord> families;
    families.reserve(m_families.size());
    for (const auto& family : m_families) {
        FamilyNameRecord record{};
        std::memcpy(record.data(), family.first.data(), std::min(record.size(), family.first.size()));
        families.push_back(record);
    }
    return families;
}

std::map<std::string, device_handler::v1_0::COemInfo> CTavixModelList::getSupportedOems() const {
    std::map<std::string, device_handler::v1_0::COemInfo> oems;
    for (const auto& oem : m_oems)
        oems.emplace(oem.first, device_handler::v1_0::COemInfo(oem.first, oem.second));
    return oems;
}

// The pairs nest as OEM short name, then model name and device type: model "M1" of type "dome"
// from OEM "X" gives ("X", ("M1", "dome")).
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> CTavixModelList::getTavixModelList() const {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> models;
    models.reserve(m_models.size());
    for (const auto& model : m_models)
        models.emplace_back(model.second.oemShortName, std::make_pair(model.first, model.second.deviceType));
    return models;
}

// Empty text stands both for an unknown model and for one listed without a profile. The three
// getters that follow treat their own fields the same way.
std::string CTavixModelList::getModelProfileName(std::string model) const {
    const STavixModelProps* props = findModel(model);
    return props ? props->profileName : std::string();
}

std::string CTavixModelList::getModelDeviceType(std::string model) const {
    const STavixModelProps* props = findModel(model);
    return props ? props->deviceType : std::string();
}

std::string CTavixModelList::getModelFamiyName(std::string model) const {
    const STavixModelProps* props = findModel(model);
    return props ? props->familyName : std::string();
}

std::string CTavixModelList::getModelOemShortName(std::string model) const {
    const STavixModelProps* props = findModel(model);
    return props ? props->oemShortName : std::string();
}

// The first URL queries the family and the second the serial number. An unknown family gives two
// default-built URLs, so test the base rather than expect an error.
std::pair<STavixUrl, STavixUrl> CTavixModelList::getQueryDevice(std::string family) const {
    const STavixFamilyProps* props = findFamily(family);
    if (!props)
        return std::make_pair(STavixUrl(), STavixUrl());
    return std::make_pair(props->queryFamily, props->querySerial);
}

// True as soon as one family has the flag, and false when no families are loaded. The two checks
// without an argument below work alike, so a yes from them says nothing about a particular family;
// use the overloads that take a name for that.
bool CTavixModelList::isOemHandler() const {
    return std::any_of(m_families.begin(), m_families.end(), [](const auto& f) { return f.second.oemHandler; });
}

bool CTavixModelList::isSupportSetIp() const {
    return std::any_of(m_families.begin(), m_families.end(), [](const auto& f) { return f.second.setIp; });
}

bool CTavixModelList::isSupportGetIp() const {
    return std::any_of(m_families.begin(), m_families.end(), [](const auto& f) { return f.second.getIp; });
}

// An unknown family counts as not supporting the change.
bool CTavixModelList::isSupportSetIp(std::string family) const {
    const STavixFamilyProps* props = findFamily(family);
    return props && props->setIp;
}

bool CTavixModelList::isSupportGetIp(std::string family) const {
    const STavixFamilyProps* props = findFamily(family);
    return props && props->getIp;
}

// Returns more than the default login: the structure also carries the profiles by family name. A
// family missing from that map had no accepted profile of its own.
STavixAuth CTavixModelList::getDefaultAuthentication() const { return m_auth.auth; }

// The request taken from "TestAuth"; with no such element it is as default-built.
STavixUrl CTavixModelList::getTestAuthentication() const { return m_auth.testRequest; }

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
