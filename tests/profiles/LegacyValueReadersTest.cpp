/*
 * Feeds small XML fragments to the readers that turn a property's children into counts, strings,
 * enum pairs, axis lists and stream URLs. A reader gets the first child node, fills an output
 * owned by the caller and returns false on failure, mostly with a short reason in the error
 * string. CProperty owns the parsed document, so its nodes are usable only while that object
 * lives. Outputs are often preset to odd values, which shows what a reader wrote and what it left
 * alone. An element that is simply absent is generally no failure, while one that is present but
 * empty is.
 */
#include <profiles/legacyValueReaders.h>

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <memory>
#include <string>

using namespace orvane::tavix_utility::v1_0;
using orvane::tavix_camera_base::v1_0::TavixCamCapabilities;

namespace {

// A property element parsed from text; first() is its first child, as the readers take it.
class CProperty {
public:
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network. Text that cannot be
    // parsed gives a null document, which first() checks for.
    explicit CProperty(const std::string& xml)
        : m_doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET),
                &xmlFreeDoc) {}
    // The result is also null for an element without children such as <p/>, so the readers are
    // tested with a null node too.
    xmlNode* first() const { return m_doc ? xmlDocGetRootElement(m_doc.get())->children : nullptr; }

private:
    // The deleter type is a plain function pointer, so xmlFreeDoc has to be passed in the
    // constructor; the type alone would not name it.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> m_doc;
};

} // namespace

TEST(LegacyValueReaders, Count) {
    // The first DefaultValue ends the search: in the second row 7 without a base gives base 0 and
    // value 7, and the later 9 with base 1 is ignored.
    struct Row {
        const char* xml;
        bool ok;
        int base, value;
        const char* error;
    } rows[] = {
        {"<p><DefaultValue base=\"2\">7</DefaultValue></p>", true, 2, 7, ""},
        {"<p><DefaultValue>7</DefaultValue><DefaultValue base=\"1\">9</DefaultValue></p>", true, 0, 7, ""},
        {"<p><DefaultValue base=\"2\"></DefaultValue></p>", false, -1, -1, "DefaultValue is empty"},
        {"<p><Other>3</Other></p>", true, -1, -1, ""},
        {"<p/>", true, -1, -1, ""},
    };
    for (const auto& row : rows) {
        CProperty p(row.xml);
        // No row contains -1, so a field still at -1 was not written. An empty DefaultValue leaves
        // even its base="2" unstored.
        STavixCount count{-1, -1};
        std::string error;
        EXPECT_EQ(getXmlContentTavixCount(p.first(), count, error), row.ok) << row.xml;
        EXPECT_EQ(count.baseValue, row.base) << row.xml;
        EXPECT_EQ(count.defaultValue, row.value) << row.xml;
        EXPECT_EQ(error, row.error) << row.xml;
    }
}

TEST(LegacyValueReaders, IntegerAndString) {
    {
        CProperty p("<p><DefaultValue>5</DefaultValue><ValidValues>1,2</ValidValues><ValidValues>3,x</ValidValues></p>");
        STavixInteger v;
        std::string error;
        EXPECT_TRUE(getXmlContentTavixInteger(p.first(), v, error));
        EXPECT_EQ(v.defaultValue, 5);
        // Several ValidValues elements are joined into one list, and a piece that is no number
        // becomes 0, so "1,2" and "3,x" give 1, 2, 3, 0.
        EXPECT_EQ(v.validValues, (std::vector<int>{1, 2, 3, 0}));
    }
    struct Row {
        const char* xml;
        bool ok;
        int type;
        // Text is split at commas only: "a,,b" keeps its empty middle piece, and "a=1" stays whole
        // even for type "map".
        std::vector<std::string> values;
        const char* error;
    } rows[] = {
        {"<p><ValidValues type=\"list\">a,,b</ValidValues></p>", true, 1, {"a", "", "b"}, ""},
        {"<p><ValidValues type=\"map\">a=1</ValidValues></p>", true, 3, {"a=1"}, ""},
        {"<p><ValidValues type=\"bool\">on,off</ValidValues></p>", true, 2, {"on", "off"}, ""},
        {"<p><ValidValues type=\"range\">0,9</ValidValues></p>", true, 0, {"0", "9"}, ""},
        {"<p><ValidValues type=\"list\"></ValidValues></p>", false, 1, {}, "ValidValues is empty !!"},
        {"<p><ValidValues type=\"condition\"><Condition/></ValidValues></p>", false, 0, {}, "condition"},
        {"<p><DefaultValue></DefaultValue></p>", false, 0, {}, "DefaultValue is empty !!"},
    };
    for (const auto& row : rows) {
        CProperty p(row.xml);
        STavixString v;
        // A value no row expects, to show that the reader resets type itself. Even the row that
        // has only an empty DefaultValue ends with 0.
        v.type = 9;
        std::string error;
        EXPECT_EQ(getXmlContentTavixString(p.first(), v, error), row.ok) << row.xml;
        // The type is stored before the text is looked at, so the empty "list" row fails with type
        // already 1.
        EXPECT_EQ(v.type, row.type) << row.xml;
        EXPECT_EQ(v.validValues, row.values) << row.xml;
        // Compared exactly: the string reader's texts end in " !!", while the count reader's
        // "DefaultValue is empty" does not.
        EXPECT_EQ(error, row.error) << row.xml;
    }
}

