/*
 * Follows codec capabilities from XML to typed values and back to text. CastFromNode turns one
 * element into a CValueSet, CResourceCapability gathers the Codec records into a map keyed by
 * codec, and streaming that map must give the same XML as the streamconfig classes filled with the
 * same values. The last test takes the route of a profile file, where a condition string selects
 * first the property and then the resource. Numbers and codec ids are read strictly and throw
 * boost::bad_lexical_cast, while absent elements leave defaults.
 */
#include <profiles/simpleCapability.h>

#include <streamconfig/VideoCodecCaps.h>
#include <streamconfig/VideoResourceCapabilities.h>

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

#include <sstream>
#include <string>

using namespace orvane::tavix_capability;
using orvane::handler_impl::H264;
using orvane::handler_impl::MJPEG;
using orvane::handler_impl::MP4V;
using orvane::streamconfig::CValueSet;
using orvane::xml_parser::CXMLParser;

namespace {

// Keeps the parser, and with it the document, alive for as long as the nodes taken from it are in
// use.
struct Doc {
    explicit Doc(const std::string& text) : parser(text.data(), static_cast<int>(text.size())) {}
    Node root() const { return parser.GetRootNode(); }
    CXMLParser parser;
};

// The result is returned by value, so it outlives the local document it was read from.
TavixVideoStreamCapabilities capsOf(const std::string& codecs) {
    Doc doc("<ResourceCapability>" + codecs + "</ResourceCapability>");
    return CResourceCapability(doc.root()).GetCaps();
}

CValueSet valueSet(const std::string& element) {
    Doc doc(element);
    return CastFromNode<CValueSet>(doc.root());
}

// Builds an expected set field by field. Pass boost::none for a part the XML must leave unset,
// which differs from an empty list.
CValueSet makeSet(const char* name, boost::optional<int32_t> min, boost::optional<int32_t> max,
                  boost::optional<int32_t> step, boost::optional<std::vector<int32_t>> list, int32_t def) {
    CValueSet set;
    set.name = name;
    set.min = min;
    set.max = max;
    set.step = step;
    set.list = list;
    set.defaultValue = def;
    return set;
}

std::string text(const TavixVideoStreamCapabilities& caps) {
    std::ostringstream os;
    os << caps;
    return os.str();
}

} // namespace

