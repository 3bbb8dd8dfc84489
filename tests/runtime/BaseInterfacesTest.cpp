/*
 * Checks what the base controller, handler and PTZ classes do when a derived class adds almost
 * nothing to them. Small derived classes make the bases instantiable, and each test calls them
 * through the interface type. Operations that take a callback go through ExpectAnswer, which hands
 * each one a fresh probe and compares the single answer with an expected error. The tests also
 * load the output arguments with known values beforehand, so that a stray write shows up
 * afterwards.
 */
#include "halden/hdnBaseInterfaces.h"
#include "support/CallbackProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::fakehost::CallbackProbe;

namespace {

// Only queryFeature leads back into the base here. The other overrides return an empty handle and
// never invoke the callback, so they can't be run through ExpectAnswer, which wants exactly one
// answer.
class BareController : public CBaseController {
public:
    // The qualified call runs the base body directly. Without the CBaseController:: prefix,
    // virtual dispatch would bring the call back to this override and it would recurse without
    // end.
    CAsyncOp queryFeature(CtlFunc f, bool& s, const CCallback& cb) override {
        return CBaseController::queryFeature(f, s, cb);
    }
    CAsyncOp getSerialNum(COptional<CIdString<CSerial>>&, const CCallback&) override { return {}; }
    CAsyncOp getProperties(PropReq, const CVector<CProperty>&, CVector<CPropertyResponse>&,
                           const CCallback&) override {
        return {};
    }
    CAsyncOp setProperties(const CVector<CValueProperty>&, CVector<CPropertyResponse>&, const CCallback&) override {
        return {};
    }
};

// Leaves queryFeature, setIpAddress, getIpAddress and shutdownHandler alone, so calls to those
// four reach the inherited versions. The overrides given here are stubs with empty results.
class BareHandler : public CBaseHandler {
public:
    CVector<CIdString<CFamily>> getSupportedFamilies() const override { return {}; }
    CVector<CString> getSupportedOemIds() const override { return {}; }
    const COemInfo* getOemInfo(const CString&) const override { return nullptr; }
    CVector<CString> getSupportedModelNums() const override { return {}; }
    const CModelInfo* getModelInfo(const CString&) const override { return nullptr; }
    CAuthentication getDefaultAuthentication(const char*) const override { return {}; }
    CAsyncOp testAuthentication(const char*, const CAuthentication&, const CCallback&) override { return {}; }
    CAsyncOp queryDevice(const char*, const CAuthentication&, COptional<CDeviceId>&, const CCallback&) override {
        return {};
    }
    CAsyncOp findDevices(const CTime&, const CAuthentication&, CVector<CDiscovered>&, const CCallback&) override {
        return {};
    }
    IDeviceController* createDeviceController(IDeviceContext*, const char*, COptional<CError>&) override {
        return nullptr;
    }
};

// The queryFeature stub never calls back, which is why that operation has no row in the PTZ table
// below.
class BarePtz : public CBasePtzController {
public:
    CAsyncOp queryFeature(PtzFeature, bool&, const CCallback&) override { return {}; }
};

// The wording depends on where the answer comes from: this text ends in a period,
// createPtzController is expected to give the same words without one, and the handler's IP
// operations give them in lower case.
const CError kNotSupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not Supported.");

// Runs one operation with a fresh probe; the answer must come exactly once, before return,
// and the handle must not be cancellable.
void ExpectAnswer(const std::string& what, const std::function<CAsyncOp(const CCallback&)>& op,
                  const CError& expected) {
    // Every operation shares the two expectations below, so a failure is traceable to its
    // operation only through this label.
    SCOPED_TRACE(what);
    CallbackProbe probe;
    CAsyncOp handle = op(probe.make());
    // There is no wait between the call and this check; that is what holds the operation to
    // answering before it returns.
    EXPECT_EQ(probe.only(), expected);
    EXPECT_FALSE(handle.isCancelable());
}

} // namespace

