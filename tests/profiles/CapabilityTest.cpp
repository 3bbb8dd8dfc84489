/*
 * Checks how an XML camera profile is loaded, searched and edited, and how its texts become
 * numbers, lists, maps and URLs. Tests on the Profile fixture load profile.xml before their body
 * runs and query it through the capability object; the others wrap nodes of small in-memory
 * documents. A lookup returns a wrapper that is false when no element was found, and the tests go
 * on calling such empty wrappers to pin down what a miss looks like further along the chain. Edits
 * go into the document that later lookups read, so the order of statements in the editing tests
 * matters.
 */
#include <profiles/simpleCapability.h>

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace orvane::tavix_capability;
using orvane::device_handler::v1_0::CRanged;
using orvane::tavix_handler_base::EP_PROPERTY_ID;
using orvane::xml_parser::CXMLParser;
using orvane::xml_parser::Node;

namespace {

// TEST_SOURCE_DIR is not defined here; the build has to supply it as a string, otherwise this does
// not compile.
std::string fixture(const char* name) {
    return std::string(TEST_SOURCE_DIR) + "/tests/profiles/data/capability/" + name;
}

class Profile : public ::testing::Test {
protected:
    // gtest runs this before each test of the fixture, on a new fixture object, so a test does not
    // inherit the capability pointer of the one before.
    void SetUp() override {
        capability = CSimpleCapability::createCapabilityObj(fixture("profile.xml"));
        // A fatal failure inside SetUp makes gtest skip the test body, so the bodies can
        // dereference the pointer without checking it again.
        ASSERT_TRUE(capability);
    }

    // Looks up by element name and fixes the match algorithm. Leaving out the conditions passes an
    // empty string, which can select a different element than a real condition: UnitSerial gives
    // "second" without conditions and "first" with camera=2.
    CProperty property(const std::string& name, const std::string& conditions = "") {
        return capability->GetProperty(name, conditions, MatchAlgorithmBestScope);
    }

    boost::shared_ptr<CSimpleCapability> capability;
};

// The root element of an in-memory document.
struct Doc {
    // Callers pass literals, so text is often a temporary that is gone once the declaration ends.
    // The nodes are read after that, which relies on the parser having finished with the buffer
    // when its constructor returns.
    explicit Doc(const std::string& text) : parser(text.data(), static_cast<int>(text.size())) {}
    Node root() const { return parser.GetRootNode(); }
    CXMLParser parser;
};

} // namespace

// Failure to load is reported by a null pointer, not by an exception, and an empty path counts as
// a failure in the same way as a missing file.
TEST(CapabilityLoading, UnreadableFilesGiveNoProfile) {
    EXPECT_FALSE(CSimpleCapability::createCapabilityObj(fixture("does_not_exist.xml")));
    EXPECT_FALSE(CSimpleCapability::createCapabilityObj(""));
}

TEST_F(Profile, PropertiesByNameFollowTheXPathTable) {
    // A row with a null text expects a false property. Any other row expects an element whose
    // child holds the text, so a wrong choice among several elements with the same name shows up
    // as a wrong text.
    struct Case {
        const char* what;
        const char* name;
        const char* conditions;
        const char* text; // null: no element
    } cases[] = {
        {"group elements' conditions play no part", "UnitSerial", "", "second"},
        {"conditions pick among both groups' elements", "UnitSerial", "camera=2", "first"},
        {"no fixed place: found anywhere", "OsdTextFont", "", "Sans"},
        {"fixed place: not found elsewhere", "UnitModelName", "", nullptr},
        {"relay methods live under the relay group", "RelayOutputMethods", "", "500"},
        {"relay pulse has no fixed place", "RelayOutputPulse", "", "500"},
        {"PTZ capability names", "RelativePan", "", "yes"},
        {"never declared", "NeverDeclared", "", nullptr},
    };
    for (const Case& c : cases) {
        CProperty p = property(c.name, c.conditions);
        // The requested name is kept even when nothing was found, so it says nothing about whether
        // the element exists; the boolean test on the next line does.
        EXPECT_EQ(p.GetPropertyName(), c.name);
        ASSERT_EQ(static_cast<bool>(p), c.text != nullptr) << c.what;
        if (c.text) {
            EXPECT_EQ(CValue(p.GetChildNode("", "", MatchAlgorithmBestScope)).GetValue(), c.text) << c.what;
        }
    }
}