TEST(ResourceCapability, ValueSets) {
    // A set nothing was read into. Cases that must change nothing compare with it, and the empty
    // list takes its default from it instead of a number written here.
    const CValueSet fresh;
    const boost::none_t none = boost::none;
    // The element name decides the set's name, as FrameRate gives FrameRates and Quality gives
    // Qualities. A range takes its first three numbers as min, max and step, so 64,4096,64,9 drops
    // the 9. Without a DefaultValue the first number is the default: 1 for the range 1,30,1 and 10
    // for the list 10,50,90. A range of only two numbers sets no name or limits, yet its
    // DefaultValue of 512 is still read; under an unknown element even that is ignored.
    struct Case {
        const char* what;
        const char* element;
        CValueSet expected;
    } cases[] = {
        {"range", "<FrameRate><ValidValues type='range'>1,30,1</ValidValues></FrameRate>",
         makeSet("FrameRates", 1, 30, 1, none, 1)},
        {"range with default", "<FrameRate><ValidValues type='range'>1,30,1</ValidValues><DefaultValue>25</DefaultValue></FrameRate>",
         makeSet("FrameRates", 1, 30, 1, none, 25)},
        {"range ignores further numbers", "<BitRate><ValidValues type='range'>64,4096,64,9</ValidValues></BitRate>",
         makeSet("BitRates", 64, 4096, 64, none, 64)},
        {"list", "<Quality><ValidValues type='list'>10,50,90</ValidValues></Quality>",
         makeSet("Qualities", none, none, none, std::vector<int32_t>{10, 50, 90}, 10)},
        {"empty list", "<KeyFrameInterval><ValidValues type='list'/></KeyFrameInterval>",
         makeSet("KeyFrameIntervals", none, none, none, std::vector<int32_t>{}, fresh.defaultValue)},
        {"short range keeps the set fresh but the default",
         "<BitRate><ValidValues type='range'>1,2</ValidValues><DefaultValue>512</DefaultValue></BitRate>",
         makeSet("", none, none, none, none, 512)},
        {"unknown type", "<KeyFrameInterval><ValidValues type='set'>1</ValidValues></KeyFrameInterval>", fresh},
        {"unknown element reads no default", "<Other><ValidValues type='list'>1</ValidValues><DefaultValue>3</DefaultValue></Other>",
         fresh},
        {"first ValidValues counts",
         "<Quality><ValidValues type='list'>1</ValidValues><ValidValues type='list'>2</ValidValues></Quality>",
         makeSet("Qualities", none, none, none, std::vector<int32_t>{1}, 1)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(valueSet(c.element) == c.expected) << c.what;
    // An empty node is no error: it gives a fresh set.
    EXPECT_TRUE(CastFromNode<CValueSet>(Node()) == fresh);

    // One bad number fails the whole element: a letter, an empty field between commas, an empty
    // default, or a blank before the digits. This differs from a list with no text at all, which
    // gives an empty list.
    for (const char* bad : {"<Quality><ValidValues type='list'>1,x</ValidValues></Quality>",
                            "<Quality><ValidValues type='range'>1,,2</ValidValues></Quality>",
                            "<Quality><DefaultValue></DefaultValue></Quality>",
                            "<Quality><DefaultValue> 5</DefaultValue></Quality>"})
        EXPECT_THROW(valueSet(bad), boost::bad_lexical_cast) << bad;
}

TEST(ResourceCapability, CodecRecords) {
    // A capability element without codecs and a default-constructed object both give an empty map.
    EXPECT_TRUE(capsOf("").empty());
    EXPECT_TRUE(CResourceCapability().GetCaps().empty());

    TavixVideoStreamCapabilities caps = capsOf(
        "<Codec id='H264'><Resolution><ValidValues type='list'>1920x1080,1280x720</ValidValues>"
        "<DefaultValue>1280x720</DefaultValue></Resolution></Codec>");
    ASSERT_EQ(caps.size(), 1u);
    // Refers into caps, so it must not be used once caps is assigned again below.
    const STavixVideoStreamCapability& h264 = caps.at(H264);
    EXPECT_EQ(h264.resolutions, (std::vector<std::string>{"1920x1080", "1280x720"}));
    EXPECT_EQ(h264.defaultResolution, "1280x720");
    // Elements missing from the record leave their fields as constructed.
    EXPECT_TRUE(h264.frameRates == CValueSet());
    EXPECT_TRUE(h264.bitRateControls.empty());
    EXPECT_EQ(h264.defaultProfile, "");

    // Records with the same id are not merged. The first MJPEG record sets a resolution and a
    // quality, the second only the bit rate control, and after reading both only the second one's
    // values are left. The string lists here need no type attribute.
    caps = capsOf("<Codec id='MJPEG'><Resolution><ValidValues>a</ValidValues></Resolution>"
                  "<Quality><ValidValues type='list'>1</ValidValues></Quality></Codec>"
                  "<Codec id='MJPEG'><BitRateControl><ValidValues>CBR,VBR</ValidValues>"
                  "<DefaultValue>VBR</DefaultValue></BitRateControl></Codec>");
    ASSERT_EQ(caps.size(), 1u);
    const STavixVideoStreamCapability& mjpeg = caps.at(MJPEG);
    EXPECT_TRUE(mjpeg.resolutions.empty()) << "the second Codec replaces the first whole";
    EXPECT_TRUE(mjpeg.qualities == CValueSet());
    EXPECT_EQ(mjpeg.bitRateControls, (std::vector<std::string>{"CBR", "VBR"}));
    EXPECT_EQ(mjpeg.defaultBitRateControl, "VBR");

    caps = capsOf("<Codec id='MP4V'><Profile><ValidValues>simple,advanced</ValidValues>"
                  "<DefaultValue>simple</DefaultValue></Profile>"
                  "<KeyFrameInterval><ValidValues type='range'>1,60,1</ValidValues></KeyFrameInterval></Codec>");
    EXPECT_EQ(caps.at(MP4V).profiles, (std::vector<std::string>{"simple", "advanced"}));
    EXPECT_EQ(caps.at(MP4V).keyFrameIntervals.max, boost::optional<int32_t>(60));

    // The id must match exactly: lower case, a missing id and a trailing blank all throw. A valid
    // record before a bad one does not help, as the exception discards the whole result.
    for (const char* bad : {"<Codec id='h264'/>", "<Codec/>", "<Codec id='H264 '/>", "<Codec id='H264'/><Codec id='X'/>"})
        EXPECT_THROW(capsOf(bad), boost::bad_lexical_cast) << bad;
}

TEST(ResourceCapability, RendersThroughTheStreamConfigurationLibrary) {
    using namespace orvane::streamconfig;
    // With no codec given, the library's own dump is the expected text for an empty map, so no XML
    // is spelled out here.
    const CVideoResourceCapabilities nothing(boost::none, boost::none, boost::none);
    EXPECT_EQ(text(TavixVideoStreamCapabilities()), nothing.getXmlDump());
    EXPECT_EQ(static_cast<std::string>(CResourceCapability()), nothing.getXmlDump());

    const std::string codecs =
        "<Codec id='H264'><Resolution><ValidValues>1080p,720p</ValidValues><DefaultValue>720p</DefaultValue></Resolution>"
        "<FrameRate><ValidValues type='range'>1,30,1</ValidValues></FrameRate>"
        "<BitRateControl><ValidValues>CBR,VBR</ValidValues><DefaultValue>VBR</DefaultValue></BitRateControl>"
        "<BitRate><ValidValues type='list'>512,1024</ValidValues></BitRate>"
        "<Profile><ValidValues>main</ValidValues><DefaultValue>main</DefaultValue></Profile>"
        "<Quality><ValidValues type='range'>0,100,10</ValidValues></Quality>"
        "<KeyFrameInterval><ValidValues type='list'>30</ValidValues></KeyFrameInterval></Codec>"
        "<Codec id='MJPEG'><Resolution><ValidValues>vga</ValidValues><DefaultValue>vga</DefaultValue></Resolution>"
        "<Profile><ValidValues>p</ValidValues><DefaultValue>p</DefaultValue></Profile>"
        "<BitRateControl><ValidValues>CBR</ValidValues><DefaultValue>CBR</DefaultValue></BitRateControl></Codec>";
    const TavixVideoStreamCapabilities caps = capsOf(codecs);

    const STavixVideoStreamCapability& m = caps.at(MJPEG);
    // The MJPEG class takes only resolutions, frame rates and qualities. The profile and bit rate
    // control given for MJPEG in the input must therefore not reach the rendered text.
    boost::shared_ptr<CVideoMjpegCaps> mjpeg = boost::make_shared<CVideoMjpegCaps>(m.resolutions, m.frameRates, m.qualities);
    mjpeg->setDefaultResolution("vga");
    const STavixVideoStreamCapability& h = caps.at(H264);
    boost::shared_ptr<CVideoH264Caps> h264 = boost::make_shared<CVideoH264Caps>(
        h.resolutions, h.frameRates, h.bitRateControls, h.bitRates, h.maxBitRates, h.profiles, h.qualities,
        h.keyFrameIntervals);
    // The constructor takes the value sets but not these defaults, so they have to be set before
    // the dump is made.
    h264->setDefaultResolution("720p");
    h264->setDefaultProfile("main");
    h264->setDefaultBitRateControl("VBR");
    // The input has no MP4V record, so the argument between the two codecs stays none and the text
    // must not mention MPEG4.
    const std::string expected = CVideoResourceCapabilities(mjpeg, boost::none, h264).getXmlDump();

    // Parsed again to check a second route: converting the capability object to a string must
    // equal streaming its map.
    Doc doc("<ResourceCapability>" + codecs + "</ResourceCapability>");
    EXPECT_EQ(text(caps), expected);
    EXPECT_EQ(static_cast<std::string>(CResourceCapability(doc.root())), expected);
    EXPECT_EQ(expected.find("MPEG4"), std::string::npos);
    // Shows that the expected text carries real values, so the comparisons above cannot pass on
    // two empty dumps.
    EXPECT_NE(expected.find("720p"), std::string::npos);
}

TEST(ResourceCapability, ChosenUnderConditionsFromAProfile) {
    // TEST_SOURCE_DIR has to be defined by the build as a string, and the profile is looked up
    // below it.
    boost::shared_ptr<CSimpleCapability> profile = CSimpleCapability::createCapabilityObj(
        std::string(TEST_SOURCE_DIR) + "/tests/profiles/data/capability/profile.xml");
    // The pointer is dereferenced next, so a profile that did not load must end the test here.
    ASSERT_TRUE(profile);
    CProperty property =
        profile->GetProperty(orvane::tavix_handler_base::EP_VideoResourceCapabilities, "camera=1", MatchAlgorithmBestScope);
    CResourceCapability resource = property.GetResourceCapability("camera=1", MatchAlgorithmBestScope);
    // The object tests true only when a resource was found; the last check expects false for
    // camera=2, which has no match.
    ASSERT_TRUE(resource);
    // Converts implicitly to the codec map.
    const TavixVideoStreamCapabilities caps = resource;
    EXPECT_EQ(caps.at(H264).defaultResolution, "1280x720");
    EXPECT_FALSE(property.GetResourceCapability("camera=2", MatchAlgorithmBestScope));
}