TEST(BaseController, OptionalOperationsAnswerNotSupportedAndLeaveOutputs) {
    BareController c;
    IDeviceController& i = c;
    // A made-up address that is compared but never dereferenced. Being non-null, it also exposes
    // an operation that merely clears its output to nullptr.
    IStreamController* const sentinel = reinterpret_cast<IStreamController*>(0x1234);
    // Five create calls share this one pointer and it is checked once at the end, so a failure
    // there says that one of them wrote to it, not which.
    IStreamController* out = sentinel;
    IEventStreamController* eventOut = reinterpret_cast<IEventStreamController*>(0x5678);
    CString log("untouched");
    SDiscoveryInfo info;
    info.model = "kept";
    // Starts as true so that a base writing false would be noticed. The controller's query must
    // leave the flag alone, unlike the handler's query further down, which succeeds and clears it.
    bool supported = true;

    // Passes through BareController's override into the base body, so the base's own answer is
    // what gets compared.
    ExpectAnswer("queryFeature body", [&](const CCallback& cb) { return i.queryFeature(CTL_AUDIO, supported, cb); },
                 kNotSupported);
    ExpectAnswer("initializeDevice", [&](const CCallback& cb) { return i.initializeDevice(cb); }, kNotSupported);
    ExpectAnswer("initializeInput", [&](const CCallback& cb) { return i.initializeInput(INPUT_VIDEO, 0, cb); },
                 kNotSupported);
    ExpectAnswer("createVideoStream", [&](const CCallback& cb) { return i.createVideoStream(out, "0/H264/0", cb); },
                 kNotSupported);
    ExpectAnswer("createAudioStream", [&](const CCallback& cb) { return i.createAudioStream(out, "0/AAC", cb); },
                 kNotSupported);
    ExpectAnswer("createEventStream", [&](const CCallback& cb) { return i.createEventStream(out, 1, cb); },
                 kNotSupported);
    ExpectAnswer("resetToFactoryDefaults", [&](const CCallback& cb) { return i.resetToFactoryDefaults(cb); },
                 kNotSupported);
    ExpectAnswer("rebootDevice", [&](const CCallback& cb) { return i.rebootDevice(true, cb); }, kNotSupported);
    ExpectAnswer("powerOffDevice", [&](const CCallback& cb) { return i.powerOffDevice(cb); }, kNotSupported);
    ExpectAnswer("getLog", [&](const CCallback& cb) { return i.getLog(log, 100, cb); }, kNotSupported);
    ExpectAnswer("setRelayOutputPulse",
                 [&](const CCallback& cb) { return i.setRelayOutputPulse(1, 100, true, nullptr, cb); }, kNotSupported);
    ExpectAnswer("createMultiEventStream", [&](const CCallback& cb) { return i.createMultiEventStream(eventOut, cb); },
                 kNotSupported);
    ExpectAnswer("createVideoAnalyticsStream",
                 [&](const CCallback& cb) { return i.createVideoAnalyticsStream(out, "x", cb); }, kNotSupported);
    ExpectAnswer("createTextStream (host default)",
                 [&](const CCallback& cb) { return i.createTextStream(out, "x", cb); }, kNotSupported);
    ExpectAnswer("getDiscoveryInfoBrief", [&](const CCallback& cb) { return i.getDiscoveryInfoBrief(info, cb); },
                 kNotSupported);

    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(eventOut, reinterpret_cast<IEventStreamController*>(0x5678));
    EXPECT_EQ(log.str(), "untouched");
    EXPECT_EQ(info.model.str(), "kept");
    EXPECT_TRUE(supported);
}