TEST(LegacyValueReaders, EnumPairsAndMaps) {
    struct Row {
        const char* xml;
        bool ok;
        const char *key, *value;
        // The first pair of a key wins, so auto=9 after auto=1 changes nothing. Pairs read before
        // a bad piece remain in the output of a failed call.
        std::map<std::string, std::string> pairs;
        // The number after "@" counts pieces from 0: in "auto=1,manual" the piece without "=" is
        // at position 1.
        const char* error;
    } rows[] = {
        {"<p><DefaultValue>auto=1</DefaultValue><ValidValues type=\"list\">auto=1,manual=2,auto=9</ValidValues></p>",
         true, "auto", "1", {{"auto", "1"}, {"manual", "2"}}, ""},
        {"<p><ValidValues>auto=1,manual</ValidValues></p>", false, "", "", {{"auto", "1"}},
         "invalid ValidValues @1:( manual )"},
        {"<p><DefaultValue>auto</DefaultValue></p>", false, "", "", {}, "invalid DefaultValue( auto )"},
        {"<p><DefaultValue>a=b=c</DefaultValue></p>", true, "a", "b", {}, ""},
        {"<p><ValidValues></ValidValues></p>", false, "", "", {}, "invalid ValidValues(  )"},
        {"<p><ValidValues type=\"condition\"/></p>", false, "", "", {}, "condition"},
    };
    for (const auto& row : rows) {
        CProperty p(row.xml);
        STavixEnumPair v;
        std::string error;
        EXPECT_EQ(getXmlContentTavixEnumPair(p.first(), v, error), row.ok) << row.xml;
        EXPECT_EQ(v.defaultKey, row.key) << row.xml;
        // Only the first two parts around "=" are used, so "a=b=c" gives key a and value b. A
        // default without "=" leaves both fields empty.
        EXPECT_EQ(v.defaultValue, row.value) << row.xml;
        EXPECT_EQ(v.validPairs, row.pairs) << row.xml;
        EXPECT_EQ(error, row.error) << row.xml;
    }

    // The map reader passes over DefaultValue; "ignored" has no "=" and would make the enum pair
    // reader fail.
    CProperty map("<p><DefaultValue>ignored</DefaultValue><ValidValues>h264=1,mjpeg=2</ValidValues></p>");
    // The preset entry shows that reading adds missing keys and never replaces one already there:
    // h264=1 does not displace "kept".
    std::map<std::string, std::string> out{{"h264", "kept"}};
    std::string error;
    EXPECT_TRUE(getXmlContentMapString(map.first(), out, error));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"h264", "kept"}, {"mjpeg", "2"}}));
}

