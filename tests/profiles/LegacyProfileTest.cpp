/*
 * Checks how a profile XML file becomes a capability record and which error text is left when part
 * of it cannot be read. A test gives CTavixXmlProfile a path, calls initXmlProfile, and only then
 * looks at getErrMsg and getCamCaps. Larger cases come from fixture files, small ones from XML
 * written through CTempProfile. Return value and error text are separate results: a lenient group
 * can leave a message while the call still succeeds, whereas a stopping group makes it fail and
 * leaves the later groups unread.
 */
#include <profiles/legacyProfile.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using orvane::tavix_camera_base::v1_0::TavixCamCapabilities;
using orvane::tavix_utility::v1_0::CTavixXmlProfile;

namespace {

// A braced list containing commas needs extra parentheses inside EXPECT_EQ, because the
// preprocessor splits macro arguments at any comma outside parentheses.
typedef std::vector<std::string> Names;

std::string fixture(const std::string& name) {
    return (std::filesystem::path(PROFILES_TEST_DATA_DIR) / name).string();
}

// A profile written for one test, removed afterwards.
class CTempProfile {
public:
    explicit CTempProfile(const std::string& text) {
        std::string pattern = (std::filesystem::temp_directory_path() / "legacy-XXXXXX").string();
        // mkstemp creates the file and overwrites the six X characters in place, so it needs a
        // writable buffer, and the name can be copied only after this call.
        const int fd = mkstemp(&pattern[0]);
        if (fd >= 0)
            close(fd);
        m_path = pattern;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a profile opens it.
        std::ofstream(m_path) << text;
    }
    // remove reports an absent file by returning false and does not throw, so a test may delete
    // the file itself first, as ReadOnceOnly does.
    ~CTempProfile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

TEST(LegacyProfile, ReadsStrictAndLenientGroups) {
    CTavixXmlProfile profile(fixture("legacy_full.xml"));
    ASSERT_TRUE(profile.initXmlProfile()) << profile.getErrMsg();
    // The lenient PTZ group's failure stays behind; the groups after it were read.
    EXPECT_EQ(profile.getErrMsg(), "error processing PtzPresetCount::DefaultValue is empty");
    // The record is const, so maps are read with at(): a missing key throws and fails the test
    // instead of quietly adding an empty entry.
    const TavixCamCapabilities caps = profile.getCamCaps();

    // A root-level "UnitOemName" counts as a unit group element: named, nothing read from it.
    EXPECT_EQ(caps.unitProperties, (Names{"UnitProperties", "UnitOemName", "UnitSerial", "UnitOemName"}));
    EXPECT_EQ(caps.unitOemName, "OEM1");

    // The name lists checked here begin with the group's own name, followed by its elements in
    // reading order.
    EXPECT_EQ(caps.interfaceProperties,
              (Names{"InterfaceProperties", "InterfaceCount", "InterfaceMac", "InterfaceBandwidthCap"}));
    EXPECT_EQ(caps.interfaceCount.baseValue, 1);
    EXPECT_EQ(caps.interfaceCount.defaultValue, 2);
    // The reader tests pair type 1 with "list", 2 with "bool" and 3 with "map"; 0 goes with
    // "range" and with no type.
    EXPECT_EQ(caps.interfaceBandwidthCap.type, 1);
    EXPECT_EQ(caps.interfaceBandwidthCap.validValues, (Names{"10M", "100M"}));

    // Conditional fallback: the plain field keeps what was read before the condition.
    EXPECT_EQ(caps.lensProperties, (Names{"LensProperties", "LensFocus", "LensFocusMethods"}));
    EXPECT_EQ(caps.lensFocus.defaultValue, "auto");
    ASSERT_EQ(caps.lensFocusByCondition.size(), 2u);
    // The key is the whole condition text, so a lookup needs "camera=0" and not the number alone.
    EXPECT_EQ(caps.lensFocusByCondition.at("camera=0").validValues, (Names{"near", "far"}));
    EXPECT_EQ(caps.lensFocusByCondition.at("camera=1").defaultValue, "near");
    EXPECT_EQ(caps.lensFocusByCondition.at("camera=1").validValues, Names{"far"});
    EXPECT_TRUE(caps.lensFocusMethods.empty()) << "only a root-level element is the lens-method group";

    EXPECT_EQ(caps.ptzMethods, (Names{"PtzMethods", "PtzNudge", "PtzSpeedFocus", "PtzFlip"}));
    EXPECT_EQ(caps.ptzNudge.pan, (std::vector<int>{1, 2}));
    // An axis given by condition fills only its map, here under the integer key 3, and the plain
    // list stays empty.
    EXPECT_TRUE(caps.ptzNudge.zoom.empty());
    EXPECT_EQ(caps.ptzNudge.zoomByCondition.at(3), std::vector<int>{7});
    EXPECT_EQ(caps.ptzNudge.iris, std::vector<int>{5});
    EXPECT_EQ(caps.ptzSpeed.focus, (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(caps.videoEventProperties, (Names{"VideoEventProperties", "VideoEventTypes"}));
    EXPECT_EQ(caps.videoEventTypes.at("face"), "2");

    // A name is recorded before its value is read, so the element that failed is still listed.
    EXPECT_EQ(caps.ptzProperties, (Names{"PtzProperties", "PtzPresetCount"}));
    EXPECT_EQ(caps.ptzPatternCount.defaultValue, 0) << "the failing group stopped there";

    EXPECT_EQ(caps.vpaProperties, (Names{"VpaProperties", "VpaBrightness", "VpaPanoramicDewarp"}));
    EXPECT_EQ(caps.vpaBrightness.defaultValue, "50");
    EXPECT_EQ(caps.vpaBrightness.type, 0) << "\"range\" is no kind of the legacy format";
    EXPECT_EQ(caps.vpaBrightness.validValues, (Names{"0", "100", "10"}));
    EXPECT_EQ(caps.vpaPanoramicDewarp, "off");

    // The three levels are stream id, codec and condition value; a URL without a condition sits
    // under 0.
    const auto& url = caps.videoStreams.at(1).at("h264").at(0);
    EXPECT_EQ(url.protocol, "rtsp");
    EXPECT_EQ(url.port, "8554");
    EXPECT_EQ(url.base, "live/ch1");
    // "none" is the codec key of a URL that names no codec.
    EXPECT_EQ(caps.audioStreams.at(2).at("none").at(0).port, "554");
    EXPECT_TRUE(caps.osdProperties.empty());
}

TEST(LegacyProfile, StoppingGroupEndsTheReading) {
    CTavixXmlProfile profile(fixture("legacy_stopping.xml"));
    EXPECT_FALSE(profile.initXmlProfile());
    EXPECT_EQ(profile.getErrMsg(), "error processing VideoCodecId::invalid ValidValues @1:( mjpeg )");
    TavixCamCapabilities caps = profile.getCamCaps();
    EXPECT_EQ(caps.videoCodecProperties, (Names{"VideoCodecProperties", "VideoCodecCount", "VideoCodecId"}));
    EXPECT_EQ(caps.videoCodecCount.defaultValue, 3);
    // Pairs are stored one by one: h264=2 at position 0 stays although the piece at position 1 has
    // no "=" and fails the element.
    EXPECT_EQ(caps.videoCodecId, (std::map<std::string, std::string>{{"h264", "2"}}));
    EXPECT_TRUE(caps.videoCodecMaxStreams.empty());
    EXPECT_TRUE(caps.vpaProperties.empty());

    // A second attempt reads into the same record: names are appended once more.
    EXPECT_FALSE(profile.initXmlProfile());
    // caps is a snapshot, so it has to be fetched again to show what the second attempt added.
    caps = profile.getCamCaps();
    EXPECT_EQ(caps.unitProperties, (Names{"UnitProperties", "UnitOemName", "UnitProperties", "UnitOemName"}));
}

TEST(LegacyProfile, PropertyFailureTexts) {
    // Messages are built as "error processing", the element name, "::" and the reader's own
    // reason. A stream without an id has no reason, so its text ends right after the colons.
    struct Row {
        const char* what;
        const char* xml;
        bool ok;
        const char* errMsg;
    } rows[] = {
        {"conditional where none is allowed",
         "<Camera><VpaProperties><VpaBrightness><ValidValues type=\"condition\"/></VpaBrightness></VpaProperties>"
         "</Camera>",
         false, "error processing VpaBrightness::condition"},
        {"stream without id", "<Camera><Streams><VideoStream><URL><Base>x</Base></URL></VideoStream></Streams></Camera>",
         false, "error processing VideoStream::"},
        {"lenient group goes on",
         "<Camera><AudioInputProperties><AudioInputCodecId><DefaultValue>x</DefaultValue></AudioInputCodecId>"
         "</AudioInputProperties><CameraProperties><CameraCount><DefaultValue>2</DefaultValue></CameraCount>"
         "</CameraProperties></Camera>",
         true, "error processing AudioInputCodecId::invalid DefaultValue( x )"},
        {"empty camera", "<Camera/>", true, ""},
    };
    for (const Row& row : rows) {
        CTempProfile file(row.xml);
        // A new profile for each row is needed, since a repeated read would append to the record
        // of the row before.
        CTavixXmlProfile profile(file.path());
        EXPECT_EQ(profile.initXmlProfile(), row.ok) << row.what;
        EXPECT_EQ(profile.getErrMsg(), row.errMsg) << row.what;
    }
}

TEST(LegacyProfile, FileLevelFailures) {
    struct Row {
        const char* xml;
        const char* stderrText;
    } rows[] = {
        {"<Camera><Unclosed></Camera>", "Document not parsed successfully. \n"},
        {"<ModelList/>", "document of the wrong type, root node != Camera"},
    };
    for (const Row& row : rows) {
        CTempProfile file(row.xml);
        CTavixXmlProfile profile(file.path());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(profile.initXmlProfile()) << row.xml;
        // Searched for as a part of the output, because the XML library may print diagnostics of
        // its own. These failures reach stderr only and leave getErrMsg empty.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(row.stderrText), std::string::npos) << row.xml;
        EXPECT_EQ(profile.getErrMsg(), "");
        EXPECT_TRUE(profile.getCamCaps().unitProperties.empty());
    }
}

TEST(LegacyProfile, ReadOnceOnly) {
    std::string path;
    {
        CTempProfile file("<Camera><UnitProperties/></Camera>");
        path = file.path();
        CTavixXmlProfile profile(path);
        ASSERT_TRUE(profile.initXmlProfile());
        // With the file gone, a second read could only fail, so success proves that the first
        // result is reused. A failed read is different: StoppingGroupEndsTheReading shows it being
        // repeated.
        std::filesystem::remove(path);
        EXPECT_TRUE(profile.initXmlProfile()) << "not read again";
        EXPECT_EQ(profile.getCamCaps().unitProperties, Names{"UnitProperties"});
    }
}
