// Loads a capability profile from arbitrary bytes and runs the camera's lookups on it.
// Seed: tests/profiles/data/capability/profile.xml.
#include <profiles/simpleCapability.h>

#include <dhinterface/Error.h>

#include <boost/lexical_cast.hpp>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace orvane::tavix_capability;
using orvane::device_handler::v1_0::CError;
using orvane::tavix_handler_base::EP_PROPERTY_COUNT;
using orvane::tavix_handler_base::EP_PROPERTY_ID;

namespace {

void quiet(void*, const char*, ...) {}

std::string profilePath() {
    return "/tmp/fuzz_capability_profile_" + std::to_string(getpid()) + ".xml";
}

// The failures a lookup is allowed to report; anything else escaping is a finding.
template <class F>
void allowed(F&& call) {
    try {
        call();
    } catch (const orvane::xml_parser::xmlfmt_error&) {
    } catch (const boost::bad_lexical_cast&) {
    } catch (const CError&) {
    } catch (const std::out_of_range&) {
    }
}

void useValues(CProperty& property, const std::string& request, const std::set<std::string>& samples) {
    for (MatchFunction match : {MatchAlgorithmBestScope, MatchAlgorithmBestWeight}) {
        CValidValues valid = property.GetValidValues(request, match);
        valid.GetRanged();
        allowed([&] { valid.GetValue<std::vector<int>>(); });
        CDefaultValue def = property.GetDefaultValue(request, match);
        def.GetBase();
        allowed([&] { (void)static_cast<int>(def); });
        CValueMap map = property.GetValueMap(request, match);
        for (const std::string& sample : samples) {
            allowed([&] { map.GetNvrValue(sample); });
            allowed([&] { map.GetCameraValue(sample); });
        }
        CResourceCapability resource = property.GetResourceCapability(request, match);
        allowed([&] { (void)static_cast<std::string>(resource); });
        property.GetChildNode("", request, match);
    }
    property.GetSupportedProperties();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = profilePath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    boost::shared_ptr<CSimpleCapability> profile = CSimpleCapability::createCapabilityObj(path);

    // Requests: nothing, one fixed request and the document's own "conditions" texts; values to
    // convert: a few fixed ones and the texts of the document's DefaultValue elements.
    std::set<std::string> requests = {"", "camera=1,codec=H264,stream=0"};
    std::set<std::string> samples = {"", "0", "-2147483648", "2147483647", "abc"};
    if (profile) {
        try {
            const orvane::xml_parser::CXMLParser parser(path.c_str());
            const orvane::xml_parser::CXMLParser copy(parser);
            const orvane::xml_parser::Node root = copy.GetRootNode();
            for (const orvane::xml_parser::Node& attribute : root.Find("//@conditions"))
                if (requests.size() < 8)
                    requests.insert(attribute.GetContent());
            for (const orvane::xml_parser::Node& def : root.Find("//DefaultValue"))
                if (samples.size() < 12)
                    samples.insert(def.GetContent());
        } catch (const orvane::xml_parser::xmlfmt_error&) {
        }
    }
    std::remove(path.c_str());
    if (!profile)
        return 0;

    // One request per identifier for the document-wide search, every request for the cheap
    // child lookups below it.
    const std::vector<std::string> requestList(requests.begin(), requests.end());
    for (int id = 0; id < EP_PROPERTY_COUNT; ++id) {
        allowed([&] {
            const std::string& request = requestList[id % requestList.size()];
            CProperty property = profile->GetProperty(static_cast<EP_PROPERTY_ID>(id), request, MatchAlgorithmBestScope);
            if (property)
                for (const std::string& r : requestList)
                    useValues(property, r, samples);
        });
    }
    for (const char* name : {"RelativePan", "ContinuousIris", "PtzAddPattern", "NoSuchName"}) {
        allowed([&] {
            CProperty property = profile->GetProperty(name, "", MatchAlgorithmBestScope);
            if (property)
                useValues(property, "", samples);
        });
    }
    for (int type = 0; type <= 4; ++type) {
        allowed([&] {
            for (const std::string& request : requests) {
                CStream stream = profile->GetStream(static_cast<CStream::StreamType>(type), request, MatchAlgorithmBestScope);
                stream.GetExtParams();
                CStream::CUrl url = stream.GetStreamUrl();
                if (url) {
                    url.GetParams();
                    allowed([&] { url.ToString("127.0.0.1", "user", "p@ss:w/rd"); });
                }
            }
        });
    }
    return 0;
}
