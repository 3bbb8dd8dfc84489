// Video stream configuration: its text form, its keys in the input database with profile
// defaults written back, the per-stream values, and the resource properties.
#include "CameraProfileKit.h"

#include <support/LogCapture.h>

#include <boost/lexical_cast.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

using namespace cameratest;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::tavix_camera_base::v1_0;
using orvane::fakehost::ConfigStore;
using orvane::fakehost::SyslogCapture;
using orvane::handler_impl::H264;
using orvane::handler_impl::MJPEG;
using orvane::handler_impl::SVideoStreamId;

namespace {

// Drives a camera loaded with one inline profile and compares what a read returns with what the
// input database holds and which writes its journal recorded. Tests that check writes clear the
// journal just before the call, so only that call's writes count. The profile gives H264 values,
// with a resolution default for stream 0 only, and gives MJPEG little more than its codec entry,
// so MJPEG reads show the fixed fallbacks. The resource test swaps in a camera whose push to the
// device is counted and steered; the text form and resolution picking need no camera at all.
const std::string kProfile = Profile(R"(
  <VideoCodecProperties>
    <VideoCodecCount><DefaultValue>2</DefaultValue></VideoCodecCount>
    <VideoCodecId>
      <DefaultValue conditions="camera=0,index=0">H264</DefaultValue>
      <DefaultValue conditions="camera=0,index=1">MJPEG</DefaultValue>
    </VideoCodecId>
    <VideoCodecMaxStreams><DefaultValue conditions="codec=H264">3</DefaultValue><DefaultValue>0</DefaultValue></VideoCodecMaxStreams>
    <VideoCodecResolution>
      <ValidValues type="list">1280x720,640x480</ValidValues>
      <DefaultValue conditions="input=0,codec=H264,stream=0">1280x720</DefaultValue>
    </VideoCodecResolution>
    <VideoCodecFrameRate><DefaultValue conditions="input=0,codec=H264">25</DefaultValue></VideoCodecFrameRate>
    <VideoCodecBitRate>
      <ValidValues type="range">64,8192,64</ValidValues>
      <DefaultValue conditions="codec=H264">4096</DefaultValue>
    </VideoCodecBitRate>
    <VideoCodecBitRateControl><DefaultValue conditions="codec=H264">CBR</DefaultValue></VideoCodecBitRateControl>
  </VideoCodecProperties>
  <VideoResourceProperties>
    <VideoResourceCapabilities>
      <ResourceCapability conditions="camera=0,resourceId=1">
        <Codec id="H264">
          <Resolution><ValidValues>1280x720</ValidValues><DefaultValue>1280x720</DefaultValue></Resolution>
        </Codec>
      </ResourceCapability>
    </VideoResourceCapabilities>
  </VideoResourceProperties>)");

// Flattens the journal into ordered pairs, so one EXPECT_EQ covers keys, values, order and the
// absence of extra writes.
std::vector<std::pair<std::string, std::string>> Writes(const ConfigStore& store) {
    std::vector<std::pair<std::string, std::string>> writes;
    for (const ConfigStore::Write& write : store.journal())
        writes.emplace_back(write.key, write.value);
    return writes;
}

// A vendor camera that pushes configurations to the device.
class PushingCamera : public CTavixCamera {
public:
    using CTavixCamera::CTavixCamera;
    using CTavixCamera::SetVideoConfigToCamera;

    // Stands in for the push to the device. The config is passed by reference, so an altered bit
    // rate, flagged through changed, travels back to the caller, which then stores it. The
    // using-declaration above keeps any base overloads visible that this override would otherwise
    // hide.
    CError SetVideoConfigToCamera(TavixVideoCfgInDb& config, const SVideoStreamId&, int) override {
        ++pushes;
        if (alterBitRate) {
            config.config.bitRate = *alterBitRate;
            config.changed = true;
        }
        return pushResult;
    }
    // Sets the inherited flag that decides who pushes: SetVideoResourceConfig at once when off, or
    // SyncVideoCodecProperties when on.
    void pushAtStreamStart(bool on) { pushCfgAtStreamStart = on; }

