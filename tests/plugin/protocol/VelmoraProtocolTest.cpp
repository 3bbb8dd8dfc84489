// The Velmora device protocol: the event feed's line grammar, the command answers and the
// stream URLs' ports.
#include <velmora/velmoraProtocol.h>

#include <gtest/gtest.h>

namespace {

using namespace orvane::velmora_camera::protocol;
using orvane::tavix_utility::v1_0::DCState;
using orvane::tavix_utility::v1_0::DC_CLOSED;
using orvane::tavix_utility::v1_0::DC_OPEN;

TEST(VelmoraProtocol, DryContactLines) {
    struct Row {
        const char* what;
        std::string body;
        int input;
        bool reported;
        DCState state;
    };
    const Row rows[] = {
        {"closed", "input:0=closed", 0, true, DC_CLOSED},
        {"open with CRLF", "input:0=open\r\n", 0, true, DC_OPEN},
        {"last line of the input wins", "input:0=open\ninput:1=open\ninput:0=closed\n", 0, true, DC_CLOSED},
        {"other input only", "input:1=closed", 0, false, DC_OPEN},
        {"index 12 is not 1", "input:12=closed", 1, false, DC_OPEN},
        {"unknown word skipped", "input:0=closed\ninput:0=ajar", 0, true, DC_CLOSED},
        {"state word case matters", "input:0=CLOSED", 0, false, DC_OPEN},
        {"motion lines are not contacts", "motion:0=start", 0, false, DC_OPEN},
        {"blanks around a line", "  input:0=closed \t", 0, true, DC_CLOSED},
        {"no index", "input:=closed", 0, false, DC_OPEN},
        {"signed index", "input:-0=closed", 0, false, DC_OPEN},
        {"oversized index", "input:00000000000=closed", 0, false, DC_OPEN},
        {"no separator", "input0closed", 0, false, DC_OPEN},
        {"empty body", "", 0, false, DC_OPEN},
        {"binary noise", std::string("\0\xff=:\n", 5), 0, false, DC_OPEN},
    };
    for (const Row& row : rows) {
        DCState state = DC_OPEN;
        EXPECT_EQ(ParseDryContact(row.body, row.input, state), row.reported) << row.what;
        EXPECT_EQ(state, row.state) << row.what;
    }
}

TEST(VelmoraProtocol, MotionLines) {
    orvane::device_handler::MotionDetectState state = orvane::device_handler::MOTION_DETECT_INACTIVE;
    ASSERT_TRUE(ParseMotion("motion:2=start\n", 2, state));
    EXPECT_EQ(state, orvane::device_handler::MOTION_DETECT_ACTIVE);
    ASSERT_TRUE(ParseMotion("motion:2=start\nmotion:2=stop", 2, state));
    EXPECT_EQ(state, orvane::device_handler::MOTION_DETECT_INACTIVE);
    EXPECT_FALSE(ParseMotion("input:2=closed", 2, state));
}

TEST(VelmoraProtocol, CommandAnswers) {
    EXPECT_FALSE(CheckCommandAnswer("OK\r\n"));
    EXPECT_FALSE(CheckCommandAnswer("ok"));
    EXPECT_TRUE(CheckCommandAnswer("ERROR busy\r\n"));
    EXPECT_TRUE(CheckCommandAnswer(""));
    EXPECT_TRUE(CheckCommandAnswer("OK then not\r\n"));
    EXPECT_EQ(ResourceValue("2.4.1\r\nrest"), "2.4.1");
    EXPECT_EQ(ResourceValue(std::string(1000, 'x')).size(), 256u);
}

TEST(VelmoraProtocol, ResourceKeysAreEscaped) {
    EXPECT_EQ(ResourceRequest("firmware").ToString("cam"), "http://cam/cgi-bin/vel/resource.cgi?key=firmware");
    EXPECT_EQ(ResourceRequest("a&b=c").ToString("cam"), "http://cam/cgi-bin/vel/resource.cgi?key=a%26b%3Dc");
}

TEST(VelmoraProtocol, DefaultPortOfStreamUrls) {
    struct Row {
        const char* url;
        const char* expected;
    };
    const Row rows[] = {
        {"http://10.0.0.5/cgi-bin/vel/mjpeg.cgi", "http://10.0.0.5:8080/cgi-bin/vel/mjpeg.cgi"},
        {"http://u:p%40ss@10.0.0.5/events", "http://u:p%40ss@10.0.0.5:8080/events"},
        {"http://u:pa:ss@cam/events?x=1", "http://u:pa:ss@cam:8080/events?x=1"},
        {"https://cam", "https://cam:8080"},
        {"http://cam:81/x", "http://cam:81/x"},
        {"http://[fe80::1]/x", "http://[fe80::1]:8080/x"},
        {"http://[fe80::1]:81/x", "http://[fe80::1]:81/x"},
        {"rtsp://cam/live", "rtsp://cam/live"},
        {"not a url", "not a url"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WithDefaultPort(row.url, 8080), row.expected) << row.url;
}

} // namespace
