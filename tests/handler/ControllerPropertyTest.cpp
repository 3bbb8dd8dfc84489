// The property road through a controller: the job, the cache, the group dispatch, the camera
// over a loaded profile, and the property errors turned into answers.
#include "ControllerKit.h"

#include <support/DevSim.h>

#include <gtest/gtest.h>

using namespace controllertest;
using orvane::fakehost::DevSim;

namespace {

// Failure has two levels: request is the answer to the whole call, and each response carries the
// error of its own property.
struct Reply {
    CError request;
    CVector<CPropertyResponse> responses;
};

// The job writes into reply.responses by reference. That is sound because Await returns only after
// the answer, when the job has finished filling it.
Reply Read(IDeviceController* c, const CVector<CProperty>& properties) {
    Reply reply;
    reply.request = Await([&](const CCallback& cb) { return c->getProperties(PROPREQ_ALL, properties, reply.responses, cb); });
    return reply;
}

Reply Set(IDeviceController* c, const CVector<CValueProperty>& properties) {
    Reply reply;
    reply.request = Await([&](const CCallback& cb) { return c->setProperties(properties, reply.responses, cb); });
    return reply;
}

// A failed read may carry no values, and front() on an empty list is undefined, hence the
// placeholder text.
std::string ValueOf(const CPropertyResponse& r) {
    return r.getProperty().getValues().empty() ? "(none)" : r.getProperty().getValues().front().str();
}

// For a read, an unknown name and a name that cannot be served get this same answer.
const CError kNotSupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported");
const CError kUnsupportedOperation(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation");

// The order of the members matters: the controller is made from the kit and the device's port, so
// it comes last, and it is therefore also destroyed first, while both still exist.
struct ControllerProperties : ::testing::Test {
    ControllerKit kit;
    DevSim dev{ControllerKit::scenario()};
    std::unique_ptr<IDeviceController> controller{kit.controller(dev.port("http"))};
};

} // namespace

TEST_F(ControllerProperties, ReadsGoThroughTheCacheAndWritesEmptyIt) {
    // One good name among two bad ones: the request succeeds, and the responses keep the order of
    // the request, one for each property.
    Reply first = Read(controller.get(), {Prop("VpaBrightness"), Prop("NoSuchName"), Prop("OsdTextCount")});
    EXPECT_EQ(first.request, CError::Success());
    ASSERT_EQ(first.responses.size(), 3u);
    EXPECT_EQ(ValueOf(first.responses[0]), "50");
    EXPECT_EQ(first.responses[0].getRange().getKind(), CRanged::Stepped);
    EXPECT_EQ(first.responses[1].getError(), kNotSupported);
    EXPECT_EQ(first.responses[2].getError(), kNotSupported);

    Reply again = Read(controller.get(), {Prop("VpaBrightness")});
    EXPECT_EQ(ValueOf(again.responses.at(0)), "50");
    // Two reads were answered with one camera call, so the counter stays at 1.
    EXPECT_EQ(kit.camera().brightnessReads, 1) << "the second read came from the cache";

    // A failed answer is not kept: every read asks the camera again.
    Read(controller.get(), {Prop("VpaContrast")});
    Reply contrast = Read(controller.get(), {Prop("VpaContrast")});
    // A CError tests true when it holds a failure. Contrast fails here because the profile gives
    // it no default.
    EXPECT_TRUE(contrast.responses.at(0).getError());
    EXPECT_EQ(kit.camera().contrastReads, 2);

    // An empty list is a valid request: success with no responses, not an error.
    Reply empty = Read(controller.get(), {});
    EXPECT_EQ(empty.request, CError::Success());
    EXPECT_TRUE(empty.responses.empty());

    // This write is refused, yet it drops the cached brightness, so the next read takes the
    // counter from 1 to 2.
    Set(controller.get(), {Write("LensRefocus", "1")});
    Read(controller.get(), {Prop("VpaBrightness")});
    EXPECT_EQ(kit.camera().brightnessReads, 2) << "a write, even a refused one, empties the cache";
}

TEST_F(ControllerProperties, DispatchAnswersByGroup) {
    struct Row {
        const char* what;
        bool write;
        // Reads are stored in the same type, without values, so that one table serves both
        // directions.
        CValueProperty property;
        RtnCode code;
        Origin origin;
        const char* value; // the value or the error's text
    };
    // Some rows work in pairs. VideoCodecCount without a stream fails on the parameter, and with
    // 0/H264/0 it gets as far as the refusal of the write, which shows the order of the checks. In
    // the row for input 8 the stream is given along with the input, and the answer names the
    // input. Prop and Write add camera 0 unless parameters are given, so an empty list really
    // means none.
    const std::vector<Row> rows = {
        {"lens methods are not read", false, CValueProperty(Prop("LensRefocus")), RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported"},
        {"relay output methods", false, CValueProperty(Prop("RelayOutputPulse")), RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported"},
        {"nor written", true, Write("LensRefocus", "1"), RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation"},
        {"unit properties are read-only", true, Write("UnitSerial", "x"), RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation"},
        {"a misspelt name", true, Write("VpaBrightnes", "1"), RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported"},
        {"a stream that does not parse", false, CValueProperty(Prop("VideoCodecResolution", {{"stream", "abc"}})), RTN_TYPE_ERROR,
         ORIGIN_HANDLER, "VideoCodecResolution: parameter stream: failed to parse stream ID"},
        {"the stream is read before the identifier", true, Write("VideoCodecCount", "1", {}), RTN_TYPE_ERROR,
         ORIGIN_HANDLER, "VideoCodecCount: parameter stream: missing parameter"},
        {"then the identifier", true, Write("VideoCodecCount", "1", {{"stream", "0/H264/0"}}), RTN_NOT_SUPPORTED,
         ORIGIN_HANDLER, "Unsupported operation"},
        {"a codec name without the camera", false, CValueProperty(Prop("VideoCodecName", {{"codec", "H264"}})), RTN_SUCCESS,
         ORIGIN_UNSPECIFIED, "H.264"},
        {"an audio codec without a name", false, CValueProperty(Prop("AudioInputCodecName", {{"codec", "G726"}})), RTN_NOT_SUPPORTED,
         ORIGIN_HANDLER, "property not supported"},
        {"an audio codec without a MIME type", false, CValueProperty(Prop("AudioInputCodecMime", {{"codec", "AAC"}})),
         RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported"},
        {"the audio stream of an input", false, CValueProperty(Prop("AudioInputStream", {{"input", "1"}, {"codec", "G711mulaw"}})),
         RTN_SUCCESS, ORIGIN_UNSPECIFIED, "1/G711mulaw"},
        {"audio input 8 is out of range", false,
         CValueProperty(Prop("AudioInputCodecBitRate", {{"stream", "8/G711alaw"}, {"input", "8"}})), RTN_OUT_OF_RANGE, ORIGIN_HANDLER,
         "AudioInputCodecBitRate: parameter input out of range"},
        {"not an audio stream", false, CValueProperty(Prop("AudioInputCodecQuality", {{"stream", "0/H264/0"}, {"input", "0"}})),
         RTN_TYPE_ERROR, ORIGIN_HANDLER, "AudioInputCodecQuality: parameter stream: failed to parse audio stream ID"},
        {"a configuration that is none", true, Write("VideoResourceConfig", "<junk", {{"camera", "0"}, {"stream", "0"}}),
         RTN_FAILURE, ORIGIN_UNSPECIFIED, "Unable to set property=VideoResourceConfig"},
        {"a write without a value", true, CValueProperty(Prop("VpaHue")), RTN_BAD_PARAMETER, ORIGIN_HANDLER,
         "VpaHue: no value given"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The cast picks the base part, so a read request carries the name and parameters but no
        // values.
        Reply reply = row.write ? Set(controller.get(), {row.property})
                                : Read(controller.get(), {static_cast<const CProperty&>(row.property)});
        ASSERT_EQ(reply.responses.size(), 1u);
        const CPropertyResponse& r = reply.responses.front();
        EXPECT_EQ(r.getError().getCode(), row.code);
        // For a success only the value is compared; the origin in those rows is not checked.
        if (row.code == RTN_SUCCESS) {
            EXPECT_EQ(ValueOf(r), row.value);
        } else {
            EXPECT_EQ(r.getError().getOrigin(), row.origin);
            EXPECT_EQ(r.getError().getDetails(), row.value);
        }
    }
}

TEST_F(ControllerProperties, ThrownErrorsBecomeAnswers) {
    // Derives straight from the base error, so none of the specific kinds matches it and the
    // general property-error answer has to apply. Its text arrives without the property name in
    // front.
    struct CustomPropertyError : IPropertyError {
        CustomPropertyError() : IPropertyError("VpaHue", "custom failure") {}
    };
    struct Row {
        const char* what;
        std::function<void()> raise;
        // Kept apart because two rows differ by direction: an access error is a plain failure on a
        // read but access denied on a write, and an unknown exception is worded with "get" or
        // "set".
        CError read, write;
    } rows[] = {
        {"incomplete", [] { throw CValueMissingError("VpaHue"); },
         CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, "VpaHue: no value given"),
         CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, "VpaHue: no value given")},
        {"type", [] { throw CParamTypeError("VpaHue", "camera", "bad"); },
         CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "VpaHue: parameter camera: bad"),
         CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "VpaHue: parameter camera: bad")},
        {"range", [] { throw CParamRangeError("VpaHue", "camera"); },
         CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "VpaHue: parameter camera out of range"),
         CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, "VpaHue: parameter camera out of range")},
        {"access: denied on writes only", [] { throw CAccessError("VpaHue", "read-only"); },
         CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "VpaHue: read-only"),
         CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "VpaHue: read-only")},
        {"another property error", [] { throw CustomPropertyError(); },
         CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "custom failure"),
         CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "custom failure")},
        {"anything else", [] { throw std::runtime_error("boom"); },
         CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Unable to get property=VpaHue"),
         CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Unable to set property=VpaHue")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Replaced between requests only: the hook has no lock, and the previous request has been
        // answered by then, so the worker is not calling it.
        kit.camera().hue = row.raise;
        // Brightness comes after the failing property to show that the job carries on with the
        // rest of the list.
        Reply read = Read(controller.get(), {Prop("VpaHue"), Prop("VpaBrightness")});
        EXPECT_EQ(read.request, CError::Success()) << "one property's failure is not the request's";
        ASSERT_EQ(read.responses.size(), 2u);
        EXPECT_EQ(read.responses[0].getError(), row.read);
        // A failed read brings no range along with its error.
        EXPECT_EQ(read.responses[0].getRange().getKind(), CRanged::None);
        EXPECT_EQ(ValueOf(read.responses[1]), "50");
        Reply write = Set(controller.get(), {Write("VpaHue", "3")});
        ASSERT_EQ(write.responses.size(), 1u);
        EXPECT_EQ(write.responses[0].getError(), row.write);
        EXPECT_EQ(ValueOf(write.responses[0]), "3") << "the write's answer keeps the values";
    }
}