TEST(BaseController, CreatePtzControllerReplacesAnyErrorWithNotSupported) {
    BareController c;
    // The error must be filled in when it starts empty and overwritten when it already holds
    // something: in the second round RTN_FAILURE with "old" has to end up as RTN_NOT_SUPPORTED.
    for (bool preset : {false, true}) {
        COptional<CError> error;
        if (preset)
            error = CError(RTN_FAILURE, ORIGIN_DEVICE, "old");
        // This operation takes no callback. It reports through its return value and the error
        // argument, so ExpectAnswer doesn't apply.
        EXPECT_EQ(static_cast<IDeviceController&>(c).createPtzController(0, error), nullptr);
        // ASSERT leaves the test on failure, so the dereference below never touches an empty
        // optional.
        ASSERT_TRUE(error.hasValue());
        EXPECT_EQ(*error, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Not Supported"));
    }
}

TEST(BaseHandler, FeatureQuerySucceedsWithFeatureAbsentAndIpOperationsAreNotSupported) {
    BareHandler h;
    IDeviceHandler& i = h;
    // The last value is cast from a plain number, to show that the answer doesn't depend on being
    // asked about one of the three named features.
    for (HdlrFunc f : {HDLR_GET_IP, HDLR_SET_IP, HDLR_OEM_HANDLER, HdlrFunc(42)}) {
        // Declared inside the loop so that each round starts from true. Kept outside, the false
        // from the first round would satisfy the later checks without any write.
        bool supported = true;
        ExpectAnswer("queryFeature", [&](const CCallback& cb) { return i.queryFeature(f, supported, cb); },
                     CError::Success());
        EXPECT_FALSE(supported);
    }
    const CError lower(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "not supported");
    CIdString<CFamily> family("fam", 3);
    ExpectAnswer("setIpAddress",
                 [&](const CCallback& cb) {
                     return i.setIpAddress("10.0.0.1", false, "a", "b", "c", "d", CAuthentication(), family, cb);
                 },
                 lower);
    // These start empty, so a value found afterwards could only have come from the call.
    COptional<bool> dhcp;
    COptional<CString> a, b, c, d;
    ExpectAnswer("getIpAddress",
                 [&](const CCallback& cb) {
                     return i.getIpAddress("10.0.0.1", dhcp, a, b, c, d, CAuthentication(), family, cb);
                 },
                 lower);
    EXPECT_FALSE(dhcp.hasValue());
    EXPECT_FALSE(a.hasValue());
    // Has no callback or result to compare; the call just has to return normally.
    i.shutdownHandler();
}

TEST(BasePtzController, EveryDefaultAnswersOnceAndWritesNoOutput) {
    BarePtz p;
    IPtzController& i = p;
    // All five values differ, so a swap is caught as well as an overwrite: exchanging x and y
    // would give 22, 11 instead of 11, 22 in the final comparison.
    int x = 11, y = 22, z = 33, axisPos = 44, slot = 55;
    CString coded("kept");
    PtzMovement movement = PTZ_MOVE_FLIP;
    bool supported = true;
    using Op = std::function<CAsyncOp(const CCallback&)>;
    // Building the table runs nothing; each lambda is called in the loop below. They capture by
    // reference, so all rows work on the same locals, and the values checked at the end reflect
    // every call together.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"queryMovement", [&](const CCallback& cb) { return i.queryMovement(PTZ_AXIS_PAN, PTZ_MOVE_ABSOLUTE, supported, cb); }},
        {"queryAxisMovement", [&](const CCallback& cb) { return i.queryAxisMovement(PTZ_AXIS_TILT, movement, cb); }},
        {"getPosition", [&](const CCallback& cb) { return i.getPosition(x, y, z, cb); }},
        {"getCodedPosition", [&](const CCallback& cb) { return i.getCodedPosition(coded, cb); }},
        {"getAxisPosition", [&](const CCallback& cb) { return i.getAxisPosition(PTZ_AXIS_ZOOM, axisPos, cb); }},
        {"moveTo", [&](const CCallback& cb) { return i.moveTo(1, 2, 3, cb); }},
        {"moveToCodedPosition", [&](const CCallback& cb) { return i.moveToCodedPosition("p", cb); }},
        {"moveAxisTo", [&](const CCallback& cb) { return i.moveAxisTo(PTZ_AXIS_PAN, 5, cb); }},
        {"moveToFlipped", [&](const CCallback& cb) { return i.moveToFlipped(cb); }},
        {"moveBy", [&](const CCallback& cb) { return i.moveBy(1, 2, 3, 4, 5, 6, 7, cb); }},
        {"moveAt", [&](const CCallback& cb) { return i.moveAt(1, 2, 3, cb); }},
        {"moveFocusAt", [&](const CCallback& cb) { return i.moveFocusAt(1, cb); }},
        {"moveIrisAt", [&](const CCallback& cb) { return i.moveIrisAt(1, cb); }},
        {"addPreset", [&](const CCallback& cb) { return i.addPreset(slot, cb); }},
        {"setPreset", [&](const CCallback& cb) { return i.setPreset(1, cb); }},
        {"selectPreset", [&](const CCallback& cb) { return i.selectPreset(1, cb); }},
        {"clearPreset", [&](const CCallback& cb) { return i.clearPreset(1, cb); }},
        {"selectPattern", [&](const CCallback& cb) { return i.selectPattern(1, cb); }},
        {"beginPatternRecord", [&](const CCallback& cb) { return i.beginPatternRecord(1, cb); }},
        {"endPatternRecord", [&](const CCallback& cb) { return i.endPatternRecord(cb); }},
        {"cancelPatternRecord", [&](const CCallback& cb) { return i.cancelPatternRecord(cb); }},
        {"clearPattern", [&](const CCallback& cb) { return i.clearPattern(1, cb); }},
        {"EnterMenu", [&](const CCallback& cb) { return i.EnterMenu(cb); }},
        {"ExitMenu", [&](const CCallback& cb) { return i.ExitMenu(cb); }},
        {"MenuSelect", [&](const CCallback& cb) { return i.MenuSelect(cb); }},
        {"MenuUp", [&](const CCallback& cb) { return i.MenuUp(cb); }},
        {"MenuDown", [&](const CCallback& cb) { return i.MenuDown(cb); }},
        {"MenuLeft", [&](const CCallback& cb) { return i.MenuLeft(cb); }},
        {"MenuRight", [&](const CCallback& cb) { return i.MenuRight(cb); }},
        {"LensRefocus", [&](const CCallback& cb) { return i.LensRefocus(cb); }},
    };
    for (const auto& op : ops)
        ExpectAnswer(op.first, op.second, kNotSupported);
    // Covers the outputs of getPosition, getAxisPosition and addPreset in one comparison, whose
    // failure message prints all five numbers.
    EXPECT_EQ(std::vector<int>({x, y, z, axisPos, slot}), std::vector<int>({11, 22, 33, 44, 55}));
    EXPECT_EQ(coded.str(), "kept");
    // Only queryAxisMovement is handed this variable, and only queryMovement the flag below, so a
    // failure here points straight at its operation.
    EXPECT_EQ(movement, PTZ_MOVE_FLIP);
    EXPECT_TRUE(supported);
}