TEST(LegacyValueReaders, ConditionalLists) {
    std::string error;
    {
        CProperty p("<p><DefaultValue>d</DefaultValue><ValidValues type=\"list\">a,b</ValidValues></p>");
        std::map<std::string, STavixString> out;
        EXPECT_TRUE(getXmlContentMultiList(p.first(), out, error));
        ASSERT_EQ(out.size(), 1u);
        // A property without conditions is stored as a single entry under the key "none", so
        // callers can treat both forms as a map.
        EXPECT_EQ(out.at("none").defaultValue, "d");
        EXPECT_EQ(out.at("none").type, 1);
    }
    {
        // The second Condition has no DefaultValue of its own and keeps the first one's.
        CProperty p("<p><ValidValues type=\"condition\">"
                    "<Condition value=\"c1\"><DefaultValue>x</DefaultValue><ValidValues type=\"list\">x,y</ValidValues></Condition>"
                    "<Condition value=\"c2\"><ValidValues>z</ValidValues></Condition>"
                    "</ValidValues><DefaultValue>unread</DefaultValue></p>");
        std::map<std::string, STavixString> out;
        EXPECT_TRUE(getXmlContentMultiList(p.first(), out, error));
        ASSERT_EQ(out.size(), 2u);
        // Reading ends with the conditional ValidValues. The DefaultValue after it is not taken
        // up, and no "none" entry appears.
        EXPECT_EQ(out.count("none"), 0u);
        EXPECT_EQ(out.at("c1").validValues, (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(out.at("c2").defaultValue, "x");
        // Unlike the default, the type does not carry over: c1 was a "list" with type 1, and c2
        // without a type goes back to 0.
        EXPECT_EQ(out.at("c2").type, 0);
    }
    {
        CProperty p("<p><ValidValues type=\"condition\"><Condition value=\"c1\"><DefaultValue/></Condition>"
                    "<Condition value=\"c2\"/></ValidValues></p>");
        std::map<std::string, STavixString> out;
        // The first failing condition ends the loop, so c2 is not reached.
        EXPECT_FALSE(getXmlContentMultiList(p.first(), out, error));
        EXPECT_EQ(error, "DefaultValue is empty !!");
        EXPECT_EQ(out.count("c1"), 1u) << "the failing condition's entry is stored";
        EXPECT_EQ(out.count("c2"), 0u);
    }
    {
        CProperty p("<p><DefaultValue>a=1</DefaultValue><ValidValues type=\"condition\">"
                    "<Condition value=\"c1\"><ValidValues>k=v</ValidValues></Condition></ValidValues></p>");
        std::map<std::string, STavixEnumPair> out;
        EXPECT_TRUE(getXmlContentTavixMultiEnum(p.first(), out, error));
        // The outer DefaultValue a=1 gets no entry of its own once the values are conditional; c1
        // is the only one.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.at("c1").defaultKey, "") << "each condition starts from an empty record";
        EXPECT_EQ(out.at("c1").validPairs.at("k"), "v");
    }
}

TEST(LegacyValueReaders, PtzAxisLists) {
    std::string error;
    CProperty plain("<p><RelativeTilt>9</RelativeTilt><RelativePan>1,2,3</RelativePan></p>");
    std::vector<int> list;
    // The axis is found by element name, so the RelativeTilt that comes first is skipped.
    EXPECT_TRUE(getXmlContentTavixPtzInt(plain.first(), list, "RelativePan", error));
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));
    // An absent axis counts as success and must leave the caller's list as it was.
    std::vector<int> untouched{7};
    EXPECT_TRUE(getXmlContentTavixPtzInt(plain.first(), untouched, "RelativeZoom", error));
    EXPECT_EQ(untouched, std::vector<int>{7});

    std::map<int, std::vector<int>> byCondition;
    EXPECT_TRUE(getXmlContentMultiPtzInt(plain.first(), byCondition, "RelativePan", error));
    // Values without a condition go under the key -1, which keeps them apart from condition 0.
    EXPECT_EQ(byCondition, (std::map<int, std::vector<int>>{{-1, {1, 2, 3}}}));

    CProperty conditional("<p><RelativePan type=\"condition\">"
                          "<Condition value=\"1\"><RelativePan>1,2</RelativePan></Condition>"
                          "<Condition value=\"2\"><RelativePan>5</RelativePan></Condition>"
                          "<Condition><RelativeTilt>8</RelativeTilt></Condition>"
                          "</RelativePan></p>");
    // The plain reader refuses a conditional axis with the text "condition", which lets a caller
    // tell this case from a real error and turn to the reader for conditions.
    EXPECT_FALSE(getXmlContentTavixPtzInt(conditional.first(), list, "RelativePan", error));
    EXPECT_EQ(error, "condition");
    byCondition.clear();
    EXPECT_TRUE(getXmlContentMultiPtzInt(conditional.first(), byCondition, "RelativePan", error));
    // The third Condition has no value attribute, which gives key 0, and holds only a
    // RelativeTilt, so its RelativePan list is empty but present.
    EXPECT_EQ(byCondition, (std::map<int, std::vector<int>>{{0, {}}, {1, {1, 2}}, {2, {5}}}));

    CProperty empty("<p><RelativePan></RelativePan></p>");
    byCondition.clear();
    EXPECT_FALSE(getXmlContentMultiPtzInt(empty.first(), byCondition, "RelativePan", error));
    // The text does not carry the axis name.
    EXPECT_EQ(error, "ValidValues is empty !!");
}

