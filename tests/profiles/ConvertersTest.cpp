/*
 * Checks the conversions between camera values and the recorder's 1 to 100 scale, along with
 * lenient parsing and splitting helpers. The CTools tests call independent static functions with
 * tables of inputs and results. The last two tests cover CVpaValueConvertor: first the table built
 * from a minimum, maximum and step, then lookups by property name, which need init to have filled
 * the tables and end with release.
 */
#include <profiles/valueConverters.h>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

using orvane::tavix_camera_base::v1_0::STavixString;
using orvane::tavix_camera_base::v1_0::TavixCamCapabilities;
using orvane::tavix_capability::CTools;
using orvane::tavix_capability::CVpaValueConvertor;

namespace {

// One conversion: the input, the low and high end of the camera's range, and the expected result.
// For the functions named from..., the input is the percentage.
struct ScaleRow {
    int in, lo, hi, out;
};

STavixString values(std::vector<std::string> v) {
    STavixString s;
    s.validValues = std::move(v);
    return s;
}

} // namespace

// The scale starts at 1, so the low end of a range gives 1 and not 0. Fractions are cut off: 128
// of 255 is 50.2 percent and gives 50. A range with equal ends gives 100, which avoids a division
// by zero.
TEST(Converters, ToPercentage) {
    const ScaleRow rows[] = {
        {50, 0, 100, 50}, {0, 0, 255, 1}, {255, 0, 255, 100}, {128, 0, 255, 50}, {7, 5, 5, 100},
        // wide ranges no longer overflow
        {INT_MAX, INT_MIN, INT_MAX, 100}, {INT_MIN, INT_MIN, INT_MAX, 1}, {0, INT_MIN, INT_MAX, 50},
    };
    for (const ScaleRow& r : rows)
        EXPECT_EQ(CTools::toPercentage(r.in, r.lo, r.hi), r.out) << r.in << " in " << r.lo << ".." << r.hi;
}

// 50 percent of 255 is 127.5 and gives 127. Since 1 is the bottom of the scale, it maps to the low
// end itself, 0, and not to one percent of the range.
TEST(Converters, FromPercentage) {
    const ScaleRow rows[] = {
        {50, 0, 255, 127}, {1, 0, 255, 0}, {100, 0, 255, 255},
        {1, INT_MIN, INT_MAX, INT_MIN}, {100, INT_MIN, INT_MAX, INT_MAX},
        {INT_MIN, 0, INT_MAX, INT_MIN}, // saturates instead of wrapping
    };
    for (const ScaleRow& r : rows)
        EXPECT_EQ(CTools::fromPercentage(r.in, r.lo, r.hi), r.out) << r.in << " in " << r.lo << ".." << r.hi;
}

TEST(Converters, ReversePercentages) {
    const ScaleRow to[] = {
        {1, 1, 10, 100}, {10, 1, 10, 10}, {3, 0, 6, 57}, {100, 0, 200, 51}, {0, 0, 255, 100}, {255, 0, 255, 1},
        {0, 1, 0, 100}, // empty range: no division by zero
        {INT_MIN, INT_MIN, INT_MAX, 100},
    };
    for (const ScaleRow& r : to)
        EXPECT_EQ(CTools::toReversePercentage(r.in, r.lo, r.hi), r.out) << r.in << " in " << r.lo << ".." << r.hi;
    // Not an exact inverse: 255 in 0..255 converts to 1, but 1 converts back to 253. The low end
    // does survive the round trip, from 0 to 100 and back to 0.
    const ScaleRow from[] = {
        {100, 1, 10, 1}, {50, 0, 6, 3}, {1, 0, 255, 253}, {100, 0, 255, 0}, {100, INT_MIN, INT_MAX, INT_MIN},
    };
    for (const ScaleRow& r : from)
        EXPECT_EQ(CTools::fromReversePercentage(r.in, r.lo, r.hi), r.out) << r.in << " in " << r.lo << ".." << r.hi;
}

TEST(Converters, TextOverloadsReadLeniently) {
    // The text forms give the same results as the integer rows above, here 128 in 0..255, but
    // accept a leading space and trailing letters.
    EXPECT_EQ(CTools::toPercentage(std::string("128"), " 0", "255x"), "50");
    EXPECT_EQ(CTools::fromPercentage(std::string("50"), "0", "255"), "127");
    EXPECT_EQ(CTools::toReversePercentage(std::string("3"), "0", "6"), "57");
    EXPECT_EQ(CTools::fromReversePercentage(std::string("50"), "0", "6"), "3");
}