    int pushes = 0;
    CError pushResult;
    // Left unset, the pushed config goes back untouched.
    boost::optional<int> alterBitRate;
};

} // namespace

// Missing keys are filled from the profile and written back in a fixed order, absent values as
// empty texts; a second read then finds every key and writes nothing.
TEST(VideoStreamConfig, WritesTheDefaultsBackInOrder) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    auto input0 = kit.device->inputDb(INPUT_VIDEO, 0);
    // Whatever was written before this point must not show up in the exact comparison below.
    input0->clearJournal();

    STavixVideoStreamConfig config;
    // A CError tests true on failure, so ASSERT_FALSE means that the call succeeded.
    ASSERT_FALSE(camera->GetVideoStreamDBValues(SVideoStreamId(0, H264, 0), config));
    // Quality and key frame interval have no default in the profile; the text form prints such
    // absent numbers as -1.
    EXPECT_EQ(config.toString(),
              "codec=H264, resolution=1280x720, frameRate=25, quality=-1, bitRateControl=CBR, bitRate=4096, "
              "keyFrameInterval=-1");
    // The order here is the order of the writes, which differs from the order of toString(). The
    // stream's profile gets a key too, although the text above leaves it out. An absent number is
    // stored as an empty text, never as the printed -1.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"H264_0_video_fps", "25"},          {"H264_0_video_res", "1280x720"}, {"H264_0_video_qual", ""},
        {"H264_0_video_brate", "4096"},      {"H264_0_video_kfInterval", ""},  {"H264_0_video_bitratectrl", "CBR"},
        {"H264_0_video_profile", ""},
    };
    EXPECT_EQ(Writes(*input0), expected);

    input0->clearJournal();
    STavixVideoStreamConfig again;
    ASSERT_FALSE(camera->GetVideoStreamDBValues(SVideoStreamId(0, H264, 0), again));
    // The empty texts must read back as absent rather than as 0, because isEqual tells the two
    // apart.
    EXPECT_TRUE(again.isEqual(config));
    EXPECT_TRUE(input0->journal().empty());
}

TEST(VideoStreamConfig, ReadsOnlyTheMaskedFields) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    auto input0 = kit.device->inputDb(INPUT_VIDEO, 0);
    // Keys start with the codec and the stream number, so this one belongs to MJPEG stream 2.
    input0->seedString("MJPEG_2_video_fps", "12");
    input0->clearJournal();

    STavixVideoStreamConfig config;
    // With one bit in the mask, the sentinel in resolution must survive, and the empty journal
    // shows that the fields left out are not filled with defaults in the database either.
    config.fieldMask = STavixVideoStreamConfig::MASK_FRAMERATE;
    config.resolution = "kept";
    ASSERT_FALSE(camera->GetVideoStreamDBValues(SVideoStreamId(0, MJPEG, 2), config));
    EXPECT_EQ(config.frameRate, 12);
    EXPECT_EQ(config.resolution, "kept");
    EXPECT_TRUE(input0->journal().empty());

    // Neither resolution nor frame rate in the profile for this stream: the fixed fallbacks.
    STavixVideoStreamConfig fallback;
    // The resolution and frame rate defaults are conditioned on H264, so MJPEG stream 3 matches
    // none of them. This object keeps its initial mask, which covers both fields.
    ASSERT_FALSE(camera->GetVideoStreamDBValues(SVideoStreamId(0, MJPEG, 3), fallback));
    EXPECT_EQ(fallback.resolution, "320x240");
    EXPECT_EQ(fallback.frameRate, 5);
    // A fallback is written back just like a default from the profile, so later reads find it
    // stored.
    EXPECT_EQ(input0->value("MJPEG_3_video_res"), "320x240");
}

