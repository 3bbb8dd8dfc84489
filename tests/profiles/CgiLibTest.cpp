/*
 * Checks how values are picked out of camera answers by search keys, first on strings and then
 * over HTTP. The string tests cover the key grammar for XML, the treatment of entities, and the
 * choice between XML and plain text by content type. The device tests start a simulated camera
 * from a scenario text, send queries with a settings object and compare values, errors and
 * captured log lines. That settings object is input and output at once: a query can store the
 * authentication method it learned there, which the next query then uses.
 */
#include <profiles/cgiLib.h>

#include <support/DevSim.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>
#include <vector>

using namespace orvane::device_handler;
using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using orvane::tavix_utility::v1_0::CTavixCgiLib;
using orvane::tavix_utility::v1_0::searchResultFromXmlContent;

namespace {

// The shape matters to the grammar rows: a comment is the first child node, the text of model is
// spread over two nodes, serial has a prefix and an attribute, empty has no children, and ip sits
// one level below Net.
const char kDeviceInfo[] = "<?xml version=\"1.0\"?>\n"
                           "<DeviceInfo xmlns=\"urn:x\" xmlns:p=\"urn:p\"><!-- c --><model>X<b>1</b></model>"
                           "<p:serial id=\"7\">S-1</p:serial><empty/><Net><ip>10.0.0.2</ip></Net></DeviceInfo>";

// Fills in nothing but the search keys, since the parsing tests work on a given body and send no
// request.
STavixUrl keys(std::vector<std::string> k) {
    STavixUrl url;
    url.searchKeys = std::move(k);
    return url;
}

} // namespace

TEST(CgiLib, XmlKeyGrammar) {
    struct Row {
        const char* key;
        // Code 1 does not prove that a value was found: a failed root check or a missing attribute
        // also gives 1 and leaves the output alone. Code 12 reports a step that could not be
        // carried out.
        int code;
        const char* value;
    } rows[] = {
        {"R=DeviceInfo,T=model", 1, "X1"},        // text content of every descendant
        {"T=DeviceInfo,T=model", 1, "X1"},
        {"R=Other,T=model", 1, "unchanged"},                // root check failed: success, no value
        {"R=DeviceInfo,T=serial", 1, "S-1"},       // local name; prefixes play no part
        {"R=DeviceInfo,T=serial,A=id", 1, "7"},
        {"R=DeviceInfo,T=serial,A=none", 1, "unchanged"},
        {"R=DeviceInfo,T=serial,A", 1, "unchanged"},
        {"R=DeviceInfo,T=serial,A=", 1, "unchanged"},
        {"R=DeviceInfo,T=serial,A=id,X=whatever", 1, "7"},
        {"R=DeviceInfo,T=absent", 12, "unchanged"},
        {"R=DeviceInfo,T=ip", 12, "unchanged"},             // only the cursor's sibling line is searched
        {"R=DeviceInfo,T=Net,T=ip", 1, "10.0.0.2"},
        {"R=DeviceInfo,T=empty,T=x", 12, "unchanged"},      // no child to move to
        {"R=DeviceInfo", 1, "unchanged"},
        {"R=DeviceInfo,", 12, "unchanged"},
        {"T=DeviceInfo,A=id", 1, "unchanged"},
        {"A=id", 12, "unchanged"},
        {"X=a", 12, "unchanged"},
        {"R=", 12, "unchanged"},
        {"", 12, "unchanged"},
        {"R=DeviceInfo,R=x", 1, "unchanged"},               // the cursor is the first child node (a comment)
    };
    for (const Row& row : rows) {
        // The starting text tells an output that was not touched apart from one that was set to an
        // empty string.
        std::string value = "unchanged";
        const int code = searchResultFromXmlContent(row.key, kDeviceInfo, value);
        EXPECT_EQ(code, row.code) << row.key;
        EXPECT_EQ(value, row.value) << row.key;
    }

    std::string value;
    EXPECT_EQ(searchResultFromXmlContent("R=Root", "<Root/>", value), 1);
    // The same document succeeds with R alone, because that step needs just the root; a following
    // T has no children to search.
    EXPECT_EQ(searchResultFromXmlContent("R=Root,T=x", "<Root/>", value), 12) << "no cursor below a leaf";
    // An empty body is an error of its own, 6, and differs from text that is not XML, which the
    // parser accepts in recovery mode.
    EXPECT_EQ(searchResultFromXmlContent("T=a", "", value), 6);
    EXPECT_EQ(searchResultFromXmlContent("T=a", "not xml at all", value), 1) << "recovered, without a root";
}

