#include <profiles/cgiLib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::device_handler;
using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_utility::v1_0::CTavixCgiLib;
using orvane::tavix_utility::v1_0::searchResultFromXmlContent;

namespace {

const char kDeviceInfo[] = "<?xml version=\"1.0\"?>\n"
                           "<DeviceInfo xmlns=\"urn:x\" xmlns:p=\"urn:p\"><!-- c --><model>X<b>1</b></model>"
                           "<p:serial id=\"7\">S-1</p:serial><empty/><Net><ip>10.0.0.2</ip></Net></DeviceInfo>";

STavixUrl keys(std::vector<std::string> k) {
    STavixUrl url;
    url.searchKeys = std::move(k);
    return url;
}

} // namespace

TEST(CgiLib, XmlKeyGrammar) {
    struct Row {
        const char* key;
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
        std::string value = "unchanged";
        const int code = searchResultFromXmlContent(row.key, kDeviceInfo, value);
        EXPECT_EQ(code, row.code) << row.key;
        EXPECT_EQ(value, row.value) << row.key;
    }

    std::string value;
    EXPECT_EQ(searchResultFromXmlContent("R=Root", "<Root/>", value), 1);
    EXPECT_EQ(searchResultFromXmlContent("R=Root,T=x", "<Root/>", value), 12) << "no cursor below a leaf";
    EXPECT_EQ(searchResultFromXmlContent("T=a", "", value), 6);
    EXPECT_EQ(searchResultFromXmlContent("T=a", "not xml at all", value), 1) << "recovered, without a root";
}

TEST(CgiLib, XmlAnswersNeverExpandEntities) {
    std::string value;
    EXPECT_EQ(searchResultFromXmlContent("R=r,T=v",
                                         "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                                         "<r><v>x&a;&ext;y&amp;</v></r>",
                                         value),
              1);
    EXPECT_EQ(value, "xy&") << "character and predefined references only";

    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                               "]><r><v>x&c;y</v></r>";
    value.clear();
    searchResultFromXmlContent("R=r,T=v", laughs, value);
    EXPECT_EQ(value.find("aaaa"), std::string::npos);
}

TEST(CgiLib, ExtractionFromXmlAndPlainText) {
    struct Row {
        const char* what;
        const char* body;
        const char* contentType;
        std::vector<std::string> keys;
        RtnCode code;
        std::vector<std::string> values;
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