TEST(Converters, NumbersFromText) {
    // Reading stops at the first character that does not fit, so "12abc" gives 12. Failure,
    // including overflow, is reported as -1, which a caller cannot tell from a real -1.
    const std::pair<const char*, int> ints[] = {
        {"42", 42}, {" 42", 42}, {"12abc", 12}, {"abc", -1}, {"", -1}, {"2147483648", -1}, {"-2147483648", INT_MIN},
        {"+7", 7}, {"-", -1}, {"99999999999999999999999", -1},
    };
    for (const auto& row : ints)
        EXPECT_EQ(CTools::toInt(row.first), row.second) << '"' << row.first << '"';
    // A bad element becomes -1 and is not dropped, so positions in the result match those in the
    // input.
    EXPECT_EQ(CTools::toVectorInt({"1", "x", " 3"}), (std::vector<int>{1, -1, 3}));

    EXPECT_FLOAT_EQ(CTools::toFloat("1.5abc"), 1.5f);
    // Unreadable text gives 0 for floats, not the -1 used for integers.
    EXPECT_FLOAT_EQ(CTools::toFloat("abc"), 0.0f);
    EXPECT_FLOAT_EQ(CTools::toFloat(" -2e3"), -2000.0f);
    EXPECT_EQ(CTools::toString(-12), "-12");
    EXPECT_EQ(CTools::toString(1.5f), "1.5");
    // Large floats come out in exponent form, so the text may not suit a reader that expects plain
    // digits.
    EXPECT_EQ(CTools::toString(100000000.0f), "1e+08");
}

TEST(Converters, ReplaceAndResolutions) {
    std::string text = "aaa";
    // The result is the number of replacements. Inserted text must not be searched again:
    // replacing a by aa would otherwise find new matches without end.
    EXPECT_EQ(CTools::replaceString(text, "a", "aa"), 3);
    EXPECT_EQ(text, "aaaaaa");
    text = "abc";
    // Empty search text matches at every position, so it is treated as nothing to do.
    EXPECT_EQ(CTools::replaceString(text, "", "x"), 0);
    EXPECT_EQ(text, "abc");

    // Two sizes share each short name, so the way back needs the flag to choose: true turns 4CIF
    // into 704x576, false turns QCIF into 176x120. Unknown texts pass through unchanged in both
    // directions.
    const std::pair<const char*, const char*> toStd[] = {
        {"176x144", "QCIF"}, {"176x120", "QCIF"}, {"352x288", "CIF"}, {"352x240", "CIF"},
        {"704x576", "4CIF"}, {"704x480", "4CIF"}, {"1280x720", "1280x720"},
    };
    for (const auto& row : toStd)
        EXPECT_EQ(CTools::resolutionToStd(row.first), row.second);
    EXPECT_EQ(CTools::resolutionFromStd(true, "4CIF"), "704x576");
    EXPECT_EQ(CTools::resolutionFromStd(false, "QCIF"), "176x120");
    EXPECT_EQ(CTools::resolutionFromStd(false, "D1"), "D1");
}

TEST(Converters, SplittingLinesAndPairs) {
    std::vector<std::string> pieces{"kept"};
    // Appends to the vector and drops empty pieces, unlike CastFromString, which keeps them.
    CTools::splitString(pieces, "a,,b,", ',');
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b"}));

    std::vector<std::string> lines;
    CTools::extractLines("a\r\nb", lines);
    // Carriage return and line feed each end a line, so the pair leaves an empty one between them.
    // The b is missing because no line end follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", ""}));

    std::map<std::string, std::string> pairs;
    // A line without the separator is reported on standard output, so the output is captured to
    // check it and keep it out of the test log.
    testing::internal::CaptureStdout();
    CTools::extractLines("k=v\nx\nk=w\ntail=dropped", '=', pairs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nERROR LINE: x");
    // The later k replaces the earlier one, and the last line is dropped because it has no line
    // end.
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"k", "w"}}));
}

TEST(Converters, StackOfTheCallingThread) {
    std::vector<std::string> frames;
    CTools::getStack(frames, 4);
    EXPECT_FALSE(frames.empty());
    // The frames depend on the build, so just the limit passed in and the presence of some frame
    // are checked.
    EXPECT_LE(frames.size(), 4u);
    std::vector<std::string> none;
    CTools::getStack(none, 0);
    EXPECT_TRUE(none.empty());
}

