/*
 * Runs one HTTP GET against a device and picks values out of the answer by the request's search
 * keys. A query builds the URL, lets a CHttpExecutor fetch it, then looks up each key, either by
 * walking an XML tree or by searching plain text, depending on the content type. The raw variant
 * hands the body back unsearched, and tavixParseContent searches a body the caller already has.
 * The caller's CHandlerAuth is both input and output: it can receive the authentication type that
 * worked. Exceptions inside the three CTavixCgiLib calls' try blocks become an RTN_INTERNAL_ERROR
 * result.
 */
#include "profiles/cgiLib.h"

#include "httpLog.h"
#include "profiles/httpExecutor.h"
#include "xmlSafeRead.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::ORIGIN_DEVICE;
using device_handler::ORIGIN_HANDLER;
using device_handler::RtnCode;
using device_handler::RTN_ACCESS_DENIED;
using device_handler::RTN_BAD_PARAMETER;
using device_handler::RTN_INTERNAL_ERROR;
using device_handler::RTN_NOT_ACCESSIBLE;
using device_handler::RTN_SUCCESS;
using tavix_http_utility::v1_0::CHttpExecutor;
using tavix_http_utility::v1_0::kLoggedBodyLimit;
using tavix_http_utility::v1_0::LoggableUrl;

namespace {

// Marks stored settings with no settled authentication type; tavixCgiGetQueryResult replaces this
// value after a successful request and leaves others alone.
const long kAuthAny = -17;

// Lets a unique_ptr free the tree on each of the many early returns of the key walk.
struct SXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Every piece between commas, empty ones included; an empty key is one empty step.
std::vector<std::string> splitSteps(const std::string& key) {
    std::vector<std::string> steps;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = key.find(',', start);
        if (comma == std::string::npos) {
            steps.push_back(key.substr(start));
            return steps;
        }
        steps.push_back(key.substr(start, comma - start));
        start = comma + 1;
    }
}

// A node's name may be null, and comparing a std::string with a null pointer is undefined, hence
// the first test. libxml2 keeps a declared namespace prefix out of this name, so keys are written
// without it.
bool nameIs(const xmlNode* node, const std::string& name) {
    return node->name && name == reinterpret_cast<const char*>(node->name);
}

// A substring test, so "text/xml; charset=utf-8" counts as XML. It is case-sensitive, and a type
// such as "application/soap+xml" is searched as plain text.
bool isXmlContent(const std::string& contentType) {
    return contentType.find("text/xml") != std::string::npos ||
           contentType.find("application/xml") != std::string::npos;
}

// Appends one value per key, in key order, and stops at the first key that fails; values found
// before it stay in the output. The output is not cleared first, so a caller reusing a vector gets
// the new values after the old ones.
CError extractValues(const std::string& body, const std::vector<std::string>& keys, const std::string& contentType,
                     const std::string& delimiters, std::vector<std::string>& values) {
    const bool xml = isXmlContent(contentType);
    for (const std::string& key : keys) {
        std::string value;
        int code = RTN_SUCCESS;
        if (xml) {
            // The body is parsed afresh for every key.
            code = searchResultFromXmlContent(key, body, value);
        } else {
            const std::string::size_type found = body.find(key);
            if (found == std::string::npos) {
                code = RTN_NOT_ACCESSIBLE;
            } else {
                // The value starts right after the first occurrence of the key and runs to the
                // nearest delimiter character or the end of the body. With key "Level=",
                // delimiters "\r\n" and body "Level=50\r\nMode=1", it is "50". A key that ends the
                // body succeeds with an empty value.
                const std::string::size_type start = found + key.size();
                if (start < body.size()) {
                    const std::string::size_type end = body.find_first_of(delimiters, start);
                    value = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
                }
            }
        }
        if (code != RTN_SUCCESS)
            return CError(static_cast<RtnCode>(code), ORIGIN_DEVICE,
                          "Unable to get " + key + "; Invalid response from the camera.");
        values.push_back(value);
    }
    return CError::Success();
}

} // namespace