// Answers come from the device, so entities declared inside them must not pull in local files or
// blow up in memory. The declared a and ext vanish from the value and the predefined amp stays,
// which turns x&a;&ext;y&amp; into "xy&".
TEST(CgiLib, XmlAnswersNeverExpandEntities) {
    std::string value;
    EXPECT_EQ(searchResultFromXmlContent("R=r,T=v",
                                         "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                                         "<r><v>x&a;&ext;y&amp;</v></r>",
                                         value),
              1);
    EXPECT_EQ(value, "xy&") << "character and predefined references only";

    // Each level repeats the one below ten times: ten letters in a, 100 in b, 1000 in c. More
    // levels would multiply the size again, so it is the expansion itself that has to be ruled
    // out.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                               "]><r><v>x&c;y</v></r>";
    value.clear();
    searchResultFromXmlContent("R=r,T=v", laughs, value);
    // The return code is left open on purpose here; what counts is that no expanded text reaches
    // the value.
    EXPECT_EQ(value.find("aaaa"), std::string::npos);
}

TEST(CgiLib, ExtractionFromXmlAndPlainText) {
    struct Row {
        const char* what;
        const char* body;
        const char* contentType;
        // Keys are answered in the order given, not in the order of the body: serial= before
        // model= yields Y, X. A plain-text key is the literal text before the value, including its
        // equals sign.
        std::vector<std::string> keys;
        // The XML codes are translated: a failed step, 12, becomes RTN_BAD_PARAMETER and an
        // unparsable body, 6, becomes RTN_INTERNAL_ERROR. A key missing from plain text gives
        // RTN_NOT_ACCESSIBLE instead.
        RtnCode code;
        // Values found before the failing key remain in the output, so after an error the vector
        // may be shorter than the list of keys.
        std::vector<std::string> values;
        // Compared in failing rows alone; rows that succeed leave it empty.
        const char* details;
    } rows[] = {
        {"plain text", "model=X&serial=Y", "text/plain", {"serial=", "model="}, RTN_SUCCESS, {"Y", "X"}, ""},
        {"empty content type is plain", "a=1\r\nb=2'c", "", {"b="}, RTN_SUCCESS, {"2"}, ""},
        {"key ends the body", "model=X&serial=", "text/plain", {"serial=", "model="}, RTN_SUCCESS, {"", "X"}, ""},
        {"missing key", "model=X", "text/plain", {"model=", "serial="}, RTN_NOT_ACCESSIBLE, {"X"},
         "Unable to get serial=; Invalid response from the camera."},
        {"xml with parameters", kDeviceInfo, "application/xml; charset=UTF-8", {"R=DeviceInfo,T=model"},
         RTN_SUCCESS, {"X1"}, ""},
        {"text/xml anywhere", kDeviceInfo, "foo text/xml", {"T=DeviceInfo,T=serial,A=id"}, RTN_SUCCESS, {"7"}, ""},
        {"xml step fails second", kDeviceInfo, "text/xml", {"R=DeviceInfo,T=model", "R=DeviceInfo,T=nope"},
         RTN_BAD_PARAMETER, {"X1"}, "Unable to get R=DeviceInfo,T=nope; Invalid response from the camera."},
        {"unparsable xml", "", "text/xml", {"R=a"}, RTN_INTERNAL_ERROR, {},
         "Unable to get R=a; Invalid response from the camera."},
        {"upper-case type is not xml", "m=1&x", "Application/XML", {"m="}, RTN_SUCCESS, {"1"}, ""},
        {"no keys", "anything", "text/plain", {}, RTN_SUCCESS, {}, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> values;
        // The string before the output holds the characters that end a plain-text value. With
        // "a=1\r\nb=2'c" the key b= gives 2, because the quote stops it.
        const v1_0::CError result =
            CTavixCgiLib::tavixParseContent(row.body, keys(row.keys), row.contentType, "&\r\n'", values);
        EXPECT_EQ(result.getCode(), row.code) << row.what;
        if (row.code != RTN_SUCCESS) {
            EXPECT_EQ(result.getOrigin(), ORIGIN_DEVICE) << row.what;
            EXPECT_EQ(result.getDetails(), row.details) << row.what;
        }
        EXPECT_EQ(values, row.values) << row.what;
    }
}

namespace {

// Digest is the default for the routes, and the last two override it with basic and none so that
// the method a query learns depends on the route. The serial starts with zeros, which would be
// lost if a value passed through a number.
const char kCgiScenario[] = R"(
user admin secret
auth digest
model VX-100
serial 00042
route /cgi-bin/info.xml
  type application/xml; charset=UTF-8
  body <DeviceInfo><model>${model}</model><serial>${serial}</serial></DeviceInfo>
end
route /cgi-bin/param.cgi?action=list
  body root.Brand.ProdNbr=${model}&root.Serial=${serial}\r\n
end
route /cgi-bin/basic.cgi
  auth basic
  body model=B1
end
route /cgi-bin/open.cgi
  auth none
  body model=O1
end
)";

// The default method, -17, is the setting that the rows of LearnedMethodKeptOrReplaced call "any":
// the query may pick a method from the device's challenge. Passing another value fixes the method
// from the start.
CHandlerAuth settingsFor(const orvane::fakehost::DevSim& dev, long method = -17) {
    CHandlerAuth settings;
    settings.setUserName("admin");
    settings.setPassword("secret");
    // The port is asked from the running simulator, so a settings object belongs to the DevSim it
    // was made for.
    settings.setPort(dev.port("http"));
    settings.setAuthType(method);
    return settings;
}

STavixUrl request(const char* base, std::vector<std::pair<std::string, std::string>> params,
                  std::vector<std::string> searchKeys) {
    STavixUrl url;
    url.base = base;
    url.params = std::move(params);
    url.searchKeys = std::move(searchKeys);
    return url;
}

} // namespace