TEST(Converters, VpaTables) {
    struct Row {
        const char* what;
        // Minimum, maximum and step in that order; further entries are ignored. No entries at all
        // give an empty table, whereas two entries throw, as the check at the end of this test
        // shows.
        std::vector<std::string> validValues;
        const char *nvrMin, *nvrMax, *nvrStep;
        std::map<std::string, std::string> cameraToNvr;
    } rows[] = {
        {"0..100 step 10", {"0", "100", "10"}, "1", "91", "9",
         {{"0", "1"}, {"10", "10"}, {"20", "19"}, {"30", "28"}, {"40", "37"}, {"50", "46"}, {"60", "55"},
          {"70", "64"}, {"80", "73"}, {"90", "82"}, {"100", "91"}}},
        {"negative camera values", {"-10", "10", "5", "ignored"}, "1", "97", "24",
         {{"-10", "1"}, {"-5", "25"}, {"0", "49"}, {"5", "73"}, {"10", "97"}}},
        {"reversed range", {"10", "0", "1"}, "1", "91", "-9", {}},
        {"no entries", {}, "", "", "", {}},
        {"step 0", {"0", "100", "0"}, "", "", "", {}},
        {"less than one step", {"0", "5", "10"}, "", "", "", {}},
        {"too many steps", {"-2147483648", "2147483647", "1"}, "", "", "", {}},
    };
    for (const Row& row : rows) {
        const CVpaValueConvertor::VPA_VALIDVALUE table = CVpaValueConvertor::makeValidValuesTable(values(row.validValues));
        EXPECT_EQ(table.nvrMin, row.nvrMin) << row.what;
        EXPECT_EQ(table.nvrMax, row.nvrMax) << row.what;
        EXPECT_EQ(table.nvrStep, row.nvrStep) << row.what;
        EXPECT_EQ(table.cameraToNvr, row.cameraToNvr) << row.what;
    }

    // With 255 steps the division gives 0, so the 256 camera values share the recorder value 1 and
    // the mapping cannot be reversed uniquely.
    const auto wide = CVpaValueConvertor::makeValidValuesTable(values({"0", "255", "1"}));
    EXPECT_EQ(wide.cameraToNvr.size(), 256u);
    EXPECT_EQ(wide.nvrMax, "1");
    EXPECT_EQ(wide.cameraToNvr.at("255"), "1");

    EXPECT_THROW(CVpaValueConvertor::makeValidValuesTable(values({"0", "100"})), std::out_of_range);
}

TEST(Converters, VpaLookupsAfterInit) {
    TavixCamCapabilities caps;
    caps.vpaBrightness = values({"0", "100", "10"});
    caps.vpaContrast = values({"10", "0", "1"});
    caps.vpaHue = values({"0", "255", "1"});
    // Builds the tables behind the static lookups, so it has to succeed before they are called.
    ASSERT_TRUE(CVpaValueConvertor::init(caps));

    EXPECT_EQ(CVpaValueConvertor::toNvr("VpaBrightness", "20"), "19");
    // Lookups need an exact entry: 25 lies between two steps of 10 and gives an empty text, not a
    // rounded neighbour.
    EXPECT_EQ(CVpaValueConvertor::toNvr("VpaBrightness", "25"), "");
    EXPECT_EQ(CVpaValueConvertor::toNvr("VpaBrightness", "100"), "91");
    EXPECT_EQ(CVpaValueConvertor::toCamera("VpaBrightness", "19"), "20");
    EXPECT_EQ(CVpaValueConvertor::toCamera("VpaHue", "1"), "0") << "first key in text order";
    EXPECT_EQ(CVpaValueConvertor::toNvr("VpaSaturation", "1"), "") << "empty table";
    EXPECT_EQ(CVpaValueConvertor::toNvr("Unknown", "1"), "");
    EXPECT_EQ(CVpaValueConvertor::toCamera("Unknown", "1"), "");

    // The starting texts show whether the call wrote its outputs.
    std::string lo = "x", hi = "x", step = "x";
    EXPECT_TRUE(CVpaValueConvertor::getValidValues("VpaBrightness", lo, hi, step));
    EXPECT_EQ(lo + "," + hi + "," + step, "1,91,9");
    lo = hi = step = "x";
    // The reversed range has an empty map, yet the name is known, so the call returns true without
    // writing anything. A true result alone does not mean that the outputs were set.
    EXPECT_TRUE(CVpaValueConvertor::getValidValues("VpaContrast", lo, hi, step));
    EXPECT_EQ(lo + hi + step, "xxx") << "an empty map leaves the outputs";
    EXPECT_FALSE(CVpaValueConvertor::getValidValues("Unknown", lo, hi, step));
    // The tables are reached through static functions and would otherwise stay filled after this
    // test.
    CVpaValueConvertor::release();
}