TEST(VideoStreamConfig, AStoredNumberThatIsNoNumberFails) {
    // Constructed before the kit, so it is in place before the camera exists and outlives it.
    SyslogCapture syslogLines;
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    // The key exists, so the profile's 25 does not step in: a stored text that cannot be converted
    // fails the whole read.
    kit.device->inputDb(INPUT_VIDEO, 0)->seedString("H264_0_video_fps", "fast");
    STavixVideoStreamConfig config;
    EXPECT_EQ(camera->GetVideoStreamDBValues(SVideoStreamId(0, H264, 0), config),
              CError(RTN_FAILURE, ORIGIN_HANDLER, "Failed to get from db, unknown error found"));
    // The closing log line is written on the failure path too.
    EXPECT_TRUE(syslogLines.lines().contains("action=apply, end calling GetVideoStreamDBValues."));
}

TEST(VideoStreamConfig, PerStreamValuesPreferTheStoredText) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    CString value;
    CRanged range;
    // The bit rate default is conditioned on the codec alone, so stream 1 gets 4096 although only
    // stream 0 has a resolution default.
    ASSERT_FALSE(camera->GetVideoCodecBitRate(SVideoStreamId(0, H264, 1), value, range));
    EXPECT_EQ(value.str(), "4096");
    // The setter stores the text under the stream's own key, and the next read returns 3000 in
    // place of the profile's 4096.
    ASSERT_FALSE(camera->SetVideoCodecBitRate(SVideoStreamId(0, H264, 1), "3000"));
    EXPECT_EQ(kit.device->inputDb(INPUT_VIDEO, 0)->value("H264_1_video_brate"), "3000");
    ASSERT_FALSE(camera->GetVideoCodecBitRate(SVideoStreamId(0, H264, 1), value, range));
    EXPECT_EQ(value.str(), "3000");
    // Only the value comes from the database. The range still comes from the profile, where the
    // three numbers 64,8192,64 make it a stepped one.
    EXPECT_EQ(range.getKind(), CRanged::Stepped);

    // The profile has no quality property, so the stored 80 is not returned and the call reports
    // an error instead.
    kit.device->inputDb(INPUT_VIDEO, 0)->seedString("H264_1_video_qual", "80");
    EXPECT_EQ(camera->GetVideoCodecQuality(SVideoStreamId(0, H264, 1), value, range).getDetails(),
              "property not supported")
        << "the profile decides whether the value exists";
}

TEST(VideoStreamConfig, TextFormRoundTrip) {
    STavixVideoStreamConfig config;
    config.codec = H264;
    config.resolution = "640x480";
    config.frameRate = 15;
    // An absent rate control prints as (null) where absent numbers print as -1, and the unset
    // profile and maxBitRate do not appear.
    EXPECT_EQ(config.toString(), "codec=H264, resolution=640x480, frameRate=15, quality=-1, bitRateControl=(null), "
                                 "bitRate=-1, keyFrameInterval=-1");
    // Zero is a real value here, so the round trip must not turn it into an absent one.
    config.quality = 0;
    config.profile = std::string("main");
    config.maxBitRate = 9000;

    // lexical_cast goes through the type's stream operators. The bit rate was never set and has to
    // come back unset, not as -1 or 0.
    const std::string text = boost::lexical_cast<std::string>(config);
    const STavixVideoStreamConfig back = boost::lexical_cast<STavixVideoStreamConfig>(text);
    EXPECT_TRUE(back.isEqual(config));
    EXPECT_FALSE(back.bitRate);

    STavixVideoStreamConfig other = config;
    other.fieldMask = 0x004;
    EXPECT_TRUE(other.isEqual(config)) << "the mask is not compared";
    other.quality.reset();
    EXPECT_FALSE(other.isEqual(config)) << "absent and 0 differ";

    // lexical_cast accepts a text only if the extraction consumes all of it and skips no leading
    // blank, so one extra character at either end is enough to throw.
    EXPECT_THROW(boost::lexical_cast<STavixVideoStreamConfig>(" " + text), boost::bad_lexical_cast);
    EXPECT_THROW(boost::lexical_cast<STavixVideoStreamConfig>(text + " x"), boost::bad_lexical_cast);
    EXPECT_THROW(boost::lexical_cast<STavixVideoStreamConfig>("<nothing/>"), boost::bad_lexical_cast);
}