TEST_F(ControllerProperties, VideoStreamRequestThatReachedTheCameraEmptiesTheCache) {
    // Fills the cache and brings the camera's counter to 1, the base for the check at the end.
    Read(controller.get(), {Prop("VpaBrightness")});
    IStreamController* stream = nullptr;
    // The identifier is malformed, so no stream is made and the pointer stays null, but the
    // attempt alone is enough to drop the cache.
    CError refused = Await([&](const CCallback& cb) { return controller->createVideoStream(stream, "not-an-id", cb); });
    EXPECT_TRUE(refused) << "the camera refused it";
    EXPECT_EQ(stream, nullptr);
    Read(controller.get(), {Prop("VpaBrightness")});
    // A cached answer would have left the counter at 1.
    EXPECT_EQ(kit.camera().brightnessReads, 2);
}

TEST_F(ControllerProperties, OfflineDeviceAnswersOnlyInterfaceProperties) {
    // One read succeeds while the device is online, so the refusal below comes from the offline
    // state and not from a camera that never started.
    ASSERT_EQ(Read(controller.get(), {Prop("VpaBrightness")}).request, CError::Success());
    // Setting the optional overrides the generic check; unset, the camera would decide for itself.
    kit.camera().online = false;
    Reply reply = Read(controller.get(), {Prop("InterfaceConnection", {{"interface", "0"}}), Prop("UnitSerial")});
    ASSERT_EQ(reply.responses.size(), 2u);
    // The value contradicts the hook, which reports offline: this property is answered without
    // relying on that check. The serial in the same request is refused by it, property by
    // property, and the request is not failed as a whole.
    EXPECT_EQ(ValueOf(reply.responses[0]), "ONLINE") << "answered by the camera's own probe";
    EXPECT_EQ(reply.responses[1].getError(), CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Device inaccessible"));
}

// Here the failure belongs to the request: without an initialised camera neither a read nor a
// write gets as far as its properties, so the error is in the request's answer and the response
// list stays empty. Callers must look at the request's error before they index the responses.
TEST(ControllerWithoutCamera, RequestsAnswerInitializationFailed) {
    ControllerKit kit;
    kit.setUpCamera = [](TestCamera& camera) { camera.initializeEx = [] { return false; }; };
    std::unique_ptr<IDeviceController> controller(kit.controller(1));
    const CError failed(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed");
    Reply read = Read(controller.get(), {Prop("VpaBrightness")});
    EXPECT_EQ(read.request, failed);
    EXPECT_TRUE(read.responses.empty());
    Reply write = Set(controller.get(), {Write("VpaBrightness", "1")});
    EXPECT_EQ(write.request, failed);
    EXPECT_TRUE(write.responses.empty());
}
