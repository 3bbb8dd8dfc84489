// The camera's property answers: capability lookups under conditions, the configuration
// databases, the slot store and the fixed answers.
#include "CameraProfileKit.h"

#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>

using namespace cameratest;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::tavix_handler_base;

namespace {

// Where entries differ by conditions, a lookup takes the one that matches, or else the one without
// any: interface 1 gets "mac-1", interface 0 "mac-any". The empty elements and the doubled comma
// in the resolution list are expected by rows below, so tidying them changes the answers.
const std::string kProfile = Profile(R"(
  <UnitProperties>
    <UnitOemName><DefaultValue>Oem V</DefaultValue></UnitOemName>
    <UnitFirmwareVersion><DefaultValue></DefaultValue></UnitFirmwareVersion>
  </UnitProperties>
  <InterfaceProperties>
    <InterfaceMac><DefaultValue conditions="interface=1">mac-1</DefaultValue><DefaultValue>mac-any</DefaultValue></InterfaceMac>
  </InterfaceProperties>
  <CameraProperties conditions="camera=1"><CameraMaxStreams><DefaultValue>2</DefaultValue></CameraMaxStreams></CameraProperties>
  <LensProperties>
    <LensFocus conditions="camera=1"><DefaultValue>focus-1</DefaultValue><ValidValues type="range">0,100,5</ValidValues></LensFocus>
    <LensFocus><DefaultValue>focus-any</DefaultValue></LensFocus>
    <LensIris><ValidValues type="list">open,closed</ValidValues></LensIris>
    <LensFocusWindow conditions="camera=0,gridRegion=top"><DefaultValue>window-top</DefaultValue></LensFocusWindow>
  </LensProperties>
  <VpaProperties><VpaBrightness><DefaultValue>50</DefaultValue></VpaBrightness><VpaContrast/><VpaHue/></VpaProperties>
  <VideoCodecProperties><VideoCodecResolutionList><DefaultValue>640x480,,320x240</DefaultValue></VideoCodecResolutionList></VideoCodecProperties>
  <VideoEventProperties>
    <VideoEventCount conditions="camera=0,type=Motion_Event"><DefaultValue>3</DefaultValue></VideoEventCount>
  </VideoEventProperties>
  <PtzProperties>
    <PtzEnabled conditions="camera=0"><DefaultValue>1</DefaultValue></PtzEnabled>
    <PtzPresetCount><DefaultValue>4</DefaultValue></PtzPresetCount>
    <PtzPatternCount><DefaultValue>2</DefaultValue></PtzPatternCount>
  </PtzProperties>
  <DryContactInputProperties>
    <DryContactInputState conditions="input=1"><DefaultValue>true</DefaultValue></DryContactInputState>
  </DryContactInputProperties>
  <RelayOutputProperties><RelayOutputCount><DefaultValue>2</DefaultValue></RelayOutputCount></RelayOutputProperties>
)");

// Keeps the separators around an empty item, so "640x480", "" and "320x240" give
// "640x480||320x240". An empty list and a list holding one empty item both give "".
std::string Join(const CVector<CString>& list) {
    std::string text;
    for (size_t i = 0; i < list.size(); ++i)
        text += (i ? "|" : "") + list[i].str();
    return text;
}

// Tells None from Empty: a getter without a range leaves the default None, while GetLensFocus(0)
// fills its range from an entry that has no ValidValues and gives Empty.
std::string RangeText(const CRanged& range) {
    switch (range.getKind()) {
    case CRanged::None:
        return "none";
    case CRanged::Empty:
        return "empty";
    case CRanged::Stepped:
        return range.getStepped().getLower().str() + ".." + range.getStepped().getUpper().str() + "/" +
               (range.getStepped().getStep().hasValue() ? range.getStepped().getStep()->str() : "");
    case CRanged::List:
        return "[" + Join(range.getList()) + "]";
    }
    return "?";
}

struct Answer {
    CString value;
    CRanged range;
    CVector<CString> list;
};

} // namespace