TEST_F(Profile, PropertiesByIdentifier) {
    // The enum overload translates the identifier into the element name before it searches, which
    // is why the property reports UnitOemName although no string was passed.
    CProperty oem = capability->GetProperty(orvane::tavix_handler_base::EP_UnitOemName, "", MatchAlgorithmBestScope);
    ASSERT_TRUE(oem);
    EXPECT_EQ(oem.GetPropertyName(), "UnitOemName");
    // An identifier without a name fails with an exception, unlike an unknown name, which gives an
    // empty property. Callers that cast integers to the enum have to expect both outcomes.
    EXPECT_THROW(capability->GetProperty(static_cast<EP_PROPERTY_ID>(148), "", MatchAlgorithmBestScope),
                 boost::bad_lexical_cast);
}

TEST_F(Profile, GroupsListTheirProperties) {
    // Vectors are compared, so the order of the names and the absence of repeats are part of the
    // expectation.
    EXPECT_EQ(property("UnitProperties").GetSupportedProperties(),
              (std::vector<std::string>{"UnitOemName", "UnitSerial"}));
    EXPECT_TRUE(property("NeverDeclared").GetSupportedProperties().empty());

    // A group identifier is recognised by its number alone: IsGroupId is static and needs no
    // loaded profile.
    for (int id : {0, 7, 12, 16, 26, 39, 55, 59, 69, 70, 86, 91, 95, 100})
        EXPECT_TRUE(CSimpleCapability::IsGroupId(static_cast<EP_PROPERTY_ID>(id))) << id;
    // Numbers outside the named identifiers, such as 148 and -1, simply give false here, whereas
    // GetProperty throws for 148.
    for (int id : {1, 24, 103, 105, 126, 147, 148, -1})
        EXPECT_FALSE(CSimpleCapability::IsGroupId(static_cast<EP_PROPERTY_ID>(id))) << id;
}

TEST_F(Profile, ValuesUnderConditions) {
    CProperty resolution = property("VideoCodecResolution");
    // The template form of GetValue splits the text at commas into a vector; the plain form, used
    // for MJPEG below, returns the text as it stands.
    EXPECT_EQ(resolution.GetValidValues("codec=H264", MatchAlgorithmBestScope).GetValue<std::vector<std::string>>(),
              (std::vector<std::string>{"1920x1080", "1280x720"}));
    EXPECT_EQ(resolution.GetValidValues("codec=MJPEG", MatchAlgorithmBestScope).GetValue(), "640x480");
    CDefaultValue def = resolution.GetDefaultValue("", MatchAlgorithmBestScope);
    EXPECT_EQ(static_cast<std::string>(def), "1280x720");
    // The base is stored beside the default's text. For an element that has none, the MJPEG one
    // below, GetBase gives an empty string.
    EXPECT_EQ(def.GetBase(), "1");
    EXPECT_EQ(resolution.GetDefaultValue("codec=MJPEG", MatchAlgorithmBestScope).GetBase(), "");
    EXPECT_FALSE(resolution.GetValueMap("", MatchAlgorithmBestScope));

    CProperty quality = property("VideoCodecQuality");
    EXPECT_EQ(static_cast<int>(quality.GetDefaultValue("", MatchAlgorithmBestScope)), -5);
    // The value map works in two directions: GetNvrValue takes a camera value, here 25 to 2, and
    // GetCameraValue, used in ConcurrentLookups, goes back from 3 to 31.
    EXPECT_EQ(quality.GetValueMap("", MatchAlgorithmBestScope).GetNvrValue("25"), "2");

    CProperty missing = property("NeverDeclared");
    // Calls on a missing property return empty objects and do not throw, so a chain of lookups can
    // be checked once at its end.
    EXPECT_FALSE(missing.GetValidValues("", MatchAlgorithmBestScope));
    EXPECT_FALSE(missing.GetChildNode("", "", MatchAlgorithmBestScope));
}

