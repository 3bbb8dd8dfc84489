// The entry point and the handler's answers from the model catalogue.
#include <handler/tavixHandler.h>

#include <support/CallbackProbe.h>
#include <support/ConfigDir.h>
#include <support/FakeDeviceContext.h>
#include <support/FakeHandlerContext.h>
#include <support/LogCapture.h>

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using namespace orvane::fakehost;

// C linkage leaves the parameter types out of the symbol name, so the linker would accept a
// declaration here that no longer matches the definition. Keep this signature in step by hand.
extern "C" IDeviceHandler* CreateDeviceHandler(IHandlerContext* context, int major, int minor);
extern "C" const char* getLibVersion();
extern "C" const char* Library_Version;
extern "C" const char* Handler_Version;
extern "C" const char* Handler_Interface_Versions;

namespace {

// In key order the model names run "--Generic", "AM10", "E1", "M10", because '-' sorts before the
// letters. The first family name is 20 characters long to exceed the length limit, and the second
// family has its own CommParam beside the global one.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <CommParam><UserName>root</UserName><Password>pass-def</Password></CommParam>
  <Family name="ABCDEFGHIJKLMNOPQRST">
    <IpChange get="support" set="no"/>
    <OEM short_name="ZZ" full_name="Zed Corp">
      <Model name="AM10" type="camera" profile="am10.xml"/>
      <Model name="M10" type="encoder" profile="m10.xml"/>
    </OEM>
  </Family>
  <Family name="Short">
    <CommParam><UserName>fam</UserName><Password>pass-fam</Password></CommParam>
    <OEM short_name="AA" full_name="Aa Systems">
      <Model name="E1" type="Encoder" profile="e1.xml"/>
      <Model name="--Generic" type="camera" profile="generic.xml"/>
    </OEM>
  </Family>
</ModelList>
)";

// The directory is declared before the handler, so it is destroyed after it. The fatal check in
// SetUp keeps a test body from running with a null handler.
struct HandlerFixture : ::testing::Test {
    ConfigDir dir{{{"tavix_model_list.xml", kCatalogue}}};
    std::unique_ptr<IDeviceHandler> handler;
    void SetUp() override {
        // The handler takes over the new context, so nothing here deletes it. The null stands
        // where the query tests pass an executor; the requests made through this fixture are
        // checked without waiting for one.
        handler.reset(CreateDeviceHandler(new FakeHandlerContext(dir.path(), nullptr), 1, 0));
        ASSERT_TRUE(handler);
    }
};

// Turns a null result into text, so a failed lookup shows up as a mismatch and not as a null
// dereference.
std::string ModelOf(const CModelInfo* info) { return info ? info->getModelNum().str() : "(none)"; }

} // namespace