TEST(CgiLibOnDevice, QueriesXmlAndPlainTextAnswers) {
    orvane::fakehost::DevSim dev(kCgiScenario);
    // Declared before the first query so that the log lines of the queries fall within the
    // capture.
    orvane::fakehost::SyslogCapture syslogLines;

    CHandlerAuth settings = settingsFor(dev);
    // The entry present beforehand shows that a query appends to the vector. That is why the test
    // clears it before the later queries.
    std::vector<std::string> values{"kept"};
    v1_0::CError result = CTavixCgiLib::tavixCgiGetQueryResult(
        request("cgi-bin/info.xml", {}, {"R=DeviceInfo,T=model", "T=DeviceInfo,T=serial"}), dev.host(), settings,
        values, 4);
    // A CError is true when it holds a failure, so EXPECT_FALSE means success here.
    EXPECT_FALSE(result) << result.getDetails();
    EXPECT_EQ(values, (std::vector<std::string>{"kept", "VX-100", "00042"}));
    // The setting went from -17 to digest during the query. The following queries pass the same
    // object and so start with the learned method.
    EXPECT_EQ(settings.getAuthType(), static_cast<long>(CURLAUTH_DIGEST)) << "learned from the challenge";

    values.clear();
    result = CTavixCgiLib::tavixCgiGetQueryResult(
        request("/cgi-bin/param.cgi", {{"action", "list"}}, {"root.Serial=", "ProdNbr="}), dev.host(), settings,
        values, 4);
    EXPECT_FALSE(result) << result.getDetails();
    // ProdNbr= is found in the middle of root.Brand.ProdNbr=, so a key does not have to begin at
    // the start of a name.
    EXPECT_EQ(values, (std::vector<std::string>{"00042", "VX-100"}));

    values.clear();
    result = CTavixCgiLib::tavixCgiGetQueryResult(request("/cgi-bin/param.cgi", {{"action", "list"}}, {"nothere="}),
                                                  dev.host(), settings, values, 4);
    EXPECT_EQ(result, v1_0::CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE,
                                   "Unable to get nothere=; Invalid response from the camera."));

    auto& lines = syslogLines.lines();
    // The logged URL carries no port, although the request went to the simulator's own port: the
    // port travels in the settings and not in the URL.
    const std::string url = "http://127.0.0.1/cgi-bin/info.xml";
    EXPECT_TRUE(lines.contains("TAVIX::\"[tavixCgiGetQueryResult]<URL>" + url +
                               "<RES,CODE=200><DeviceInfo><model>VX-100</model>"))
        << lines.str();
    // The line above does quote URL and answer, so this makes sure that the password from the
    // settings is not logged along with them.
    EXPECT_TRUE(lines.lacks("secret"));
}

