/*
 * Turns numeric results from libcurl's easy and multi interfaces, HTTP statuses and the AHC values
 * into boost error codes, exceptions and CError values. A make function pairs the raw number with
 * one of the category singletons, and the throw helpers wrap that pair in a system_error. A
 * catcher then passes the code to IsError or TranslateError, which find the category behind it and
 * let it judge its own number. The curl and HTTP categories look the number up in constant tables
 * and fall back to RTN_FAILURE when it has no row. The shared state is read-only once built, so
 * lookups need no lock.
 */
#include "halden/hdnErrors.h"

#include <boost/format.hpp>

#include <map>
#include <typeinfo>

namespace orvane {
namespace handler_impl {

using namespace device_handler;

namespace {

// Built on first use, so a caller in another library's static initialisation finds them ready.
const std::map<int, SCurlEMapVal>& CurlTable() {
    // Keyed by the CURLcode number, so the row for 28 yields RTN_TIMEOUT. The numbering has gaps
    // (4, 10 and 12 have no row), and a lookup must allow for a miss. The map is filled once,
    // under the language's guard for local statics, and stays constant afterwards, so iterators
    // into it remain valid across calls and threads.
    static const std::map<int, SCurlEMapVal> table = {
        {0, {RTN_SUCCESS, ORIGIN_NETWORK}},
        {1, {RTN_NOT_SUPPORTED, ORIGIN_NETWORK}},
        {2, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {3, {RTN_BAD_PARAMETER, ORIGIN_NETWORK}},
        {5, {RTN_NOT_ACCESSIBLE, ORIGIN_NETWORK}},
        {6, {RTN_NOT_ACCESSIBLE, ORIGIN_NETWORK}},
        {7, {RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE}},
        {8, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {9, {RTN_INTERNAL_ERROR, ORIGIN_DEVICE}},
        {11, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {13, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {14, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {15, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {17, {RTN_FAILURE, ORIGIN_DEVICE}},
        {18, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {19, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED}},
        {21, {RTN_FAILURE, ORIGIN_DEVICE}},
        {22, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {23, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {25, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {26, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {27, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {28, {RTN_TIMEOUT, ORIGIN_UNSPECIFIED}},
        {30, {RTN_FAILURE, ORIGIN_DEVICE}},
        {31, {RTN_FAILURE, ORIGIN_DEVICE}},
        {33, {RTN_LIMIT_EXCEEDED, ORIGIN_DEVICE}},
        {34, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {35, {RTN_NOT_ACCESSIBLE, ORIGIN_NETWORK}},
        {36, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {37, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED}},
        {38, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {39, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {41, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {42, {RTN_CANCELED, ORIGIN_UNSPECIFIED}},
        {43, {RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED}},
        {45, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {47, {RTN_FAILURE, ORIGIN_DEVICE}},
        {48, {RTN_OUT_OF_RANGE, ORIGIN_UNSPECIFIED}},
        {49, {RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED}},
        {51, {RTN_AUTH_FAILED, ORIGIN_DEVICE}},
        {52, {RTN_BAD_PARAMETER, ORIGIN_DEVICE}},
        {53, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {54, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {55, {RTN_FAILURE, ORIGIN_NETWORK}},
        {56, {RTN_FAILURE, ORIGIN_NETWORK}},
        {58, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {59, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {60, {RTN_AUTH_FAILED, ORIGIN_DEVICE}},
        {61, {RTN_TYPE_ERROR, ORIGIN_DEVICE}},
        {62, {RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED}},
        {63, {RTN_LIMIT_EXCEEDED, ORIGIN_UNSPECIFIED}},
        {64, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {65, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {66, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {67, {RTN_AUTH_FAILED, ORIGIN_NETWORK}},
        {68, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED}},
        {69, {RTN_NOT_AUTHORIZED, ORIGIN_UNSPECIFIED}},
        {70, {RTN_NO_SPACE, ORIGIN_DEVICE}},
        {71, {RTN_ACCESS_DENIED, ORIGIN_UNSPECIFIED}},
        {72, {RTN_BAD_STATE, ORIGIN_NETWORK}},
        {73, {RTN_ACCESS_DENIED, ORIGIN_UNSPECIFIED}},
        {74, {RTN_AUTH_FAILED, ORIGIN_NETWORK}},
        {75, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {76, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {77, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {78, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED}},
        {79, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {80, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
        {81, {RTN_FAILURE, ORIGIN_UNSPECIFIED}},
    };
    return table;
}

// Rows 1 to 5 count as internal errors and 6 as out of range; a higher number has no row. Neither
// has CURLM_CALL_MULTI_PERFORM, which is -1: CCurlMulti::socketAction repeats its call on that
// value instead of reporting it.
const std::map<int, SCurlEMapVal>& CurlMTable() {
    static const std::map<int, SCurlEMapVal> table = {
        {0, {RTN_SUCCESS, ORIGIN_NETWORK}},
        {1, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {2, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {3, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {4, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {5, {RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED}},
        {6, {RTN_OUT_OF_RANGE, ORIGIN_UNSPECIFIED}},
    };
    return table;
}

// One row of the HTTP list. Pairing the status with its value lets the list be written as a plain
// array, from which HttpTable fills its map.
struct SStatusEntry {
    int status;
    SStatusMapVal value;
};

const std::map<int, SStatusMapVal>& HttpTable() {
    // The lambda runs only for the first caller; later calls just return the finished map.
    static const std::map<int, SStatusMapVal> table = [] {
        static const SStatusEntry entries[] = {
            {100, {RTN_SUCCESS, ORIGIN_NETWORK, "Continue"}},
            {101, {RTN_SUCCESS, ORIGIN_NETWORK, "Switching Protocols"}},
            {200, {RTN_SUCCESS, ORIGIN_NETWORK, "OK"}},
            {201, {RTN_SUCCESS, ORIGIN_NETWORK, "Created"}},
            {202, {RTN_SUCCESS, ORIGIN_NETWORK, "Accepted"}},
            {203, {RTN_SUCCESS, ORIGIN_NETWORK, "Non-Authoritative Information"}},
            {204, {RTN_SUCCESS, ORIGIN_NETWORK, "No Content"}},
            {205, {RTN_SUCCESS, ORIGIN_NETWORK, "Reset Content"}},
            {206, {RTN_SUCCESS, ORIGIN_NETWORK, "Partial Content"}},
            {300, {RTN_SUCCESS, ORIGIN_NETWORK, "Multiple Choices"}},
            {301, {RTN_SUCCESS, ORIGIN_NETWORK, "Moved Permanently"}},
            {302, {RTN_SUCCESS, ORIGIN_NETWORK, "Found"}},
            {303, {RTN_SUCCESS, ORIGIN_NETWORK, "See Other"}},
            {304, {RTN_SUCCESS, ORIGIN_NETWORK, "Not Modified"}},
            {305, {RTN_SUCCESS, ORIGIN_NETWORK, "Use Proxy"}},
            {307, {RTN_SUCCESS, ORIGIN_NETWORK, "Temporary Redirect"}},
            {400, {RTN_BAD_PARAMETER, ORIGIN_NETWORK, "Bad Request"}},
            {401, {RTN_NOT_AUTHORIZED, ORIGIN_NETWORK, "Unauthorized"}},
            {402, {RTN_FAILURE, ORIGIN_UNSPECIFIED, "Payment Required"}},
            {403, {RTN_ACCESS_DENIED, ORIGIN_UNSPECIFIED, "Forbidden"}},
            {404, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Not Found"}},
            {405, {RTN_ACCESS_DENIED, ORIGIN_NETWORK, "Method Not Allowed"}},
            {406, {RTN_TYPE_ERROR, ORIGIN_NETWORK, "Not Acceptable"}},
            {407, {RTN_NOT_AUTHORIZED, ORIGIN_NETWORK, "Proxy Authentication Required"}},
            {408, {RTN_TIMEOUT, ORIGIN_NETWORK, "Request Timeout"}},
            {409, {RTN_BAD_STATE, ORIGIN_NETWORK, "Conflict"}},
            {410, {RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "Gone"}},
            {411, {RTN_BAD_PARAMETER, ORIGIN_NETWORK, "Length Required"}},
            {412, {RTN_BAD_STATE, ORIGIN_NETWORK, "Precondition Failed"}},
            {413, {RTN_BAD_PARAMETER, ORIGIN_NETWORK, "Request Entity Too Large"}},
            {414, {RTN_BAD_PARAMETER, ORIGIN_NETWORK, "Request-URI Too Long"}},
            {415, {RTN_TYPE_ERROR, ORIGIN_NETWORK, "Unsupported Media Type"}},
            {416, {RTN_NOT_ACCESSIBLE, ORIGIN_NETWORK, "Requested Range Not Satisfiable"}},
            {417, {RTN_BAD_STATE, ORIGIN_NETWORK, "Expectation Failed"}},
            {500, {RTN_INTERNAL_ERROR, ORIGIN_DEVICE, "Internal Server Error"}},
            {501, {RTN_NOT_SUPPORTED, ORIGIN_UNSPECIFIED, "Not Implemented"}},
            {502, {RTN_FAILURE, ORIGIN_DEVICE, "Bad Gateway"}},
            {503, {RTN_UNAVAILABLE, ORIGIN_DEVICE, "Service Unavailable"}},
            {504, {RTN_TIMEOUT, ORIGIN_NETWORK, "Gateway Timeout"}},
            {505, {RTN_NOT_SUPPORTED, ORIGIN_NETWORK, "HTTP Version Not Supported"}},
        };
        std::map<int, SStatusMapVal> t;
        // The map sorts by status, so the order of the rows has no effect. emplace leaves an
        // existing key alone: if a status were listed twice, the first row would win without any
        // warning.
        for (const SStatusEntry& e : entries)
            t.emplace(e.status, e.value);
        return t;
    }();
    return table;
}

// The two ranges cover exactly the 4xx and 5xx rows of HttpTable, so a new error row outside them
// needs a change here as well. 404 and 503 are errors; 302 is not, nor is a status beyond the
// ranges such as 429.
bool HttpStatusIsError(int status) { return (status >= 400 && status <= 417) || (status >= 500 && status <= 505); }

} // namespace

// An error_code stores a pointer to its category and not a copy, so these objects have to outlive
// the codes made from them. Static storage gives them that lifetime.
const CCurlCategory CCurlCategory::instance;
const CCurlMCategory CCurlMCategory::instance;
const CHttpCategory CHttpCategory::instance;
const CAsyncHttpCategory CAsyncHttpCategory::instance;

// The name shows up when a code is streamed: value 28 of this category prints as curl_handle:28.
const char* CCurlCategory::name() const noexcept { return "curl_handle"; }
// libcurl answers numbers it doesn't know with a generic text and not with null, so building the
// string works for any value.
std::string CCurlCategory::message(int value) const { return curl_easy_strerror(static_cast<CURLcode>(value)); }
bool CCurlCategory::isError(int value) const { return value != 0; }
// Zero is answered ahead of the table, with a fixed text and an unspecified origin. Otherwise the
// row supplies code and origin: 7 becomes RTN_NOT_ACCESSIBLE at ORIGIN_DEVICE, with the text "CURL
// error 7: " followed by libcurl's own message.
CError CCurlCategory::translate(int value) const {
    if (value == 0)
        return CError(RTN_SUCCESS, ORIGIN_UNSPECIFIED, "CURL OK");
    auto it = CurlTable().find(value);
    // Reached for the gaps in the numbering and for codes above the last row, 81. The number goes
    // into the text because RTN_FAILURE alone would lose it.
    if (it == CurlTable().end())
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED,
                      (boost::format("An unknown CURLcode %d was encountered") % value).str());
    return CError(it->second.code, it->second.origin,
                  (boost::format("CURL error %d: %s") % value % message(value)).str());
}

const char* CCurlMCategory::name() const noexcept { return "curl_multi"; }
std::string CCurlMCategory::message(int value) const { return curl_multi_strerror(static_cast<CURLMcode>(value)); }
bool CCurlMCategory::isError(int value) const { return value != 0; }
// Same scheme as the easy-handle category, but over the multi table: 6 gives RTN_OUT_OF_RANGE,
// while 7 has no row and ends as RTN_FAILURE with the number in the text.
CError CCurlMCategory::translate(int value) const {
    if (value == 0)
        return CError(RTN_SUCCESS, ORIGIN_UNSPECIFIED, "CURLM OK");
    auto it = CurlMTable().find(value);
    if (it == CurlMTable().end())
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED,
                      (boost::format("An unknown CURLMcode %d was encountered") % value).str());
    return CError(it->second.code, it->second.origin,
                  (boost::format("CURLM error %d: %s") % value % message(value)).str());
}

const char* CHttpCategory::name() const noexcept { return "HTTP"; }
std::string CHttpCategory::message(int value) const {
    // Reason phrases come from the table and not from the server's status line, so a status
    // without a row gets the fixed text whatever the server sent.
    auto it = HttpTable().find(value);
    return it == HttpTable().end() ? std::string("Invalid HTTP Status code") : it->second.reason;
}
bool CHttpCategory::isError(int value) const { return HttpStatusIsError(value); }
// There is no shortcut for success here: 200 goes through the table and gives RTN_SUCCESS with
// "HTTP error 200: OK", while 404 gives RTN_NOT_ACCESSIBLE with "HTTP status 404: Not Found". A
// status of 0 has no row and so becomes RTN_FAILURE.
CError CHttpCategory::translate(int value) const {
    auto it = HttpTable().find(value);
    if (it == HttpTable().end())
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED,
                      (boost::format("An unknown HTTP status code %d was encountered") % value).str());
    // The word is "status" for the error statuses and "error" for the others, as it always was.
    const char* word = HttpStatusIsError(value) ? "status" : "error";
    return CError(it->second.code, it->second.origin,
                  (boost::format("HTTP %s %d: %s") % word % value % it->second.reason).str());
}

const char* CAsyncHttpCategory::name() const noexcept { return "AsyncHttpClient"; }
// These texts also end up in the CError that translate builds for the three named failures, so
// changing one changes both.
std::string CAsyncHttpCategory::message(int value) const {
    switch (value) {
    case AHC_OK: return "OK";
    case AHC_CANCELED: return "Canceled by caller";
    case AHC_BUSY: return "Attempted to queue xfer while one still in progress";
    case AHC_SHUTDOWN: return "Attempted operation is not allowed at shutdown";
    default: return (boost::format("Unrecognized AHC error value %d") % value).str();
    }
}
bool CAsyncHttpCategory::isError(int value) const { return value != 0; }
// The named failures carry ORIGIN_HANDLER, as they arise in this program and not on the network or
// the device. Busy and shutdown share RTN_BAD_STATE, which leaves only the text to tell them
// apart.
CError CAsyncHttpCategory::translate(int value) const {
    switch (value) {
    case AHC_OK: return CError::Success();
    case AHC_CANCELED: return CError(RTN_CANCELED, ORIGIN_HANDLER, message(value));
    case AHC_BUSY:
    case AHC_SHUTDOWN: return CError(RTN_BAD_STATE, ORIGIN_HANDLER, message(value));
    default:
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, (boost::format("Unrecognized error value %d") % value).str());
    }
}

// Returns the same object that the make functions use, so a caller can compare it with a code's
// category() to learn where the number came from.
const boost::system::error_category& Curl_GetCategory() { return CCurlCategory::instance; }
const boost::system::error_category& CurlMulti_GetCategory() { return CCurlMCategory::instance; }
const boost::system::error_category& Http_GetCategory() { return CHttpCategory::instance; }

boost::system::error_code Curl_MakeErrorCode(CURLcode value) {
    return boost::system::error_code(static_cast<int>(value), CCurlCategory::instance);
}
// CCurlMulti::socketFunction keeps either such a code or an errno in one member; the category is
// what lets TranslateError tell the two apart later.
boost::system::error_code CurlMulti_MakeErrorCode(CURLMcode value) {
    return boost::system::error_code(static_cast<int>(value), CCurlMCategory::instance);
}
// A successful status is kept as it is, so the code for 200 has a non-zero value. Ask IsError
// whether it is a failure; comparing the value with 0 gives the wrong answer for this category.
boost::system::error_code Http_MakeErrorCode(HttpStatus status) {
    return boost::system::error_code(status, CHttpCategory::instance);
}

// Built from the code alone, so what() is the category's message with nothing in front.
void Curl_Throw(CURLcode value) { throw boost::system::system_error(Curl_MakeErrorCode(value)); }
// The throw helpers don't look at the value: passing a success code throws too. The ThrowOnError
// forms add that check.
void CurlMulti_Throw(CURLMcode value) { throw boost::system::system_error(CurlMulti_MakeErrorCode(value)); }
void Http_Throw(HttpStatus status) { throw boost::system::system_error(Http_MakeErrorCode(status)); }
// Takes the number as an argument so that the caller can save errno before another call overwrites
// it, as CCurlMulti::waitReady does. The generic category later leads TranslateError to
// CError::Errno.
void Errno_Throw(int err) {
    throw boost::system::system_error(boost::system::error_code(err, boost::system::generic_category()));
}

void Curl_ThrowOnError(CURLcode value) {
    if (value != CURLE_OK)
        Curl_Throw(value);
}
// Anything but CURLM_OK throws, including the negative CURLM_CALL_MULTI_PERFORM, so a caller that
// may receive that value has to deal with it first.
void CurlMulti_ThrowOnError(CURLMcode value) {
    if (value != CURLM_OK)
        CurlMulti_Throw(value);
}
// Tests the status ranges and not for zero: 204 and 302 pass, 404 throws.
void Http_ThrowOnError(HttpStatus status) {
    if (HttpStatusIsError(status))
        Http_Throw(status);
}

bool IsError(const boost::system::error_code& code) {
    // The pointer form of dynamic_cast gives null for a foreign category instead of throwing.
    // Asking the own category matters for HTTP, where 200 is non-zero and still no error.
    if (auto own = dynamic_cast<const IHandlerErrorCategory*>(&code.category()))
        return own->isError(code.value());
    return code.value() != 0;
}

// Tries the most specific source first: an own category translates its number itself, errno values
// follow, and whatever remains gets a generic failure.
CError TranslateError(const boost::system::error_code& code) {
    const boost::system::error_category& cat = code.category();
    if (auto own = dynamic_cast<const IHandlerErrorCategory*>(&cat))
        return own->translate(code.value());
    // Both categories hold errno numbers on Linux, so they share one path. An asio operation that
    // was cancelled arrives here as ECANCELED in the system category.
    if (cat == boost::system::generic_category() || cat == boost::system::system_category())
        return CError::Errno(code.value());
    // Asio's end-of-file code, from the category asio.misc, is one that lands here. Its number
    // means nothing without its category, so the text carries the name and message along with it.
    return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED,
                  (boost::format("An unknown error code %d was detected in category %s: %s") % code.value() %
                   cat.name() % cat.message(code.value()))
                      .str());
}

} // namespace handler_impl
} // namespace orvane