TEST(LegacyValueReaders, StreamUrls) {
    // Preset so that the check further down can tell an untouched string from a cleared one.
    std::string error = "before";
    struct Row {
        const char* xml;
        // Without a usable Protocol the result is rtsp on port 554. The port counts only together
        // with a protocol text: an empty Protocol with port 8554 still gives 554. Of two Base
        // elements the last one stays.
        const char *protocol, *port, *base;
        std::size_t params;
    } rows[] = {
        {"<u><Base>live</Base><Param name=\"ch\">1</Param></u>", "rtsp", "554", "live", 1},
        {"<u><Protocol port=\"8554\">udp</Protocol><Base>a</Base><Base>b</Base></u>", "udp", "8554", "b", 0},
        {"<u><Protocol port=\"8554\"></Protocol></u>", "rtsp", "554", "", 0},
    };
    for (const auto& row : rows) {
        CProperty p(row.xml);
        STavixUrl url;
        EXPECT_TRUE(getXmlSimpleUrl(p.first(), url, error));
        EXPECT_EQ(url.protocol, row.protocol) << row.xml;
        EXPECT_EQ(url.port, row.port) << row.xml;
        EXPECT_EQ(url.base, row.base) << row.xml;
        EXPECT_EQ(url.params.size(), row.params) << row.xml;
    }

    CProperty stream("<VideoStream id=\"1\">"
                     "<URL codec=\"h264\"><Base>first</Base></URL>"
                     "<URL codec=\"h264\"><Base>second</Base></URL>"
                     "<URL><Base>plain</Base></URL>"
                     "<URL codec=\"mjpeg\" type=\"condition\"><Condition value=\"3\"><Base>c3</Base></Condition>"
                     "<Condition value=\"1\"><Base>c1</Base></Condition></URL>"
                     "</VideoStream>");
    TavixCamCapabilities caps;
    // The stream id is passed in by the caller, since the reader starts at the children and not at
    // the element that carries the id.
    EXPECT_TRUE(getXmlContentUrl(stream.first(), caps.videoStreams, 1, error));
    // Here the first entry wins: both h264 URLs belong under condition 0, and the second is
    // dropped. That is the opposite of repeated Base elements within one URL.
    EXPECT_EQ(caps.videoStreams.at(1).at("h264").at(0).base, "first");
    EXPECT_EQ(caps.videoStreams.at(1).at("none").at(0).base, "plain");
    // The conditions of one codec share its map and are keyed by their own value, so 3 and 1 are
    // found whatever their order in the XML.
    EXPECT_EQ(caps.videoStreams.at(1).at("mjpeg").at(3).base, "c3");
    EXPECT_EQ(caps.videoStreams.at(1).at("mjpeg").at(1).base, "c1");

    // A conditional URL without a condition value fails; a later conditional one is skipped,
    // a later unconditional one makes the result true again.
    CProperty failing("<S><URL codec=\"a\" type=\"condition\"><Condition><Base>x</Base></Condition></URL>"
                      "<URL codec=\"b\" type=\"condition\"><Condition value=\"1\"><Base>y</Base></Condition></URL></S>");
    TavixCamCapabilities other;
    EXPECT_FALSE(getXmlContentUrl(failing.first(), other.audioStreams, 2, error));
    // The codec key is created even for the skipped URL, so at("b") finds an entry that holds no
    // URL.
    EXPECT_TRUE(other.audioStreams.at(2).at("b").empty());
    EXPECT_EQ(error, "before") << "the URL reader adds no message";

    CProperty recovering("<S><URL codec=\"a\" type=\"condition\"><Condition/></URL><URL><Base>z</Base></URL></S>");
    EXPECT_TRUE(getXmlContentUrl(recovering.first(), other.eventStreams, 3, error));

    // Deep copies: changing the copy leaves the source alone.
    TavixCamCapabilities copy(caps);
    // The change is made at the innermost level, so a copy that shared any of its nested maps
    // would show it in the source.
    copy.videoStreams[1]["h264"][0].base = "changed";
    EXPECT_EQ(caps.videoStreams.at(1).at("h264").at(0).base, "first");
}