// Each getter's answer: value (or list joined by "|"), range and error text.
TEST(CameraProperties, GettersAnswerFromTheProfileUnderTheirConditions) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    // The preset list names the slots whose flag is set, 1 and 3 here, and a flag of 2 counts as
    // much as 1. The profile's PtzPresetCount is 4, so preset 3 is looked up and gives "door",
    // while preset 4 is already out of range.
    kit.device->inputDb(INPUT_VIDEO, 0)->seedScalar<char>("preset_valid_1", 1);
    kit.device->inputDb(INPUT_VIDEO, 0)->seedScalar<char>("preset_valid_3", 2);
    kit.device->inputDb(INPUT_VIDEO, 0)->seedString("preset_name_3", "door");

    // One signature for getters with different parameters: each row's lambda fixes the arguments
    // and picks the Answer members to fill, so the loop can run them alike.
    typedef std::function<CError(CTavixCamera&, Answer&)> Call;
    struct Row {
        const char* what;
        Call call;
        std::string value;
        std::string range;
        std::string error;
    } rows[] = {
        {"oem name, no conditions", [](CTavixCamera& c, Answer& a) { return c.GetUnitOemName(a.value); }, "Oem V", "none", ""},
        {"empty default", [](CTavixCamera& c, Answer& a) { return c.GetUnitFirmwareVersion(a.value); }, "", "none",
         "empty defaultValue"},
        {"not in the profile", [](CTavixCamera& c, Answer& a) { return c.GetCameraCount(a.value); }, "", "none",
         "property not supported"},
        {"default chosen by interface", [](CTavixCamera& c, Answer& a) { return c.GetInterfaceMac(1, a.value); },
         "mac-1", "none", ""},
        {"unconditioned default", [](CTavixCamera& c, Answer& a) { return c.GetInterfaceMac(0, a.value); }, "mac-any",
         "none", ""},
        {"camera-1 entry", [](CTavixCamera& c, Answer& a) { return c.GetLensFocus(1, a.value, a.range); }, "focus-1",
         "0..100/5", ""},
        {"entry without conditions", [](CTavixCamera& c, Answer& a) { return c.GetLensFocus(0, a.value, a.range); },
         "focus-any", "empty", ""},
        {"no default, range still filled", [](CTavixCamera& c, Answer& a) { return c.GetLensIris(0, a.value, a.range); },
         "", "[open|closed]", "empty defaultValue Node"},
        {"two conditions", [](CTavixCamera& c, Answer& a) { return c.GetLensFocusWindow(0, "top", a.value); },
         "window-top", "none", ""},
        {"group asked without conditions", [](CTavixCamera& c, Answer& a) { return c.GetCameraProperties(1, a.list); },
         "", "none", ""},
        {"group lists its children", [](CTavixCamera& c, Answer& a) { return c.GetVpaProperties(3, a.list); },
         "VpaBrightness|VpaContrast|VpaHue", "none", ""},
        {"list with an empty item", [](CTavixCamera& c, Answer& a) {
             return c.GetVideoCodecResolutionList(0, orvane::handler_impl::H264, a.list);
         }, "640x480||320x240", "none", ""},
        {"event count by camera and type",
         [](CTavixCamera& c, Answer& a) { return c.GetVideoEventCount(0, "Motion_Event", a.value); }, "3", "none", ""},
        {"event types missing still succeed", [](CTavixCamera& c, Answer& a) { return c.GetVideoEventTypes(0, a.list); },
         "", "none", ""},
        {"event name", [](CTavixCamera& c, Answer& a) { return c.GetVideoEventName(0, "Motion_Event", 2, a.value); },
         "Motion_Event_2", "none", ""},
        {"event config", [](CTavixCamera& c, Answer& a) { return c.GetVideoEventGetConfig("Motion_Event", 2, a.value); },
         "1", "none", ""},
        {"relay count ignores the camera", [](CTavixCamera& c, Answer& a) { return c.GetRelayOutputCount(3, a.value); },
         "2", "none", ""},
        {"dry contact by input", [](CTavixCamera& c, Answer& a) { return c.GetDryContactInputState(1, a.value); }, "true",
         "none", ""},
        {"generic PTZ position", [](CTavixCamera& c, Answer& a) { return c.GetPtzPosition(0, a.value, a.range); },
         "pan=&tilt=&zoom=&iris=&focus=", "1..999/1", ""},
        {"preset list from the slots", [](CTavixCamera& c, Answer& a) { return c.GetPtzPresetList(0, a.list); }, "1|3",
         "none", ""},
        {"preset name", [](CTavixCamera& c, Answer& a) { return c.GetPtzPresetName(0, 3, a.value); }, "door", "none", ""},
        {"preset equal to the count", [](CTavixCamera& c, Answer& a) { return c.GetPtzPresetName(0, 4, a.value); }, "",
         "none", "preset is out of range"},
        {"pattern equal to the count goes to the slots",
         [](CTavixCamera& c, Answer& a) { return c.GetPtzPatternName(0, 2, a.value); }, "", "none", "No such pattern"},
        {"camera name default", [](CTavixCamera& c, Answer& a) { return c.GetCameraName(2, a.value, a.range); },
         "TavixCamera_2", "1..256/1", ""},
        {"setter of the generic camera", [](CTavixCamera& c, Answer&) { return c.SetVpaBrightness(0, "10"); }, "", "none",
         "Not supported feature"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh Answer per row, so a getter that writes nothing shows as "" and "none" instead
        // of the previous row's result.
        Answer answer;
        const CError error = row.call(*camera, answer);
        EXPECT_EQ(error.getDetails(), row.error);
        // An error is expected exactly when the row names a text, so a CError that is set but has
        // no details fails here even though the line above passes.
        EXPECT_EQ(static_cast<bool>(error), !row.error.empty());
        // Value and list are compared as one string, which works because a row's getter fills at
        // most one of them; a getter that filled both would need separate checks.
        EXPECT_EQ(answer.value.str() + Join(answer.list), row.value);
        EXPECT_EQ(RangeText(answer.range), row.range);
    }
    // The row for camera 2 was answered with "TavixCamera_2"; unlike ReadFromInputDb() with a
    // default, that read must leave the database unchanged.
    EXPECT_FALSE(kit.device->deviceDb()->has("name_2")) << "the default name is not stored";
}