TEST(VideoStreamConfig, PickDefaultResolution) {
    // 1920x960 stands before 1920x1080 on purpose: both have the greatest width that fits, so the
    // height must decide and not the position in the list.
    const std::vector<std::string> camera5mp = {"2592x1944", "1920x960", "1920x1080", "1280x720"};
    // A default that already fits is returned even when the list lacks it, as with 1920x1080
    // against a list of 640x480. Otherwise the best fitting entry replaces it: for 1024x4000,
    // 800x601 beats 800x600 on height and the entry without a size is skipped. If no entry fits,
    // or the default itself cannot be parsed, the default comes back unchanged.
    struct Row {
        const char* what;
        std::string defaultResolution;
        std::vector<std::string> list;
        std::string expected;
    } rows[] = {
        {"too large: widest, then tallest, below the limit", "2592x1944", camera5mp, "1920x1080"},
        {"small enough", "1920x1080", {"640x480"}, "1920x1080"},
        {"nothing below the limit", "2592x1944", {"2592x1944"}, "2592x1944"},
        {"no x", "large", camera5mp, "large"},
        {"2040 is not below the limit", "2048x1536", {"2040x1080"}, "2048x1536"},
        {"height alone too large", "1024x4000", {"800x600", "800x601", "junk"}, "800x601"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(pickDefaultResolution(row.defaultResolution, row.list), row.expected);
    }
}

TEST(VideoStreamConfig, ResourceConfigurationFollowsTheCodecLastWritten) {
    CameraProfileKit kit({});
    // The test needs its own camera class, so it prepares model, profile file and credentials by
    // hand, all of them before initialize().
    kit.device->deviceDb()->seedString("dhDevice_model", "VX-100");
    kit.dir.write("vx100.xml", kProfile);
    kit.credentials(ClosedPort());
    auto camera = kit.camera<PushingCamera>();
    ASSERT_TRUE(camera->initialize());
    auto input0 = kit.device->inputDb(INPUT_VIDEO, 0);

    CString text;
    // Resource 1 has no codec recorded yet. The read falls back to MJPEG and writes its defaults
    // under the MJPEG_1 keys, so the resource number serves as stream number.
    ASSERT_FALSE(camera->GetVideoResourceConfig(0, 1, text));
    EXPECT_TRUE(input0->has("MJPEG_1_video_fps")) << "an unknown resource reads as MJPEG";
    EXPECT_EQ(boost::lexical_cast<STavixVideoStreamConfig>(text.str()).codec, MJPEG);

    STavixVideoStreamConfig h264;
    h264.codec = H264;
    h264.resolution = "1280x720";
    h264.frameRate = 20;
    h264.bitRate = 2048;

    // A push that fails: stored anyway, the codec stays.
    camera->pushResult = CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "push failed");
    EXPECT_EQ(camera->SetVideoResourceConfig(0, CNvrResourceId(1), CCameraProfileId(1), h264), camera->pushResult);
    EXPECT_EQ(input0->value("H264_1_video_brate"), "2048");
    // The H264 values are already in the database, but reads switch codec only after a push has
    // succeeded, so the resource still answers as MJPEG.
    ASSERT_FALSE(camera->GetVideoResourceConfig(0, 1, text));
    EXPECT_EQ(boost::lexical_cast<STavixVideoStreamConfig>(text.str()).codec, MJPEG);

    // A push that alters the bit rate: the altered value is stored, reads follow H264.
    camera->pushResult = CError::Success();
    // The caller asks for 2048 and the push hands back 1024, so the store and the read below must
    // both show 1024.
    camera->alterBitRate = 1024;
    ASSERT_FALSE(camera->SetVideoResourceConfig(0, CNvrResourceId(1), CCameraProfileId(1), h264));
    EXPECT_EQ(input0->value("H264_1_video_brate"), "1024");
    ASSERT_FALSE(camera->GetVideoResourceConfig(0, 1, text));
    const STavixVideoStreamConfig read = boost::lexical_cast<STavixVideoStreamConfig>(text.str());
    EXPECT_EQ(read.codec, H264);
    EXPECT_EQ(read.frameRate, 20);
    EXPECT_EQ(read.bitRate, 1024);

    input0->clearJournal();
    // The negative ids are refused before anything is written, which the empty journal confirms.
    EXPECT_EQ(camera->SetVideoResourceConfig(0, CNvrResourceId(-1), CCameraProfileId(-1), h264),
              CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "invalid resource range"));
    EXPECT_TRUE(input0->journal().empty());

    // With the push at stream start, a write only stores and the sync hook pushes.
    const int pushes = camera->pushes;
    camera->pushAtStreamStart(true);
    ASSERT_FALSE(camera->SetVideoResourceConfig(0, CNvrResourceId(1), CCameraProfileId(1), h264));
    EXPECT_EQ(camera->pushes, pushes);
    TavixVideoCfgInDb wrapper;
    EXPECT_FALSE(camera->SyncVideoCodecProperties(wrapper, 0, H264, CNvrResourceId(1), CCameraProfileId(1)));
    EXPECT_EQ(camera->pushes, pushes + 1);
    // With the flag off, the sync hook still succeeds but pushes nothing, because the write itself
    // has that job.
    camera->pushAtStreamStart(false);
    EXPECT_FALSE(camera->SyncVideoCodecProperties(wrapper, 0, H264, CNvrResourceId(1), CCameraProfileId(1)));
    EXPECT_EQ(camera->pushes, pushes + 1);
}

