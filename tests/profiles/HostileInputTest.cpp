// What a broken or hostile device answer, or a tampered file, must not be able to do: make us
// build text out of entity definitions, hold an endless answer, or print its text (a password
// with it) through libxml2's own diagnostics.
#include <profiles/cgiLib.h>
#include <profiles/eqModelMap.h>
#include <profiles/httpExecutor.h>
#include <profiles/legacyProfile.h>
#include <profiles/modelList.h>
#include <profiles/xmlParser.h>

#include <support/ConfigDir.h>
#include <support/DevSim.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace orvane::device_handler;
using orvane::fakehost::ConfigDir;
using orvane::fakehost::DevSim;
using orvane::tavix_camera_base::v1_0::STavixUrl;
using orvane::tavix_http_utility::v1_0::CHandlerAuth;
using orvane::tavix_http_utility::v1_0::CHttpExecutor;
using orvane::tavix_utility::v1_0::CTavixCgiLib;
using orvane::tavix_utility::v1_0::CTavixEqModelMap;
using orvane::tavix_utility::v1_0::CTavixModelList;
using orvane::tavix_utility::v1_0::CTavixXmlProfile;
using orvane::tavix_utility::v1_0::searchResultFromXmlContent;
using orvane::xml_parser::CXMLParser;

namespace {

// One entity of a thousand characters, referenced a thousand times: a megabyte once expanded.
std::string entityDoctype(const char* root) {
    return std::string("<?xml version=\"1.0\"?><!DOCTYPE ") + root + " [<!ENTITY e \"" + std::string(1000, 'E') +
           "\">]>";
}

std::string references() {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "&e;";
    return text;
}

const std::string kEntityAnswer =
    entityDoctype("r") + "<r><Item id=\"x" + references() + "y\">a" + references() + "b</Item></r>";

// Sets the process's answer limit for one test.
class AnswerLimit {
public:
    explicit AnswerLimit(std::size_t bytes) : m_saved(CHttpExecutor::GetAnswerLimit()) {
        CHttpExecutor::SetAnswerLimit(bytes);
    }
    ~AnswerLimit() { CHttpExecutor::SetAnswerLimit(m_saved); }

private:
    std::size_t m_saved;
};

CHandlerAuth deviceSettings(const DevSim& dev) {
    CHandlerAuth settings;
    settings.setUserName("admin");
    settings.setPassword("dev-pw");
    settings.setPort(dev.port("http"));
    return settings;
}

STavixUrl query(const char* base, const char* key) {
    STavixUrl url;
    url.base = base;
    url.searchKeys.push_back(key);
    return url;
}

} // namespace

TEST(HostileXml, EntityReferencesAddNothingToValues) {
    std::string value;
    EXPECT_EQ(searchResultFromXmlContent("T=r,T=Item,A=id", kEntityAnswer, value), RTN_SUCCESS);
    EXPECT_EQ(value, "xy") << value.size();
    EXPECT_EQ(searchResultFromXmlContent("T=r,T=Item", kEntityAnswer, value), RTN_SUCCESS);
    EXPECT_EQ(value, "ab") << value.size();

    CXMLParser parser(kEntityAnswer.data(), static_cast<int>(kEntityAnswer.size()));
    orvane::xml_parser::Node item = parser.GetRootNode().Find("Item").at(0);
    EXPECT_EQ(item.GetProp("id"), "xy");
    EXPECT_EQ(item.GetContent(), "ab");
    // XPath compares string values too; it must see the same short texts.
    EXPECT_EQ(parser.GetRootNode().Find("Item[@id='xy' and .='ab']").size(), 1u);
    EXPECT_LT(parser.DumpString().size(), kEntityAnswer.size());

    const std::string refs = references();
    ConfigDir dir({
        {"tavix_model_list.xml", entityDoctype("ModelList") + "<ModelList version=\"1.1.000\"><CommParam><UserName>u" +
                                     refs + "</UserName></CommParam><Family name=\"F" + refs +
                                     "\"><OEM short_name=\"O\" full_name=\"Oem\"><Model name=\"M1\" type=\"camera\" "
                                     "profile=\"m" + refs + "1.xml\"/></OEM></Family></ModelList>"},
        {"eq_model_map.xml", entityDoctype("EQModelMap") + "<EQModelMap><Model actual=\"X100\" eq=\"M" + refs +
                                 "1\"/></EQModelMap>"},
        {"legacy.xml", entityDoctype("Camera") + "<Camera><UnitProperties><UnitOemName><DefaultValue>v" + refs +
                           "w</DefaultValue></UnitOemName></UnitProperties></Camera>"},
    });
    CTavixModelList list(dir.path());
    ASSERT_TRUE(list.initialize());
    EXPECT_EQ(list.getModelProfileName("M1"), "m1.xml");
    EXPECT_EQ(list.getDefaultAuthentication().defaultProfile.userName, "u");
    ASSERT_EQ(list.getSupportedFamilies().size(), 1u);
    EXPECT_EQ(std::string(list.getSupportedFamilies()[0].data()), "F");

    CTavixEqModelMap map(dir.path());
    EXPECT_EQ(map.searchEqModelMap("X100"), "M1");

    CTavixXmlProfile legacy(dir.file("legacy.xml"));
    ASSERT_TRUE(legacy.initXmlProfile()) << legacy.getErrMsg();
    EXPECT_EQ(legacy.getCamCaps().unitOemName, "vw");
}