TEST(EntryPoint, MakesAHandlerOnlyForInterfaceOneDotZero) {
    struct Row {
        int major, minor;
        bool made;
    } rows[] = {{1, 0, true}, {1, 1, false}, {2, 0, false}, {0, 0, false}};
    ConfigDir dir{{{"tavix_model_list.xml", kCatalogue}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
        // Ownership depends on the outcome: a made handler owns the context and destroys it with
        // itself, while a refused version returns null and leaves the context to the caller.
        auto* context = new FakeHandlerContext(dir.path(), nullptr);
        LifeProbe life = context->lifeProbe();
        IDeviceHandler* handler = nullptr;
        StderrCapture err;
        handler = CreateDeviceHandler(context, row.major, row.minor);
        // The comparison is exact and applies to refused versions too, so one extra line on stderr
        // fails the row.
        EXPECT_EQ(err.stop(), "CreateDeviceHandler:: started ...\n");
        EXPECT_EQ(handler != nullptr, row.made);
        delete handler;
        if (!row.made)
            delete context; // not taken
        EXPECT_TRUE(life.destroyed());
    }
    EXPECT_STREQ(getLibVersion(), "3.0.0");
    EXPECT_STREQ(Library_Version, "3.0.0");
    EXPECT_STREQ(Handler_Version, "1.0.0/0");
    EXPECT_STREQ(Handler_Interface_Versions, "1.0");
}

TEST_F(HandlerFixture, FamiliesAndOemsFromTheCatalogue) {
    auto families = handler->getSupportedFamilies();
    ASSERT_EQ(families.size(), 2u);
    EXPECT_EQ(families[0].getLength(), 16u) << "a 20-character name is cut to 16";
    EXPECT_EQ(families[0].str(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(families[1].str(), "Short");

    // The ids come back sorted: "AA" is first although the catalogue lists "ZZ" before it.
    EXPECT_EQ(handler->getSupportedOemIds(), (CVector<CString>{"AA", "ZZ"}));
    ASSERT_TRUE(handler->getOemInfo("ZZ"));
    EXPECT_EQ(handler->getOemInfo("ZZ")->getFullName().str(), "Zed Corp");
    // OEM lookup takes the whole short name only; the substring match used for models does not
    // apply here.
    EXPECT_EQ(handler->getOemInfo("Z"), nullptr);
}

TEST_F(HandlerFixture, ModelInfoPrefersTheExactName) {
    struct Row {
        const char* asked;
        const char* answered;
    } rows[] = {
        {"M10", "M10"},          // exact, though "AM10" comes first in key order and contains it
        {"AM1", "AM10"},         // the substring walk
        {"", "--Generic"},       // every name contains the empty text: the first in key order
        {"XYZ", "--Generic"},    // nothing contains it: the generic entry
    };
    for (const Row& row : rows)
        EXPECT_EQ(ModelOf(handler->getModelInfo(row.asked)), row.answered) << row.asked;

    EXPECT_EQ(handler->getModelInfo("M10")->getDeviceClass(), DEVICE_ENCODER);
    EXPECT_EQ(handler->getModelInfo("E1")->getDeviceClass(), DEVICE_CAMERA) << "\"Encoder\" is not \"encoder\"";
    EXPECT_EQ(handler->getModelInfo("E1")->getOemInfo().getShortName().str(), "AA");
    // Two models from each family, with "--Generic" counted like the others.
    EXPECT_EQ(handler->getSupportedModelNums().size(), 4u);
}

TEST(HandlerWithoutCatalogue, AnswersNothingButIsMade) {
    ConfigDir empty;
    std::unique_ptr<IDeviceHandler> handler(CreateDeviceHandler(new FakeHandlerContext(empty.path(), nullptr), 1, 0));
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->getSupportedFamilies().empty());
    // The generic fallback is itself a catalogue entry, so without a catalogue an unknown model
    // gives null.
    EXPECT_EQ(handler->getModelInfo("M10"), nullptr);
    EXPECT_EQ(handler->getOemInfo("ZZ"), nullptr);
}

TEST_F(HandlerFixture, FeaturesDefaultsAndUnsupportedRequests) {
    struct Row {
        int feature;
        bool supported;
    } rows[] = {{0, true}, {1, false}, {2, false}, {7, false}};
    for (const Row& row : rows) {
        CallbackProbe probe;
        // Starts as the opposite of the expected value, so a call that leaves the output untouched
        // fails the row.
        bool supported = !row.supported;
        handler->queryFeature(static_cast<HdlrFunc>(row.feature), supported, probe.make());
        // An unsupported feature is still a successful query; only the flag carries the answer.
        EXPECT_EQ(probe.only(), CError::Success()) << row.feature;
        EXPECT_EQ(supported, row.supported) << row.feature;
    }

    // "Short" has its own credentials, fam/pass-fam, yet the global pair is returned for it, as it
    // is for the shortened name and for an empty one.
    for (const char* family : {"Short", "ABCDEFGHIJKLMNOP", ""}) {
        CAuthentication auth = handler->getDefaultAuthentication(family);
        EXPECT_STREQ(auth.getUsername(), "root") << family;
        EXPECT_STREQ(auth.getPassword(), "pass-def") << family;
        EXPECT_STREQ(auth.getPort(), "0");
        EXPECT_STREQ(auth.getSecure(), "0");
    }

    CallbackProbe probe;
    // One element goes in so that the size check below can tell an untouched list from a cleared
    // one.
    CVector<CDiscovered> found(1);
    CAsyncOp op = handler->findDevices(CTime(), CAuthentication(), found, probe.make());
    EXPECT_EQ(probe.only(), CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Feature not supported yet"));
    EXPECT_FALSE(op.isCancelable());
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(HandlerFixture, NoControllerWithoutCredentials) {
    auto* context = new FakeDeviceContext();
    LifeProbe life = context->lifeProbe();
    COptional<CError> error;
    EXPECT_EQ(handler->createDeviceController(context, "127.0.0.1", error), nullptr);
    // The refusal sets no error, so the null return is the caller's only sign of it.
    EXPECT_FALSE(error.hasValue());
    EXPECT_TRUE(life.alive()) << "the context stays with the caller";
    delete context;
}