TEST_F(Profile, StreamsAndTheirParameters) {
    CStream video = capability->GetStream(CStream::VideoStream, "camera=1,codec=H264", MatchAlgorithmBestScope);
    ASSERT_TRUE(video);
    CStream::CUrl url = video.GetStreamUrl();
    ASSERT_TRUE(url);
    EXPECT_EQ(url.ToString("10.0.0.5", "", ""), "rtsp://10.0.0.5:554/live?a=1&b=2");
    // The whole map is compared. The entry with the empty key shows that a parameter with an empty
    // name is kept and not dropped.
    EXPECT_EQ(video.GetExtParams(), (std::map<std::string, std::string>{{"", "anonymous"}, {"x", "2"}}));

    CStream mjpeg = capability->GetStream(CStream::VideoStream, "camera=1,codec=MJPEG", MatchAlgorithmBestScope);
    EXPECT_EQ(mjpeg.GetStreamUrl().ToString("h", "", ""), "http://h/mjpeg.cgi");
    EXPECT_TRUE(mjpeg.GetExtParams().empty());

    CStream events = capability->GetStream(CStream::EventStream, "camera=1", MatchAlgorithmBestScope);
    // If the parameter were absent, at() would throw and gtest would report the exception as a
    // failure, while operator[] would quietly insert an empty text.
    EXPECT_EQ(events.GetExtParams().at("XferType"), "poll");

    EXPECT_FALSE(capability->GetStream(CStream::AudioStream, "", MatchAlgorithmBestScope));
    // Numbers cast into the enum that select no stream give an empty stream, the same result as a
    // valid type the profile has no stream for.
    EXPECT_FALSE(capability->GetStream(static_cast<CStream::StreamType>(0), "", MatchAlgorithmBestScope));
    EXPECT_FALSE(capability->GetStream(static_cast<CStream::StreamType>(4), "", MatchAlgorithmBestScope));
    EXPECT_FALSE(CStream().GetStreamUrl());
    EXPECT_TRUE(CStream().GetExtParams().empty());
}

TEST_F(Profile, SetDefaultValueEditsOrAppends) {
    CProperty resolution = property("VideoCodecResolution");
    // Exactly equal conditions: the element is changed in place.
    resolution.SetDefaultValue("320x240", "codec=MJPEG");
    // Reading back through a fresh lookup proves that the edit reached the document and not just
    // the object returned by the setter.
    EXPECT_EQ(resolution.GetDefaultValue("codec=MJPEG", MatchAlgorithmBestScope).GetValue(), "320x240");

    // Conditions the match would accept but that no element carries exactly: a new element.
    CDefaultValue added = resolution.SetDefaultValue("a & b", "codec=MJPEG,camera=1");
    // The new element stores the conditions exactly as they were passed, in the same order.
    EXPECT_EQ(static_cast<Node>(added).GetProp("conditions"), "codec=MJPEG,camera=1");
    // The lookup names the conditions in reverse order and still finds the new element, so
    // matching ignores order. It also prefers this element to the one with codec=MJPEG alone,
    // which holds 320x240 by now. The ampersand comes back as one character, so the text survives
    // being stored as XML.
    EXPECT_EQ(resolution.GetDefaultValue("camera=1,codec=MJPEG", MatchAlgorithmBestScope).GetValue(), "a & b");

    // Empty conditions match the element without the attribute.
    resolution.SetDefaultValue("1 & 2", "");
    EXPECT_EQ(resolution.GetDefaultValue("", MatchAlgorithmBestScope).GetValue(), "1 & 2");
    // Changing the text in place leaves the base of the element alone.
    EXPECT_EQ(resolution.GetDefaultValue("", MatchAlgorithmBestScope).GetBase(), "1");

    CProperty empty(Node(), "x");
    // Without a node there is nowhere to append, so the result is an empty default value and not
    // an exception.
    EXPECT_FALSE(empty.SetDefaultValue("v", ""));

    // With two elements whose conditions are equal, the last one is changed: the first keeps "a"
    // and the second becomes "z".
    Doc doc("<p><DefaultValue conditions='c=1'>a</DefaultValue><DefaultValue conditions='c=1'>b</DefaultValue></p>");
    CProperty twice(doc.root(), "p");
    twice.SetDefaultValue("z", "c=1");
    EXPECT_EQ(CValue(doc.root().GetChildren("DefaultValue")[0]).GetValue(), "a");
    EXPECT_EQ(CValue(doc.root().GetChildren("DefaultValue")[1]).GetValue(), "z");

    Doc fresh("<p/>");
    CProperty none(fresh.root(), "p");
    CDefaultValue made = none.SetDefaultValue("v", "");
    // For empty conditions the new element gets no attribute at all. An empty attribute would
    // break the rule that empty conditions stand for an element without it.
    EXPECT_EQ(fresh.parser.DumpString().find("conditions"), std::string::npos);
    EXPECT_EQ(made.GetValue(), "v");
}