// libxml2 would print every fault with the text around it: device answers and files alike.
TEST(HostileXml, LibraryDiagnosticsNeverReachStandardError) {
    const std::string malformed = "<ModelList version=\"1.1.000\"><CommParam><UserName>admin</UserName>"
                                  "<Password>file-pw</Password <Secure>3</Secure></CommParam></ModelList>";
    ConfigDir dir({{"tavix_model_list.xml", malformed}, {"eq_model_map.xml", "<EQModelMap>file-pw<"},
                   {"legacy.xml", "<Camera>file-pw</Camera"}, {"profile.xml", malformed}});
    const std::string answer = "<r><Item id=\"a\">dev-pw<</Item><Item id=\"dev-pw\" id=\"x\"/><<&&</r>";

    orvane::fakehost::SyslogCapture syslogLines;
    const std::string err = orvane::fakehost::CaptureStderr([&] {
        CTavixModelList list(dir.path());
        EXPECT_FALSE(list.initialize());
        CTavixEqModelMap map(dir.path());
        EXPECT_EQ(map.searchEqModelMap("X"), "");
        CTavixXmlProfile legacy(dir.file("legacy.xml"));
        EXPECT_FALSE(legacy.initXmlProfile());
        CXMLParser fromFile(dir.file("profile.xml").c_str());
        CXMLParser fromAnswer(answer.data(), static_cast<int>(answer.size()));
        EXPECT_THROW(fromAnswer.GetRootNode().Find("Item[@id=="), orvane::xml_parser::application_error);
        std::string value;
        searchResultFromXmlContent("T=r,T=Item", answer, value);
    });
    // Our own lines stay, exactly as before.
    EXPECT_NE(err.find("Document not parsed successfully. \n"), std::string::npos) << err;
    EXPECT_EQ(err.find("file-pw"), std::string::npos) << err;
    EXPECT_EQ(err.find("dev-pw"), std::string::npos) << err;
    EXPECT_EQ(err.find("parser error"), std::string::npos) << err;
    EXPECT_TRUE(syslogLines.lines().lacks("file-pw"));
    EXPECT_TRUE(syslogLines.lines().lacks("dev-pw"));
}

namespace {

std::string hostileScenario() {
    return "user admin dev-pw\nauth basic\n"
           "route /entities.xml\n  type application/xml\n  body <<XML\n" +
           kEntityAnswer +
           "\nXML\nend\n"
           "route /big.cgi\n  body " +
           std::string(256 * 1024, 'B') +
           "\nend\n"
           "route /chatty.cgi\n  body answer=" +
           std::string(64 * 1024, 'C') +
           "\nend\n"
           "route /echo\n  body echoed\nend\n"
           "stream /endless.cgi\n  mode chunked\n  interval 1\n  part " +
           std::string(4096, 'D') + "\nend\n";
}

} // namespace

