/*
 * Checks how codes from the curl, curl multi, HTTP, AsyncHttpClient, errno and foreign categories
 * turn into a CError, and which of them count as errors. Small helpers turn plain integers into
 * codes, so values without an enumerator can be fed in too. One table drives IsError and
 * TranslateError side by side, sweeps over whole ranges find which values have a known text, and
 * the last test checks that the throwing helpers carry the same code and message. The tests share
 * no state and can run in any order.
 */
#include "halden/hdnErrors.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <set>
#include <string>

using namespace orvane::handler_impl;
using namespace orvane::device_handler;
using boost::system::error_code;

namespace {

// Expected texts are taken from libcurl at run time, so the tests don't depend on how the
// installed library words its messages.
std::string CurlText(int v) { return curl_easy_strerror(static_cast<CURLcode>(v)); }
std::string CurlMText(int v) { return curl_multi_strerror(static_cast<CURLMcode>(v)); }

// The cast lets a test pass integers outside the known results, such as -1 or 82, to reach the
// fallback for unknown values.
error_code Curl(int v) { return Curl_MakeErrorCode(static_cast<CURLcode>(v)); }
error_code CurlM(int v) { return CurlMulti_MakeErrorCode(static_cast<CURLMcode>(v)); }
error_code Ahc(int v) { return error_code(v, CAsyncHttpCategory::instance); }

// isError and rtn are separate expectations because the two functions can disagree: HTTP 306 is no
// error for IsError, yet TranslateError gives RTN_FAILURE for it.
struct TranslateRow {
    const char* what;
    error_code code;
    bool isError;
    RtnCode rtn;
    Origin origin;
    std::string text;
};

TEST(ErrorsTest, TranslateAndIsErrorTable) {
    // The curl rows sit on both sides of the table's edges. Values 81, 82, 4 and -1 all translate
    // to RTN_FAILURE with an unspecified origin, so only the text shows whether a row was found or
    // the fallback answered. The errno rows compare with CError::Errno, which ties both routes to
    // one result on whatever platform runs them.
    const TranslateRow rows[] = {
        {"curl 0 is success with its own origin", Curl(0), false, RTN_SUCCESS, ORIGIN_UNSPECIFIED, "CURL OK"},
        {"curl 28 times out", Curl(28), true, RTN_TIMEOUT, ORIGIN_UNSPECIFIED, "CURL error 28: " + CurlText(28)},
        {"curl 7 refused", Curl(7), true, RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "CURL error 7: " + CurlText(7)},
        {"curl 3 malformed", Curl(3), true, RTN_BAD_PARAMETER, ORIGIN_NETWORK, "CURL error 3: " + CurlText(3)},
        {"curl 81 last of the table", Curl(81), true, RTN_FAILURE, ORIGIN_UNSPECIFIED, "CURL error 81: " + CurlText(81)},
        {"curl 4 is a hole", Curl(4), true, RTN_FAILURE, ORIGIN_UNSPECIFIED, "An unknown CURLcode 4 was encountered"},
        {"curl 82 above the table", Curl(82), true, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown CURLcode 82 was encountered"},
        {"curl negative", Curl(-1), true, RTN_FAILURE, ORIGIN_UNSPECIFIED, "An unknown CURLcode -1 was encountered"},
        {"curlm 0", CurlM(0), false, RTN_SUCCESS, ORIGIN_UNSPECIFIED, "CURLM OK"},
        {"curlm -1 call-multi-perform is an unknown error", CurlM(-1), true, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown CURLMcode -1 was encountered"},
        {"curlm 6 unknown option", CurlM(6), true, RTN_OUT_OF_RANGE, ORIGIN_UNSPECIFIED,
         "CURLM error 6: " + CurlMText(6)},
        {"curlm 1 bad handle", CurlM(1), true, RTN_INTERNAL_ERROR, ORIGIN_UNSPECIFIED,
         "CURLM error 1: " + CurlMText(1)},
        {"curlm 7 above the table", CurlM(7), true, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown CURLMcode 7 was encountered"},
        {"http 401", Http_MakeErrorCode(401), true, RTN_NOT_AUTHORIZED, ORIGIN_NETWORK, "HTTP status 401: Unauthorized"},
        {"http 404", Http_MakeErrorCode(404), true, RTN_NOT_ACCESSIBLE, ORIGIN_UNSPECIFIED, "HTTP status 404: Not Found"},
        {"http 200 uses the word error", Http_MakeErrorCode(200), false, RTN_SUCCESS, ORIGIN_NETWORK, "HTTP error 200: OK"},
        {"http 302", Http_MakeErrorCode(302), false, RTN_SUCCESS, ORIGIN_NETWORK, "HTTP error 302: Found"},
        {"http 503", Http_MakeErrorCode(503), true, RTN_UNAVAILABLE, ORIGIN_DEVICE,
         "HTTP status 503: Service Unavailable"},
        {"http 306 not in the table", Http_MakeErrorCode(306), false, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown HTTP status code 306 was encountered"},
        {"http 418 outside the error range", Http_MakeErrorCode(418), false, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown HTTP status code 418 was encountered"},
        {"ahc 0", Ahc(0), false, RTN_SUCCESS, ORIGIN_UNSPECIFIED, ""},
        {"ahc 1 cancelled", Ahc(1), true, RTN_CANCELED, ORIGIN_HANDLER, "Canceled by caller"},
        {"ahc 2 busy", Ahc(2), true, RTN_BAD_STATE, ORIGIN_HANDLER,
         "Attempted to queue xfer while one still in progress"},
        {"ahc 3 shutdown", Ahc(3), true, RTN_BAD_STATE, ORIGIN_HANDLER,
         "Attempted operation is not allowed at shutdown"},
        {"ahc 7 unknown", Ahc(7), true, RTN_FAILURE, ORIGIN_UNSPECIFIED, "Unrecognized error value 7"},
        {"ahc -2 unknown", Ahc(-2), true, RTN_FAILURE, ORIGIN_UNSPECIFIED, "Unrecognized error value -2"},
        {"default code is errno 0", error_code(), false, CError::Errno(0).getCode(), CError::Errno(0).getOrigin(),
         CError::Errno(0).getDetails()},
        {"generic errno", error_code(ECONNREFUSED, boost::system::generic_category()), true,
         CError::Errno(ECONNREFUSED).getCode(), CError::Errno(ECONNREFUSED).getOrigin(),
         CError::Errno(ECONNREFUSED).getDetails()},
        {"foreign category 0 is no error yet translates to a failure",
         error_code(0, boost::asio::error::get_misc_category()), false, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown error code 0 was detected in category asio.misc: " +
             boost::asio::error::get_misc_category().message(0)},
        {"foreign category eof", error_code(boost::asio::error::eof), true, RTN_FAILURE, ORIGIN_UNSPECIFIED,
         "An unknown error code 2 was detected in category asio.misc: End of file"},
    };
    for (const TranslateRow& r : rows) {
        // Names the failing row in the output; the EXPECT checks below don't stop the loop, so one
        // run reports every bad row.
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.isError, IsError(r.code));
        CError e = TranslateError(r.code);
        EXPECT_EQ(r.rtn, e.getCode());
        EXPECT_EQ(r.origin, e.getOrigin());
        EXPECT_EQ(r.text, e.getDetails());
    }
}

TEST(ErrorsTest, MessagesAndNames) {
    EXPECT_STREQ("curl_handle", Curl_GetCategory().name());
    EXPECT_STREQ("curl_multi", CurlMulti_GetCategory().name());
    EXPECT_STREQ("HTTP", Http_GetCategory().name());
    EXPECT_STREQ("AsyncHttpClient", CAsyncHttpCategory::instance.name());
    EXPECT_EQ(CurlText(7), Curl(7).message());
    EXPECT_EQ(CurlMText(3), CurlM(3).message());
    EXPECT_EQ("Invalid HTTP Status code", Http_MakeErrorCode(306).message());
    EXPECT_EQ("Request-URI Too Long", Http_MakeErrorCode(414).message());
    EXPECT_EQ("OK", Ahc(0).message());
    EXPECT_EQ("Unrecognized AHC error value 7", Ahc(7).message());
    EXPECT_EQ("Unrecognized AHC error value -1", Ahc(-1).message());
}

// Which values sit in the tables: a missing or extra row shows here, not in the field.
TEST(ErrorsTest, TableMembership) {
    // The 13 values between 1 and 81 that have no row: 81 - 13 gives the 68 rows counted at the
    // end.
    const std::set<int> curlHoles = {4, 10, 12, 16, 20, 24, 29, 32, 40, 44, 46, 50, 57};
    int curlRows = 0;
    for (int v = -3; v <= 120; ++v) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The fallback text begins with "An unknown" and value 0 gives "CURL OK", so neither
        // counts as a row.
        bool inTable = TranslateError(Curl(v)).getDetails().rfind("CURL error ", 0) == 0;
        bool expected = v >= 1 && v <= 81 && !curlHoles.count(v);
        EXPECT_EQ(expected, inTable) << "curl " << v;
        curlRows += inTable;
    }
    EXPECT_EQ(68, curlRows); // 69 rows, the one for 0 never reached

    const std::set<int> http = {100, 101, 200, 201, 202, 203, 204, 205, 206, 300, 301, 302, 303, 304,
                                305, 307, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411,
                                412, 413, 414, 415, 416, 417, 500, 501, 502, 503, 504, 505};
    // A set drops duplicates silently, so the size check catches a status typed twice in the list
    // above.
    ASSERT_EQ(40u, http.size());
    for (int s = 0; s <= 700; ++s) {
        // Membership is read from the category's message, since statuses without a row all share
        // this one text. IsError would not do, as it is false for 200 and for 306 alike.
        bool inTable = Http_MakeErrorCode(s).message() != "Invalid HTTP Status code";
        EXPECT_EQ(http.count(s) == 1, inTable) << "status " << s;
    }
}

TEST(ErrorsTest, ThrowHelpers) {
    // Http_ThrowOnError throws for exactly the statuses IsError calls errors.
    for (int s = -1; s <= 700; ++s) {
        // Only system_error is caught below; an exception of another type would leave the loop and
        // fail the whole test.
        bool threw = false;
        try {
            Http_ThrowOnError(s);
        } catch (const boost::system::system_error& e) {
            threw = true;
            EXPECT_EQ(Http_MakeErrorCode(s), e.code());
        }
        // By the first table, 404 must throw while 200, 306 and 418 must not, although the last
        // two have no row.
        EXPECT_EQ(IsError(Http_MakeErrorCode(s)), threw) << "status " << s;
    }
    EXPECT_NO_THROW(Curl_ThrowOnError(CURLE_OK));
    EXPECT_NO_THROW(CurlMulti_ThrowOnError(CURLM_OK));

    // what() is the category's message, with no text of the thrower's own in front.
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing and convert
        // to it.
        void (*thrower)();
        error_code code;
    };
    // The rows for 0 and 200 show that the plain Throw helpers throw even for a success, unlike
    // the ThrowOnError ones, which let CURLE_OK pass.
    const Row rows[] = {
        {"curl throw", [] { Curl_Throw(CURLE_COULDNT_CONNECT); }, Curl(7)},
        {"curl throw on error", [] { Curl_ThrowOnError(CURLE_OPERATION_TIMEDOUT); }, Curl(28)},
        {"curl throw of 0", [] { Curl_Throw(CURLE_OK); }, Curl(0)},
        {"curlm throw on error", [] { CurlMulti_ThrowOnError(CURLM_BAD_EASY_HANDLE); }, CurlM(2)},
        {"curlm throw", [] { CurlMulti_Throw(CURLM_CALL_MULTI_PERFORM); }, CurlM(-1)},
        {"http throw of a success", [] { Http_Throw(200); }, Http_MakeErrorCode(200)},
        {"errno", [] { Errno_Throw(EBADF); }, error_code(EBADF, boost::system::generic_category())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        try {
            r.thrower();
            // ADD_FAILURE records the failure without throwing, so the loop goes on to the next
            // row.
            ADD_FAILURE() << "did not throw";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(r.code, e.code());
            // Comparing a std::string with what() compares characters, not pointers, so a prefix
            // added by a helper would show here.
            EXPECT_EQ(r.code.message(), e.what());
        }
    }
    EXPECT_EQ(CError::Errno(EBADF), TranslateError(error_code(EBADF, boost::system::generic_category())));
}

} // namespace