TEST(CapabilityProperty, RemoveSupportedPropertyAndThrowOnEmptyNode) {
    Doc doc("<g><a/><b/><a/><c/></g>");
    CProperty group(doc.root(), "g");
    // Both a elements go, not just the first, which leaves b and c.
    group.RemoveSupportedProperty("a");
    EXPECT_EQ(group.GetSupportedProperties(), (std::vector<std::string>{"b", "c"}));
    // An empty name acts as a wildcard and removes what is left, so a caller with an unset name
    // would clear the group.
    group.RemoveSupportedProperty("");
    EXPECT_TRUE(group.GetSupportedProperties().empty());

    EXPECT_TRUE(group.ThrowOnEmptyNode(doc.root(), "/g", "c=1"));
    try {
        // The message takes its name from the one given to the CProperty constructor and repeats
        // the path and conditions unchanged. FAIL is reached just when the call returns normally.
        group.ThrowOnEmptyNode(Node(), "/g/x", "camera=1");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "propertyName{g}, xpath{/g/x}, conditions{camera=1}, does not have a valid node");
    }
}

TEST(CapabilityValues, GetRangedKinds) {
    typedef CRanged::Kind K;
    // The kind depends on the type attribute and, for a range, on the number of values: two or
    // three give Stepped, zero or four give None. A missing or unknown type gives Empty, which is
    // distinct from a list without values.
    struct Case {
        const char* what;
        const char* element;
        K kind;
        std::vector<std::string> values; // range: lower, upper[, step]; list: the values
    } cases[] = {
        {"range of two", "<v type='range'>1,10</v>", CRanged::Stepped, {"1", "10"}},
        {"range with step", "<v type='range'>1,10,2</v>", CRanged::Stepped, {"1", "10", "2"}},
        {"range of four", "<v type='range'>1,2,3,4</v>", CRanged::None, {}},
        {"empty range", "<v type='range'></v>", CRanged::None, {}},
        {"texts stay texts", "<v type='range'>low,high</v>", CRanged::Stepped, {"low", "high"}},
        {"list", "<v type='list'>a,b</v>", CRanged::List, {"a", "b"}},
        {"empty list", "<v type='list'/>", CRanged::List, {}},
        {"list keeps empty values", "<v type='list'>a,,b</v>", CRanged::List, {"a", "", "b"}},
        {"no type", "<v>1,2</v>", CRanged::Empty, {}},
        {"unknown type", "<v type='set'>1,2</v>", CRanged::Empty, {}},
    };
    for (const Case& c : cases) {
        Doc doc(c.element);
        const CRanged r = CValidValues(doc.root()).GetRanged();
        // The kind has to be settled first, because the code below picks the accessor by the
        // expected kind and would otherwise read the wrong one.
        ASSERT_EQ(r.getKind(), c.kind) << c.what;
        std::vector<std::string> values;
        if (c.kind == CRanged::Stepped) {
            values = {r.getStepped().getLower().str(), r.getStepped().getUpper().str()};
            // The step is optional. Pushing it when present makes a range with step compare as
            // three values and one without as two.
            if (r.getStepped().getStep().hasValue())
                values.push_back(r.getStepped().getStep()->str());
        } else {
            // None and Empty take this branch too, so getList has to be callable for them and give
            // nothing.
            for (const auto& s : r.getList())
                values.push_back(s.str());
        }
        EXPECT_EQ(values, c.values) << c.what;
    }
    EXPECT_EQ(CValidValues().GetRanged().getKind(), static_cast<K>(CRanged::Empty));
}

TEST(CapabilityValues, TextConversions) {
    typedef std::vector<std::string> Texts;
    // Empty text means no values, not one empty value. Otherwise the number of values is the
    // number of commas plus one: ",a,,b," has four commas and gives five.
    EXPECT_EQ(CastFromString<Texts>(""), Texts{});
    EXPECT_EQ(CastFromString<Texts>(",a,,b,"), (Texts{"", "a", "", "b", ""}));
    EXPECT_EQ(CastFromString<Texts>(" a, b"), (Texts{" a", " b"}));

    EXPECT_EQ(CastFromString<std::vector<int>>("1,-2,+3,007"), (std::vector<int>{1, -2, 3, 7}));
    EXPECT_EQ(CastFromString<std::vector<int>>(""), std::vector<int>{});
    // One bad piece fails the whole conversion. Empty pieces count as bad, so "1,,2" and the
    // trailing comma of "1," throw, as do a space and a number just above the int range.
    for (const char* bad : {"1,,2", "1, 2", "x", "2147483648", "1,"})
        EXPECT_THROW(CastFromString<std::vector<int>>(bad), boost::bad_lexical_cast) << bad;

    typedef std::map<std::string, std::string> Map;
    // A piece needs exactly one equals sign: codec has none and a=1=2 has two, so both are skipped
    // without an error. An empty key or value is accepted, and a repeated key keeps its last
    // value.
    EXPECT_EQ(CastFromString<Map>("camera=1,,codec"), (Map{{"camera", "1"}}));
    EXPECT_EQ(CastFromString<Map>("a=1=2,b="), (Map{{"b", ""}}));
    EXPECT_EQ(CastFromString<Map>("=x,k=1,k=2"), (Map{{"", "x"}, {"k", "2"}}));

    // Conversion to int is strict about spaces and empty text. CTools::toInt, by contrast, skips
    // leading spaces and answers -1 for text it cannot read.
    for (const char* bad : {" 5", "5 ", "", "five"}) {
        Doc doc(std::string("<d>") + bad + "</d>");
        EXPECT_THROW(static_cast<int>(CDefaultValue(doc.root())), boost::bad_lexical_cast) << bad;
    }
    EXPECT_THROW(static_cast<int>(CDefaultValue()), boost::bad_lexical_cast);
}

