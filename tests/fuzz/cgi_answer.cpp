// Picking values out of a device's CGI answer, from arbitrary bytes. Input layout: one byte
// choosing XML or plain text, then search keys one per line up to an empty line, then the body.
#include <profiles/cgiLib.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_utility::v1_0::CTavixCgiLib;
using orvane::tavix_utility::v1_0::searchResultFromXmlContent;

namespace {
void quiet(void*, const char*, ...) {}
} // namespace

// libxml2's own diagnostics of broken answers would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool xml = data[0] & 1;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    STavixUrl request;
    std::string::size_type pos = 0;
    for (;;) {
        const std::string::size_type end = input.find('\n', pos);
        if (end == std::string::npos || end == pos) {
            pos = end == std::string::npos ? input.size() : end + 1;
            break;
        }
        request.searchKeys.push_back(input.substr(pos, end - pos));
        pos = end + 1;
    }
    const std::string body = input.substr(pos);

    std::vector<std::string> values;
    CTavixCgiLib::tavixParseContent(body, request, xml ? "application/xml; charset=UTF-8" : "text/plain", "&\r\n'",
                                    values);
    for (const std::string& key : request.searchKeys) {
        std::string value;
        searchResultFromXmlContent(key, body, value);
    }
    return 0;
}
