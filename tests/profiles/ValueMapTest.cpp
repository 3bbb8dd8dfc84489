/*
 * Checks CValueMap, which translates values between the camera and the NVR as its ValueMap element
 * describes. A list map looks the value up in pairs written camera=NVR, and a range map computes
 * it from six numbers. Each case goes through convert(), which builds a map from XML, runs one
 * direction and turns a thrown CError into a marker string, so results and failures fit in one
 * table. A value without a match gives an empty string; a range that cannot be computed throws.
 */
#include <profiles/valueMap.h>

#include <dhinterface/Error.h>

#include <gtest/gtest.h>

#include <string>

using namespace orvane::tavix_capability;
using orvane::device_handler::v1_0::CError;
using orvane::xml_parser::CXMLParser;

namespace {

enum Direction { ToNvr, ToCamera };

// Stands for a thrown CError in the expected column, apart from the empty string that means no
// match.
const char* const kThrows = "<throws>";
const char* const kNvrError = "The NVR value conversion is fail.";
const char* const kCameraError = "The Camera value conversion is fail.";

// The conversion's result, or kThrows after checking the error it threw.
std::string convert(const std::string& element, Direction direction, const std::string& value) {
    // Parser and map are built outside the try, so an error thrown while building would escape and
    // fail the test. Malformed ranges must therefore be accepted here and refused only on
    // conversion.
    CXMLParser parser(element.data(), static_cast<int>(element.size()));
    const CValueMap map(parser.GetRootNode());
    try {
        return direction == ToNvr ? map.GetNvrValue(value) : map.GetCameraValue(value);
    } catch (const CError& e) {
        // The error must also name the direction that failed, so its details are compared with the
        // text for that direction.
        EXPECT_EQ(e.getCode(), orvane::device_handler::RTN_FAILURE);
        EXPECT_EQ(e.getOrigin(), orvane::device_handler::ORIGIN_HANDLER);
        EXPECT_EQ(e.getDetails(), direction == ToNvr ? kNvrError : kCameraError);
        return kThrows;
    }
}

std::string list(const std::string& text) { return "<ValueMap type='list'>" + text + "</ValueMap>"; }
std::string range(const std::string& text) { return "<ValueMap type='range'>" + text + "</ValueMap>"; }

} // namespace