// Walks the tree by a key of comma-separated steps, each a letter, "=" and a name. For
// "R=a,T=b,A=c", R checks that the root is named a and moves to its first child, T finds b among
// the siblings there, and the A step is read ahead to take attribute c of b. Without the A step
// the result is b's text. The value is written only at the end of such a path, so callers should
// pass it in empty.
int searchResultFromXmlContent(std::string key, std::string body, std::string& value) {
    const std::vector<std::string> steps = splitSteps(key);
    // libxml2 takes the length as an int, so a longer body must be refused before the cast below.
    if (body.size() > static_cast<std::string::size_type>(INT_MAX))
        return RTN_INTERNAL_ERROR;
    // Recover mode as device answers are often sloppy; never the network, never entity
    // substitution or external DTDs.
    std::unique_ptr<xmlDoc, SXmlDocFree> doc(xml_parser::detail::ReadXmlMemory(
        body.data(), static_cast<int>(body.size()), nullptr, XML_PARSE_RECOVER | XML_PARSE_NONET));
    if (!doc)
        return RTN_INTERNAL_ERROR;
    xmlNode* cursor = xmlDocGetRootElement(doc.get());
    // A document without a root is a success with the value untouched, as is a root step naming
    // another element; extractValues then appends an empty text.
    if (!cursor)
        return RTN_SUCCESS;

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        const std::string::size_type eq = step.find('=');
        // A step needs "=" and a name after it. This also rejects the empty step, which makes
        // reading step[0] below valid.
        if (eq == std::string::npos || eq + 1 == step.size())
            return RTN_BAD_PARAMETER;
        const std::string name = step.substr(eq + 1);

        // R tests only the node at the cursor and never its siblings. The cursor may become null
        // here if that node has no children, which the next step has to handle.
        if (step[0] == 'R') {
            if (!cursor)
                return RTN_BAD_PARAMETER;
            if (!nameIs(cursor, name))
                return RTN_SUCCESS;
            cursor = cursor->children;
        } else if (step[0] == 'T') {
            // Scans from the cursor through its later siblings and takes the first match, so
            // repeated elements of one name cannot be told apart by a key. A null cursor simply
            // finds nothing.
            xmlNode* match = cursor;
            while (match && !nameIs(match, name))
                match = match->next;
            if (!match)
                return RTN_BAD_PARAMETER;
            if (i + 1 == steps.size()) {
                value = xml_parser::detail::TextContent(match);
                return RTN_SUCCESS;
            }
            const std::string& next = steps[i + 1];
            // An A step is consumed here together with its T step and ends the walk, so steps
            // after it are ignored. Reached on its own, it falls to the final branch and is a bad
            // parameter.
            if (!next.empty() && next[0] == 'A') {
                const std::string::size_type attrEq = next.find('=');
                if (attrEq == std::string::npos || attrEq + 1 == next.size())
                    return RTN_SUCCESS;
                xml_parser::detail::AttributeText(match, next.substr(attrEq + 1).c_str(), value);
                return RTN_SUCCESS;
            }
            cursor = match->children;
            if (!cursor)
                return RTN_BAD_PARAMETER;
        } else {
            return RTN_BAD_PARAMETER;
        }
    }
    return RTN_SUCCESS;
}

CError CTavixCgiLib::tavixParseContent(const std::string& body, const STavixUrl& request,
                                       const std::string& contentType, const std::string& delimiters,
                                       std::vector<std::string>& values) {
    try {
        return extractValues(body, request.searchKeys, contentType, delimiters, values);
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Uknown http interface error.");
    }
}

CError CTavixCgiLib::tavixCgiGetQueryResult(const STavixUrl& request, const std::string& host,
                                            CHandlerAuth& settings, std::vector<std::string>& values, int timeout) {
    // A request without a base path is refused before any executor is created, since its URL would
    // be empty text.
    if (request.base.empty())
        return CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !");
    try {
        const std::string url = request.ToString(host);
        boost::shared_ptr<CHttpExecutor> executor = CHttpExecutor::CreateHttpExecutor(settings, host, timeout);
        if (!executor)
            return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Can't allocate Http interface resource.");

        std::string body;
        std::string contentType;
        const CError result = executor->HttpGet(url, body, contentType);
        // A CError converts to true when it carries an error.
        if (result) {
            TAVIX_HTTP_LOG("[%s]<URL>%s Error:%s", "tavixCgiGetQueryResult", LoggableUrl(url).c_str(),
                           result.getDetails().c_str());
            return result;
        }
        TAVIX_HTTP_LOG("[%s]<URL>%s<RES,CODE=200>%.*s", "tavixCgiGetQueryResult", LoggableUrl(url).c_str(),
                       kLoggedBodyLimit, body.c_str());
        // Stored before the values are extracted, so the settled type is kept even if a key is
        // then missing from the answer.
        if (settings.getAuthType() == kAuthAny)
            settings.setAuthType(executor->getLastSecussedAuthType());
        return extractValues(body, request.searchKeys, contentType, settings.getDelimiters(), values);
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Uknown http interface error.");
    }
}

CError CTavixCgiLib::tavixCgiGetRawResponse(const STavixUrl& request, const std::string& host,
                                            CHandlerAuth& settings, std::string& response, int timeout) {
    if (request.base.empty())
        return CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !");
    try {
        const std::string url = request.ToString(host);
        boost::shared_ptr<CHttpExecutor> executor = CHttpExecutor::CreateHttpExecutor(settings, host, timeout);
        if (!executor)
            return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Can't allocate Http interface resource.");

        const CError result = executor->HttpGet(url, response);
        if (result) {
            TAVIX_HTTP_LOG("[%s]<URL>%s Error:%s", "tavixCgiGetRawResponse", LoggableUrl(url).c_str(),
                           result.getDetails().c_str());
        } else {
            TAVIX_HTTP_LOG("[%s]<URL>%s<RES,CODE=200>%.*s", "tavixCgiGetRawResponse", LoggableUrl(url).c_str(),
                           kLoggedBodyLimit, response.c_str());
            // Unlike the query above, any earlier authentication type is overwritten after each
            // success, and nothing is written after a failure.
            settings.setAuthType(executor->getLastSecussedAuthType());
        }
        return result;
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Uknown http interface error.");
    }
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
