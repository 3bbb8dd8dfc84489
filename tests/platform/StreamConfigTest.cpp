#include <streamconfig/VideoResourceCapabilities.h>
#include <streamconfig/VideoResourceStream.h>

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using namespace orvane::streamconfig;
using boost::none;
using boost::optional;

namespace {

bool hasWhiteSpace(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

} // namespace

TEST(StreamConfig, StreamTextKeepsAllNineValuesAndHoldsNoWhiteSpace) {
    struct Row {
        const char* what;
        std::string codec, resolution;
        int frameRate;
        optional<int> quality;
        optional<std::string> bitRateControl;
        optional<int> bitRate, maxBitRate;
        optional<std::string> profile;
        optional<int> keyFrameInterval;
    };
    const Row rows[] = {
        {"every value set", "H264", "1920x1080", 30, 70, std::string("VBR"), 4096, 8192, std::string("main"), 50},
        {"only the required values", "MJPEG", "640x480", 5, none, none, none, none, none, none},
        {"set to zero and empty is not unset", "MP4V", "", 0, 0, std::string(), 0, 0, std::string(), 0},
        {"every other value set", "H264", "1280x720", 25, none, std::string("CBR"), none, -1, none, 2147483647},
        {"white space and markup in texts", "H 264", "a\tb\nc\rd e", -2147483647 - 1, 1, std::string("<&>\"'"),
         none, none, std::string(" lead and trail "), none},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CVideoResourceStream written(r.codec, r.resolution, r.frameRate, r.quality, r.bitRateControl, r.bitRate,
                                           r.maxBitRate, r.profile, r.keyFrameInterval);
        const std::string text = written.getXmlDump();
        EXPECT_FALSE(hasWhiteSpace(text)) << text;

        const boost::shared_ptr<CVideoResourceStream> read = CVideoResourceStream::getVideoResourceStream(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->getCodec(), r.codec);
        EXPECT_EQ(read->getResolution(), r.resolution);
        EXPECT_EQ(read->getFrameRate(), r.frameRate);
        EXPECT_EQ(read->isQualitySet() ? optional<int>(read->getQuality()) : none, r.quality);
        EXPECT_EQ(read->isBitRateControlSet() ? optional<std::string>(read->getBitRateControl()) : none,
                  r.bitRateControl);
        EXPECT_EQ(read->isBitRateSet() ? optional<int>(read->getBitRate()) : none, r.bitRate);
        EXPECT_EQ(read->isMaxBitRateSet() ? optional<int>(read->getMaxBitRate()) : none, r.maxBitRate);
        EXPECT_EQ(read->isProfileSet() ? optional<std::string>(read->getProfile()) : none, r.profile);
        EXPECT_EQ(read->isKeyFrameIntervalSet() ? optional<int>(read->getKeyFrameInterval()) : none,
                  r.keyFrameInterval);
        EXPECT_EQ(read->getXmlDump(), text);
    }
}

TEST(StreamConfig, OtherTextsGiveNoStream) {
    const char* const base = "<Codec>H264</Codec><Resolution>1x1</Resolution>";
    const std::string rows[] = {
        "",
        "H264",
        "<VideoResourceStream>",
        std::string("<Other>") + base + "<FrameRate>5</FrameRate></Other>",
        std::string("<VideoResourceStream>") + base + "</VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>5x</FrameRate></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>99999999999</FrameRate></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>5</FrameRate><Quality/></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>5</FrameRate><FrameRate>6</FrameRate></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>5</FrameRate><Colour>1</Colour></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate><b>5</b></FrameRate></VideoResourceStream>",
        std::string("<VideoResourceStream>") + base + "<FrameRate>5</FrameRate>x</VideoResourceStream>",
        std::string("<!DOCTYPE VideoResourceStream [<!ENTITY e \"H264\">]><VideoResourceStream>") + base +
            "<FrameRate>5</FrameRate></VideoResourceStream>",
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CVideoResourceStream::getVideoResourceStream(text));
    }
}

TEST(StreamConfig, CapabilitiesTextHoldsTheGivenCodecsOnly) {
    CValueSet frameRates{"FrameRates", 1, 30, 1, none, 25};
    CValueSet qualities{"Qualities", none, none, none, std::vector<int32_t>{10, 50, 90}, 10};
    auto mjpeg = boost::make_shared<CVideoMjpegCaps>(std::vector<std::string>{"640x480", "320x240"}, frameRates,
                                                     qualities);
    mjpeg->setDefaultResolution("640x480");
    auto h264 = boost::make_shared<CVideoH264Caps>(std::vector<std::string>{"1280x720"}, frameRates,
                                                   std::vector<std::string>{"CBR", "VBR"}, CValueSet(), CValueSet(),
                                                   std::vector<std::string>{"main"}, qualities, CValueSet());
    h264->setDefaultResolution("1280x720");
    h264->setDefaultProfile("main");
    h264->setDefaultBitRateControl("VBR");

    EXPECT_EQ(CVideoResourceCapabilities(none, none, none).getXmlDump(),
              "<VideoResourceCapabilities></VideoResourceCapabilities>");
    const std::string text = CVideoResourceCapabilities(mjpeg, none, h264).getXmlDump();
    EXPECT_EQ(text,
              "<VideoResourceCapabilities>"
              "<MJPEG><Resolutions default=\"640x480\"><Value>640x480</Value><Value>320x240</Value></Resolutions>"
              "<FrameRates name=\"FrameRates\" min=\"1\" max=\"30\" step=\"1\" default=\"25\"></FrameRates>"
              "<Qualities name=\"Qualities\" default=\"10\"><Value>10</Value><Value>50</Value><Value>90</Value>"
              "</Qualities></MJPEG>"
              "<H264><Resolutions default=\"1280x720\"><Value>1280x720</Value></Resolutions>"
              "<FrameRates name=\"FrameRates\" min=\"1\" max=\"30\" step=\"1\" default=\"25\"></FrameRates>"
              "<BitRateControls default=\"VBR\"><Value>CBR</Value><Value>VBR</Value></BitRateControls>"
              "<BitRates default=\"0\"></BitRates><MaxBitRates default=\"0\"></MaxBitRates>"
              "<Profiles default=\"main\"><Value>main</Value></Profiles>"
              "<Qualities name=\"Qualities\" default=\"10\"><Value>10</Value><Value>50</Value><Value>90</Value>"
              "</Qualities><KeyFrameIntervals default=\"0\"></KeyFrameIntervals></H264>"
              "</VideoResourceCapabilities>");
}