TEST(ValueMap, Conversions) {
    struct Case {
        const char* what;
        // In a list, a pair is kept only if neither side was used before: 1=a,1=b,2=a keeps just
        // 1=a. Blanks and line breaks belong to the values, so the second pair of "1=a, 2=b" has
        // the camera value " 2". A range needs six numbers, split at commas and equals signs
        // alike; later ones are ignored and fewer throw.
        std::string element;
        // A range subtracts the source base, divides by the source step, multiplies by the target
        // step and adds the target base. The second pair holds the bases and the third the steps.
        // With 0=0,1=1,10=1, camera value 25 gives (25-1)/10 = 2, then 2*1+1 = 3; back again,
        // (3-1)/1 = 2, then 2*10+1 = 21, so the way back can lose the remainder.
        Direction direction;
        // A range reads the value leniently: "  7x" counts as 7 and "abc" as 0. The numbers in the
        // map are strict, and a blank before one makes the conversion throw.
        std::string value;
        // A zero step throws only in the direction that divides by it. Results must fit 32 bits at
        // each step: -2147483648 divided by -1 throws, while 2147483646 minus a base of -1 gives
        // 2147483647 and passes.
        std::string expected;
    } cases[] = {
        {"list: camera to NVR", list("1=low,2=high"), ToNvr, "1", "low"},
        {"list: NVR to camera", list("1=low,2=high"), ToCamera, "high", "2"},
        {"list: unknown value", list("1=low,2=high"), ToNvr, "3", ""},
        {"list: first pair wins", list("1=a,1=b,2=a"), ToNvr, "1", "a"},
        {"list: reused NVR side drops the pair", list("1=a,1=b,2=a"), ToNvr, "2", ""},
        {"list: reused camera side drops the pair", list("1=a,1=b,2=a"), ToCamera, "b", ""},
        {"list: blank belongs to the value", list("1=a, 2=b"), ToNvr, "2", ""},
        {"list: blank belongs to the value (2)", list("1=a, 2=b"), ToNvr, " 2", "b"},
        {"list: extra fields ignored", list("x=y=z"), ToNvr, "x", "y"},
        {"list: extra fields ignored (2)", list("x=y=z"), ToCamera, "z", ""},
        {"list: empty NVR value", list("1=,2=b"), ToCamera, "", "1"},
        {"list: no pair", list("abc"), ToNvr, "abc", ""},
        {"list: empty", list(""), ToCamera, "", ""},
        {"list: on its own line", list("\n  1=a,2=b\n"), ToNvr, "1", ""},
        {"list: on its own line (2)", list("\n  1=a,2=b\n"), ToNvr, "2", "b\n"},
        {"range: base 1, step 1", range("0=0,0=1,1=1"), ToNvr, "5", "6"},
        {"range: reverse", range("0=0,0=1,1=1"), ToCamera, "6", "5"},
        {"range: not a number reads as 0", range("0=0,0=1,1=1"), ToNvr, "abc", "1"},
        {"range: leading number", range("0=0,0=1,1=1"), ToNvr, "  7x", "8"},
        {"range: divides before it multiplies", range("0=0,1=1,10=1"), ToNvr, "25", "3"},
        {"range: reverse steps", range("0=0,1=1,10=1"), ToCamera, "3", "21"},
        {"range: truncates toward zero", range("0=0,1=1,10=1"), ToNvr, "-5", "1"},
        {"range: zero camera step", range("0=0,1=1,0=1"), ToNvr, "4", kThrows},
        {"range: zero step unused the other way", range("0=0,1=1,0=1"), ToCamera, "4", "1"},
        {"range: zero NVR step", range("0=0,1=1,1=0"), ToCamera, "4", kThrows},
        {"range: four numbers", range("0=0,1=1"), ToNvr, "1", kThrows},
        {"range: four numbers (camera)", range("0=0,1=1"), ToCamera, "1", kThrows},
        {"range: blank before a number", range(" 0=0,0=1,1=1"), ToNvr, "1", kThrows},
        {"range: on its own line", range("\n  0=0,0=1,1=1\n"), ToCamera, "1", kThrows},
        {"range: empty field", range("0=,0=1,1=1"), ToNvr, "1", kThrows},
        {"range: commas only", range("0,0,0,1,1,1"), ToNvr, "5", "6"},
        {"range: empty items add nothing", range("0=0,,0=1,1=1,"), ToNvr, "5", "6"},
        {"range: fields after the sixth", range("0=0,0=1,1=1,9=9"), ToNvr, "5", "6"},
        {"range: negative steps", range("0=0,10=-10,-2=3"), ToNvr, "6", "-4"},
        // Overflow of the 32-bit arithmetic: refused, never wrapped or trapped.
        {"range: quotient beyond 32 bits", range("0=0,0=0,-1=1"), ToNvr, "-2147483648", kThrows},
        {"range: product beyond 32 bits", range("0=0,0=0,1=2147483647"), ToNvr, "2", kThrows},
        {"range: value beyond 32 bits", range("0=0,0=0,1=1"), ToNvr, "4294967297", kThrows},
        {"range: value beyond 64 bits", range("0=0,0=0,1=1"), ToCamera, "99999999999999999999", kThrows},
        {"range: difference beyond 32 bits", range("0=0,-2147483648=0,1=1"), ToNvr, "2147483647", kThrows},
        {"range: extreme but fitting", range("0=0,-1=0,1=1"), ToNvr, "2147483646", "2147483647"},
        {"range: number beyond 32 bits in the map", range("0=0,0=0,1=2147483648"), ToNvr, "1", kThrows},
        {"no type", "<ValueMap>1=a</ValueMap>", ToNvr, "1", ""},
        {"other type", "<ValueMap type='set'>0=0,0=1,1=1</ValueMap>", ToCamera, "1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.element, c.direction, c.value), c.expected) << c.what;

    // A map built without a node has no type and finds no match in either direction.
    EXPECT_EQ(CValueMap().GetNvrValue("1"), "");
    EXPECT_EQ(CValueMap().GetCameraValue("1"), "");
}

TEST(ValueMap, ListParser) {
    typedef boost::bimap<std::string, std::string> Pairs;
    // Only 1=a and 2=b survive: 2=c repeats a left side, 3=a repeats a right side, the empty item
    // adds nothing and 4 has no partner.
    const Pairs pairs = CastFromString<Pairs>("1=a,,2=b,2=c,3=a,4");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.left.at("1"), "a");
    EXPECT_EQ(pairs.right.at("b"), "2");
    EXPECT_TRUE(CastFromString<Pairs>("").empty());
}