TEST(VideoStreamConfig, ResourceCapabilitiesAndCodecs) {
    SyslogCapture syslogLines;
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);

    CString text;
    ASSERT_FALSE(camera->GetVideoResourceCapabilities(0, 1, text));
    EXPECT_NE(text.str().find("1280x720"), std::string::npos) << text.str();
    // The profile describes resource 1 only. The message shows that the number asked for is used
    // as profile id as well as resource id.
    const CError missing = camera->GetVideoResourceCapabilities(0, 7, text);
    EXPECT_EQ(missing, CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER,
                              "conditions{camera=0,resourceId=7,profileId=7}, cannot find any ResourceCapability"));
    EXPECT_TRUE(syslogLines.lines().contains("cannot find any ResourceCapability"));

    std::vector<orvane::handler_impl::VideoCodec> codecs;
    // Resource 5 has no capability entry either, yet the call succeeds and lists the camera's
    // codecs in the order of their index.
    ASSERT_FALSE(camera->GetVideoResourceCodecs(0, 5, codecs));
    EXPECT_EQ(codecs, (std::vector<orvane::handler_impl::VideoCodec>{H264, MJPEG}));

    CVector<CString> streams;
    // The maximum of 3 for H264 yields streams 0 to 2, each named input/codec/stream. MJPEG
    // matches only the unconditioned 0, which gives an empty list and no error.
    ASSERT_FALSE(camera->GetVideoCodecStreams(0, H264, streams));
    EXPECT_EQ(streams, (CVector<CString>{"0/H264/0", "0/H264/1", "0/H264/2"}));
    // Emptied so that the H264 names cannot be mistaken for a result of the MJPEG call.
    streams.clear();
    ASSERT_FALSE(camera->GetVideoCodecStreams(0, MJPEG, streams));
    EXPECT_TRUE(streams.empty());
}