TEST(CameraProperties, CountsThatAreNoNumbers) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(Profile(R"(
      <AudioInputProperties><AudioInputCount><DefaultValue>two</DefaultValue></AudioInputCount></AudioInputProperties>
      <PtzProperties>
        <PtzPresetCount><DefaultValue>many</DefaultValue></PtzPresetCount>
        <PtzPatternCount><DefaultValue>some</DefaultValue></PtzPatternCount>
      </PtzProperties>)"));
    CVector<CString> list;
    // False is success: a preset count of "many" gives an empty list without an error, while the
    // pattern count "some" makes the matching pattern call throw CTypeError.
    EXPECT_FALSE(camera->GetPtzPresetList(0, list));
    EXPECT_TRUE(list.empty());
    EXPECT_THROW(camera->GetPtzPatternList(0, list), CTypeError);
    // The preset check turns the bad number into false and a log entry; the audio check below lets
    // an exception out for "two".
    EXPECT_FALSE(camera->IsPtzPresetSupported());
    EXPECT_TRUE(kit.device->log().contains("(IsPtzPresetSupported) Value Error!"));
    EXPECT_ANY_THROW(camera->IsAudioSupported());
}

TEST(CameraProperties, FeatureChecksReadTheProfile) {
    // With two PTZ properties the camera does not count as PTZ; the second row has a third one and
    // does. ContinuousZoom and RelativeIris stand behind that row's continuous and relative
    // answers. PtzTiltPos alone is enough for absolute positions, so the last row has them without
    // being a PTZ camera.
    struct Row {
        const char* what;
        std::string body;
        bool ptz, continuous, absolute, relative, presets, dryContact;
    } rows[] = {
        {"two PTZ properties", "<PtzProperties><PtzPort/><PtzInvert/></PtzProperties>", false, false, false, false,
         false, false},
        {"three PTZ properties and a zoom",
         "<PtzProperties><PtzPort/><PtzInvert/><PtzPresetCount><DefaultValue>8</DefaultValue></PtzPresetCount>"
         "</PtzProperties><PtzMethods><PtzSpeed><ContinuousZoom/></PtzSpeed><PtzNudge><RelativeIris/></PtzNudge>"
         "</PtzMethods>",
         true, true, false, true, true, false},
        {"positions and contacts",
         "<PtzProperties><PtzTiltPos/></PtzProperties><DryContactInputProperties><DryContactInputCount>"
         "<DefaultValue>2</DefaultValue></DryContactInputCount></DryContactInputProperties>",
         false, false, true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CameraProfileKit kit({});
        auto camera = kit.loadedCamera(Profile(row.body));
        EXPECT_EQ(camera->IsPtzSupported(), row.ptz);
        EXPECT_EQ(camera->IsPtzCamera(), row.ptz);
        EXPECT_EQ(camera->IsContinuousPtzSupported(), row.continuous);
        EXPECT_EQ(camera->IsAbsolutePtzSupported(), row.absolute);
        EXPECT_EQ(camera->IsRelativePtzSupported(), row.relative);
        EXPECT_EQ(camera->IsPtzPresetSupported(), row.presets);
        EXPECT_EQ(camera->IsDryContactSupported(), row.dryContact);
        // None of the profiles declares a reboot, so these two answers are the same in each row,
        // and RebootDevice() has to agree with the check by returning an error.
        EXPECT_FALSE(camera->IsRebootSupported());
        EXPECT_EQ(camera->RebootDevice(), CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "RebootDevice is unsupported"));
    }
}