TEST(CapabilityUrl, ToStringRenderings) {
    // The parameters stand in the document as b, a but are expected as a=1&b=2, which fails if the
    // output follows document order.
    const char* url = "<URL><Protocol>rtsp</Protocol><Port>554</Port><Base>live</Base>"
                      "<Params><Param name='b'>2</Param><Param name='a'>1</Param></Params></URL>";
    struct Case {
        const char* what;
        const char* element;
        const char* user;
        const char* password;
        const char* expected;
    } cases[] = {
        {"no user; parameters in name order", url, "", "", "rtsp://H:554/live?a=1&b=2"},
        {"user and password", url, "admin", "pass123", "rtsp://admin:pass123@H:554/live?a=1&b=2"},
        {"user without password", url, "admin", "", "rtsp://admin@H:554/live?a=1&b=2"},
        {"password without user is left out", url, "", "pw", "rtsp://H:554/live?a=1&b=2"},
        {"base with its own slash", "<URL><Protocol>http</Protocol><Base>/a.cgi</Base></URL>", "", "",
         "http://H/a.cgi"},
        {"password with @ stays user information", "<URL><Protocol>rtsp</Protocol><Base>x</Base></URL>", "u",
         "p@evil.example/", "rtsp://u:p%40evil.example%2F@H/x"},
        {"delimiters of the authority are encoded", "<URL><Protocol>rtsp</Protocol><Base>x</Base></URL>",
         "a:b", "#?[]% \x01\xc3\xa9", "rtsp://a%3Ab:%23%3F%5B%5D%25%20%01%C3%A9@H/x"},
        {"sub-delimiters are allowed as they are", "<URL><Protocol>rtsp</Protocol><Base>x</Base></URL>", "u",
         "!$&'()*+,;=-._~", "rtsp://u:!$&'()*+,;=-._~@H/x"},
    };
    for (const Case& c : cases) {
        Doc doc(c.element);
        // The URL is checked as one string, which also covers the separators: no colon without a
        // port or password, and one slash before the base whether or not the base brings its own.
        EXPECT_EQ(CStream::CUrl(doc.root()).ToString("H", c.user, c.password), c.expected) << c.what;
    }

    Doc noBase("<URL><Protocol>rtsp</Protocol></URL>");
    // A missing Base surfaces as an exception when the text is built, whereas an empty Protocol,
    // below, already makes the URL object false. Testing the object first is therefore no
    // substitute for having a Base.
    EXPECT_THROW(CStream::CUrl(noBase.root()).ToString("H", "", ""), std::out_of_range);
    Doc noProtocol("<URL><Protocol></Protocol><Base>x</Base></URL>");
    EXPECT_FALSE(CStream::CUrl(noProtocol.root()));
    EXPECT_FALSE(CStream::CUrl());
}

// The camera reads one profile from its worker thread and from host threads at once.
TEST_F(Profile, ConcurrentLookups) {
    // The workers count mismatches here and the one assertion runs after the join. The counter is
    // atomic because several threads may increment it at once.
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    // Four threads with 100 rounds each make 400 rounds on the same capability object, mixing
    // property, stream and value map lookups.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                CProperty serial = capability->GetProperty("UnitSerial", "camera=2", MatchAlgorithmBestScope);
                CStream video = capability->GetStream(CStream::VideoStream, "camera=1,codec=H264",
                                                      MatchAlgorithmBestScope);
                CProperty quality = property("VideoCodecQuality");
                if (!serial || video.GetStreamUrl().ToString("h", "u", "p") != "rtsp://u:p@h:554/live?a=1&b=2" ||
                    quality.GetValueMap("", MatchAlgorithmBestScope).GetCameraValue("3") != "31")
                    ++wrong;
            }
        });
    // The lambdas hold references to the locals, and destroying a joinable std::thread ends the
    // process, so the joins must come before the result is read and the function returns.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