TEST(CgiLibOnDevice, FailuresAndTheirLogLines) {
    orvane::fakehost::DevSim dev(kCgiScenario);
    orvane::fakehost::SyslogCapture syslogLines;
    std::vector<std::string> values{"kept"};

    CHandlerAuth settings = settingsFor(dev);
    v1_0::CError result =
        CTavixCgiLib::tavixCgiGetQueryResult(request("", {}, {"k"}), dev.host(), settings, values, 4);
    // An empty base is refused by the handler itself, hence ORIGIN_HANDLER, and the raw call below
    // gives the same error.
    EXPECT_EQ(result, v1_0::CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !"));
    std::string raw = "kept";
    EXPECT_EQ(CTavixCgiLib::tavixCgiGetRawResponse(STavixUrl(), dev.host(), settings, raw, 4),
              v1_0::CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !"));
    // Has to stand before the next query, which does reach the device and would add a request.
    EXPECT_TRUE(dev.requests().empty()) << "no connection for an empty request";

    result = CTavixCgiLib::tavixCgiGetQueryResult(request("missing.cgi", {}, {"k"}), dev.host(), settings, values, 4);
    // The same code is used for a key missing from a good answer, so the details are what tells an
    // HTTP error from a parsing error.
    EXPECT_EQ(result.getCode(), RTN_NOT_ACCESSIBLE);
    EXPECT_EQ(result.getDetails(), "HTTP status 404: Not Found");

    CHandlerAuth wrong = settingsFor(dev);
    wrong.setPassword("wrong-pw");
    result = CTavixCgiLib::tavixCgiGetQueryResult(request("cgi-bin/info.xml", {}, {"k"}), dev.host(), wrong, values, 4);
    EXPECT_EQ(result.getCode(), RTN_NOT_AUTHORIZED);
    // The device did send a digest challenge, but the method is stored on success alone. Otherwise
    // a failed login would change the settings for later attempts.
    EXPECT_EQ(wrong.getAuthType(), -17) << "nothing learned from a failed query";
    // After three failed queries the vector still holds its original entry, so a failure before
    // parsing leaves the output alone.
    EXPECT_EQ(values, std::vector<std::string>{"kept"});

    auto& lines = syslogLines.lines();
    // On failure the log line has the error text where a successful query logs status and body.
    EXPECT_TRUE(lines.contains("TAVIX::\"[tavixCgiGetQueryResult]<URL>http://127.0.0.1/cgi-bin/info.xml "
                               "Error:HTTP status 401: Unauthorized\""))
        << lines.str();
    EXPECT_TRUE(lines.lacks("wrong-pw"));
    EXPECT_TRUE(lines.lacks("secret"));
}

TEST(CgiLibOnDevice, LearnedMethodKeptOrReplaced) {
    orvane::fakehost::DevSim dev(kCgiScenario);
    const STavixUrl basic = request("cgi-bin/basic.cgi", {}, {"model="});
    const STavixUrl open = request("cgi-bin/open.cgi", {}, {"model="});
    struct Row {
        const char* what;
        // A reference, so the two requests above have to stay alive as long as the table; copying
        // them into each row is avoided.
        const STavixUrl& url;
        bool raw;
        // The method stored in the settings before the call and the one expected there after it.
        long before, after;
    } rows[] = {
        {"any: learns basic", basic, false, -17, CURLAUTH_BASIC},
        {"fixed digest stays", basic, false, CURLAUTH_DIGEST, CURLAUTH_DIGEST},
        {"any: no challenge keeps any", open, false, -17, -17},
        {"raw: replaced even when fixed", open, true, CURLAUTH_BASIC, CURLAUTH_BASIC},
        {"raw: learns basic", basic, true, -17, CURLAUTH_BASIC},
    };
    for (const Row& row : rows) {
        // The call may overwrite the method, so each row gets new settings. With a shared object
        // the basic method learned in the first row would leak into the next.
        CHandlerAuth settings = settingsFor(dev, row.before);
        v1_0::CError result;
        std::vector<std::string> values;
        std::string body;
        if (row.raw)
            result = CTavixCgiLib::tavixCgiGetRawResponse(row.url, dev.host(), settings, body, 4);
        else
            result = CTavixCgiLib::tavixCgiGetQueryResult(row.url, dev.host(), settings, values, 4);
        // The outcome of the query is not asserted, as the rows are about the stored method; its
        // details are printed to help when a row fails.
        EXPECT_EQ(settings.getAuthType(), row.after) << row.what << ": " << result.getDetails();
    }
}