TEST(HostileDevice, AnswersAreBoundedInSizeAndNeverExpanded) {
    DevSim dev(hostileScenario());
    AnswerLimit limit(128 * 1024);
    orvane::fakehost::SyslogCapture syslogLines;
    CHandlerAuth settings = deviceSettings(dev);
    const std::string limitText = "The device's answer exceeds the limit of 131072 bytes.";

    std::vector<std::string> values;
    auto start = std::chrono::steady_clock::now();
    v1_0::CError result = CTavixCgiLib::tavixCgiGetQueryResult(query("/entities.xml", "T=r,T=Item,A=id"),
                                                                dev.host(), settings, values, 4);
    EXPECT_FALSE(result) << result.getDetails();
    EXPECT_EQ(values, std::vector<std::string>{"xy"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    struct Row {
        const char* what;
        const char* path;
    } rows[] = {
        {"announced length beyond the limit", "/big.cgi"},
        {"chunked answer that never ends", "/endless.cgi"},
    };
    for (const Row& row : rows) {
        auto executor = CHttpExecutor::CreateHttpExecutor(settings, dev.host(), 10);
        std::string body = "stale";
        start = std::chrono::steady_clock::now();
        result = executor->HttpGet(std::string("http://127.0.0.1") + row.path, body);
        EXPECT_EQ(result, v1_0::CError(RTN_LIMIT_EXCEEDED, ORIGIN_DEVICE, limitText)) << row.what;
        EXPECT_EQ(body, "") << row.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.what;
        result = executor->HttpPost(std::string("http://127.0.0.1") + row.path, "x", body);
        EXPECT_EQ(result, v1_0::CError(RTN_LIMIT_EXCEEDED, ORIGIN_DEVICE, limitText)) << row.what;

        result = CTavixCgiLib::tavixCgiGetQueryResult(query(row.path, "x="), dev.host(), settings, values, 10);
        EXPECT_EQ(result.getCode(), RTN_LIMIT_EXCEEDED) << row.what;
    }

    // An answer within the limit is whole, but only its start goes into the log line.
    values.clear();
    result = CTavixCgiLib::tavixCgiGetQueryResult(query("/chatty.cgi", "answer="), dev.host(), settings, values, 4);
    EXPECT_FALSE(result) << result.getDetails();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].size(), 64u * 1024);
    const auto line = syslogLines.lines().find("/chatty.cgi<RES,CODE=200>answer=CCC");
    ASSERT_TRUE(line);
    EXPECT_LT(line->text.size(), 8192u);
}

TEST(HostileDevice, UrlsAreLoggedWithoutTheirUserInformation) {
    DevSim dev(hostileScenario());
    orvane::fakehost::SyslogCapture syslogLines;
    auto executor = CHttpExecutor::CreateHttpExecutor(deviceSettings(dev), dev.host(), 4);
    struct Row {
        const char* url;
        const char* logged;
    } rows[] = {
        {"http://admin:url-pw@127.0.0.1/echo", "]http://127.0.0.1/echo, return:echoed\""},
        {"http://admin:url-pw@127.0.0.1/echo?at=a@b#c@d", "]http://127.0.0.1/echo?at=a@b#c@d, return:echoed\""},
        {"http://ad@min:url-pw@127.0.0.1/echo", "]http://127.0.0.1/echo, "},
        {"admin:url-pw@127.0.0.1/echo", "]127.0.0.1/echo, Error:"}, // no scheme: refused, still logged
    };
    for (const Row& row : rows) {
        std::string body;
        executor->HttpPost(row.url, "x", body);
        EXPECT_TRUE(syslogLines.lines().contains(row.logged)) << row.url << "\n" << syslogLines.lines().str();
    }
    EXPECT_TRUE(syslogLines.lines().lacks("url-pw"));
    EXPECT_TRUE(syslogLines.lines().lacks("dev-pw"));
}
