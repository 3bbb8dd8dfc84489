/*
 * Checks the property table in both directions: name to row through lookUpPropertyId, and id to
 * name and back through the stream operators that boost::lexical_cast uses. Fixed rows pin the
 * numbers, and a loop over the whole id range checks that names are unique and reversible. The
 * other tests cover refusal: an unknown name gives a null row, and a bad id or word sets failbit.
 */
#include <profiles/propertyIds.h>

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <set>
#include <sstream>
#include <string>

using namespace orvane::tavix_handler_base;

TEST(PropertyIds, LookUpNamesAndGroups) {
    struct Case {
        const char* name;
        int id;
        // Groups do not follow id order: ids 69 and 71 are in group 9 with 70 in group 10 between
        // them, and ids 126 and 147 are in group 10 again.
        int group;
    } cases[] = {
        {"UnitProperties", 0, 0},
        {"UnitModelSupported", 6, 0},
        {"InterfaceProperties", 7, 1},
        {"CameraMaxStreams", 15, 2},
        {"LensFocusWindow", 23, 3},
        {"LensFocusMethods", 24, 4},
        {"VpaSaturation", 38, 5},
        {"VideoCodecResolutionList", 44, 6},
        {"VideoResourceCapabilities", 58, 7},
        {"AudioInputCodecQuality", 68, 8},
        {"PtzProperties", 69, 9},
        {"PtzMethods", 70, 10},
        {"PtzEnabled", 71, 9},
        {"PtzBusAddress", 85, 9},
        {"VideoEventGetConfig", 90, 11},
        {"VideoAnalyticsStreamType", 94, 12},
        {"DryContactInputActiveState", 99, 13},
        {"RelayOutputState", 102, 14},
        {"RelayOutputMethods", 103, 15},
        {"RelayOutputPulse", 104, 15},
        {"OsdProperties", 105, 16},
        {"OsdTextColour", 113, 16},
        {"OsdGraphicBlink", 125, 16},
        {"PtzNudge", 126, 10},
        {"PtzSpeedIris", 147, 10},
    };
    for (const Case& c : cases) {
        const SEpPropertyEntry* row = lookUpPropertyId(c.name);
        // ASSERT ends the test on a missing name, since the lines below dereference row.
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->id, c.id) << c.name;
        EXPECT_EQ(row->group, c.group) << c.name;
    }
}

TEST(PropertyIds, EveryIdentifierRoundTripsThroughItsName) {
    std::set<std::string> seen;
    for (int i = 0; i < EP_PROPERTY_COUNT; ++i) {
        const std::string name = boost::lexical_cast<std::string>(static_cast<EP_PROPERTY_ID>(i));
        // insert gives false in second for a name already seen, so two ids sharing a name fail
        // here.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_GE(name.size(), 6u);
        EXPECT_LE(name.size(), 26u);
        const SEpPropertyEntry* row = lookUpPropertyId(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->id, i);
        EXPECT_EQ(boost::lexical_cast<EP_PROPERTY_ID>(name), i);
    }
}

TEST(PropertyIds, UnknownNamesGiveNothing) {
    const char* cases[] = {
        "unitproperties",              // letter case counts
        "Unit",                        // shorter than any name
        "DryContactInputActiveStates", // 27 characters
        "RelativePan",                 // has an XPath but is no property
        "PtzSpeedIri",                 // prefix of a name
        "PtzSpeedIrisX",               // a name and more
        "",
    };
    for (const char* name : cases)
        EXPECT_EQ(lookUpPropertyId(name), nullptr) << name;
    // A name with an embedded NUL must not match the name before it.
    EXPECT_EQ(lookUpPropertyId(std::string("PtzFlip\0x", 9)), nullptr);
    // A null pointer must be refused even when the length given with it is plausible.
    EXPECT_EQ(CEpPropertyHash::lookup_propertyid(nullptr, 8), nullptr);
}

TEST(PropertyIds, StreamOperators) {
    // One id past the last, 147, and one below the first. Exactly failbit is expected, and nothing
    // may be written.
    for (int bad : {148, -1}) {
        std::ostringstream os;
        os << static_cast<EP_PROPERTY_ID>(bad);
        EXPECT_EQ(os.rdstate(), std::ios_base::failbit) << bad;
        EXPECT_EQ(os.str(), "") << bad;
    }
    std::ostringstream os;
    os << static_cast<EP_PROPERTY_ID>(113);
    EXPECT_EQ(os.str(), "OsdTextColour");

    // Extraction skips the leading blanks and stops before the next one, so " rest" stays in the
    // stream.
    std::istringstream is("  VideoCodecProfile rest");
    EP_PROPERTY_ID id = EP_UnitProperties;
    is >> id;
    EXPECT_EQ(id, 54);
    EXPECT_EQ(is.rdbuf()->sgetc(), ' ');
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "rest");

    std::istringstream bad("NoSuchProperty");
    // Preset to a known id, to show that a failed extraction leaves the variable as it was.
    id = EP_PtzFlip;
    bad >> id;
    EXPECT_TRUE(bad.fail());
    EXPECT_EQ(id, EP_PtzFlip);
}