// A camera whose profile never loaded answers errors, never crashes.
TEST(CameraProperties, AnUninitialisedCameraAnswersErrors) {
    CameraProfileKit kit({});
    // Without initialize() there is no profile to look in. A single property then answers an
    // error, a group request answers none, and feature checks and numbers fall back to false and
    // 0.
    auto camera = kit.camera();
    CString value;
    CVector<CString> list;
    EXPECT_EQ(camera->GetUnitOemName(value).getDetails(), "property not supported");
    EXPECT_FALSE(camera->GetUnitProperties(list));
    EXPECT_FALSE(camera->IsPtzSupported());
    EXPECT_EQ(camera->InputBase(EP_PtzPresetCount), 0);
}

TEST(CameraProperties, DatabaseReadersStoreTheirDefault) {
    CameraProfileKit kit({});
    auto camera = kit.loadedCamera(kProfile);
    auto input0 = kit.device->inputDb(INPUT_VIDEO, 0);

    // Starts with a known text, so the check after the failed read can tell an untouched output
    // from one that was cleared.
    CString value = "untouched";
    EXPECT_EQ(camera->ReadFromDeviceDb("absent", value),
              CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Failed to create deviceDB proxy"));
    EXPECT_EQ(value.str(), "untouched");
    // With a default given, a missing key is no error: the default goes to the caller and is also
    // written under the key, so a read like this changes the database.
    EXPECT_FALSE(camera->ReadFromInputDb(INPUT_VIDEO, 0, "fresh", value, "dflt"));
    EXPECT_EQ(value.str(), "dflt");
    EXPECT_EQ(input0->value("fresh"), "dflt");

    // PTZ enabled: not settable before it was read once; then stored from the profile.
    EXPECT_EQ(camera->SetPtzEnabled(0, "0"), CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation"));
    // The first read finds no stored ptz_enabled, takes the profile's "1" for camera 0 and writes
    // it to the input's database. After that, the same setter call that was refused above
    // succeeds.
    EXPECT_FALSE(camera->GetPtzEnabled(0, value));
    EXPECT_EQ(value.str(), "1");
    EXPECT_EQ(input0->value("ptz_enabled"), "1");
    EXPECT_FALSE(camera->SetPtzEnabled(0, "0"));
    EXPECT_EQ(input0->value("ptz_enabled"), "0");

    // Camera name: a key that is not writable keeps the default.
    kit.device->deviceDb()->setWritable("name_1", false);
    // The setter reports success though the key cannot be written, so its result does not prove
    // that the name was kept; the read that follows gives the default.
    EXPECT_FALSE(camera->SetCameraName(1, "Hall"));
    CRanged range;
    EXPECT_FALSE(camera->GetCameraName(1, value, range));
    EXPECT_EQ(value.str(), "TavixCamera_1");
    EXPECT_FALSE(camera->SetCameraName(0, "Gate"));
    EXPECT_FALSE(camera->GetCameraName(0, value, range));
    EXPECT_EQ(value.str(), "Gate");

    // Has to come after the name checks, since from here on the camera gets no device database.
    // The setter then answers RTN_NOT_ACCESSIBLE, unlike the RTN_FAILURE for an absent key.
    kit.device->setDeviceDbMissing(true);
    EXPECT_EQ(camera->SetCameraName(0, "x"), CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "create device DB proxy failed."));
    // Zero for both databases means that the proxies taken by the calls above were given back, on
    // the failing paths too.
    EXPECT_EQ(kit.device->deviceDb()->proxiesAlive(), 0);
    EXPECT_EQ(input0->proxiesAlive(), 0);
}

TEST(CameraProperties, AnEncoderIsNotPtzEnabledByDefault) {
    CameraProfileKit kit({});
    // loadedCamera() would store VX-100, so its steps are spelled out here with EN-4, which the
    // catalogue lists as an encoder with the same vx100.xml. Model, file and credentials have to
    // be in place before initialize().
    kit.device->deviceDb()->seedString("dhDevice_model", "EN-4");
    kit.dir.write("vx100.xml", kProfile);
    kit.credentials(ClosedPort());
    auto camera = kit.camera();
    ASSERT_TRUE(camera->initialize());
    CString value;
    EXPECT_FALSE(camera->GetPtzEnabled(0, value));
    // The profile says "1" for camera 0, so this "0" comes from the device class and not from the
    // file, and it is also the value that gets stored.
    EXPECT_EQ(value.str(), "0");
    EXPECT_EQ(kit.device->inputDb(INPUT_VIDEO, 0)->value("ptz_enabled"), "0");
}
