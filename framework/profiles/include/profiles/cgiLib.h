// CGI queries: one blocking GET of a request record to a device, then one value per search key
// picked out of the answer, read as XML (by a small step language) or as plain text (from a key
// to the next delimiter character).
#pragma once

#include "profiles/handlerAuth.h"
#include "profiles/tavixUrl.h"

#include <dhinterface/Error.h>

#include <string>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::v1_0::CError;
using tavix_camera_base::v1_0::STavixUrl;
using tavix_http_utility::v1_0::CHandlerAuth;

class CTavixCgiLib {
public:
    // Appends one value per search key. While the settings offer any method, they learn the one
    // the device accepted.
    static CError tavixCgiGetQueryResult(const STavixUrl& request, const std::string& host, CHandlerAuth& settings,
                                         std::vector<std::string>& values, int timeout);
    // The whole body; the settings always learn the method the device accepted.
    static CError tavixCgiGetRawResponse(const STavixUrl& request, const std::string& host, CHandlerAuth& settings,
                                         std::string& response, int timeout);
    // The extraction alone; only the request's search keys are used.
    static CError tavixParseContent(const std::string& body, const STavixUrl& request, const std::string& contentType,
                                    const std::string& delimiters, std::vector<std::string>& values);
};

// One XML key ("R=root,T=tag,T=child,A=attribute"): 1 found (or the root check failed), 6 not
// parsable, 12 a step that cannot be followed.
int searchResultFromXmlContent(std::string key, std::string body, std::string& value);

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
