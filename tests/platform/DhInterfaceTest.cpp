/*
 * Checks the device handler interface at the points where data changes form: text to typed values,
 * long text to fixed-size ids, stream states to GStreamer states, and events and messages to their
 * GStreamer carriers and back. The tests share no objects and can run in any order. What they do
 * share is the GStreamer set-up, which main performs before any test runs.
 */
#include <dhinterface/DeviceHandler.h>
#include "support/GstTestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;

TEST(DhInterface, ConvertPropValueTakesTheWholeTextOnly) {
    struct Row {
        const char* text;
        bool ok;
        int value;
    };
    // The value column counts only where ok is true. A leading sign is accepted, but white space
    // on either side is not, and 99999999999 is refused because it is beyond the 2147483647 a
    // 32-bit int can hold.
    const Row rows[] = {
        {"42", true, 42},   {"-7", true, -7},   {"+3", true, 3},   {"", false, 0},   {" 1", false, 0},
        {"1 ", false, 0},   {"1x", false, 0},   {"x", false, 0},   {"1.5", false, 0}, {"99999999999", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        if (r.ok)
            EXPECT_EQ(ConvertPropValue<int>(r.text), r.value);
        else
            EXPECT_THROW(ConvertPropValue<int>(r.text), CTypeError);
    }
    EXPECT_TRUE(ConvertPropValue<bool>("true"));
    EXPECT_FALSE(ConvertPropValue<bool>("0"));
    // EXPECT_THROW also accepts a type derived from the one named, so this holds for callers that
    // catch ITypeError.
    EXPECT_THROW(ConvertPropValue<bool>("yes"), ITypeError);
    EXPECT_EQ(MakePropValue(true).str(), "true");
    EXPECT_EQ(MakePropValue(12).str(), "12");
}

// The limit depends on the id's kind: the same 40 characters are cut to 16 for CFamily and to 32
// for CSerial, without an error.
TEST(DhInterface, IdStringCutsAndKeepsItsLength) {
    CIdString<CFamily> shortFamily("abc", 3);
    EXPECT_EQ(shortFamily.getLength(), 3u);
    EXPECT_EQ(shortFamily.str(), "abc");
    EXPECT_EQ(shortFamily.getData()[3], '\0');

    const std::string longText(40, 'x');
    CIdString<CFamily> family(longText.data(), longText.size());
    EXPECT_EQ(family.getLength(), 16u);
    EXPECT_EQ(family.str(), std::string(16, 'x'));
    CIdString<CSerial> serial(longText.data(), longText.size());
    EXPECT_EQ(serial.getLength(), 32u);

    // A NUL inside the given length is kept: the length, not the terminator, ends the text.
    CIdString<CSerial> withNul("ab\0cd", 5);
    // The explicit 5 is needed on this side too; built from the literal alone, the expected string
    // would stop at "ab".
    EXPECT_EQ(withNul.str(), std::string("ab\0cd", 5));
}

TEST(DhInterface, ParametersAndValuesRaiseTheirPropertyErrors) {
    CProperty request("VideoCodec", {CParameter("input", "1"), CParameter("codec", "H264")});
    EXPECT_EQ(GetParamByName<int>(request, "input"), 1);
    EXPECT_EQ(GetParamByName_Raw(request, "codec").str(), "H264");
    // A parameter that is present but not a number and one that is absent raise the same error
    // type, so a caller can't tell them apart by type.
    EXPECT_THROW(GetParamByName<int>(request, "codec"), CParamTypeError);
    EXPECT_THROW(GetParamByName<int>(request, "stream"), CParamTypeError);

    // For values the two cases differ: no value at all is incomplete, while a value that doesn't
    // convert is a type error.
    CValueProperty empty(request);
    EXPECT_THROW(GetValue<int>(empty), IIncompleteError);
    CValueProperty written(request, {CString("x7")});
    EXPECT_THROW(GetValue<int>(written), ITypeError);
    EXPECT_EQ(GetValue<std::string>(written), "x7");

    // Requests differing only in a parameter are different keys.
    CProperty other("VideoCodec", {CParameter("input", "2"), CParameter("codec", "H264")});
    // Two keys are the same to an ordered map when neither is less than the other, so one
    // direction must hold. Which one is left open.
    EXPECT_TRUE(request < other || other < request);
}

// Stepping past either end stays at that end. The round trip covers the four states, and
// GStreamer's "no state pending" reads as Null.
TEST(DhInterface, StreamStatesStepOneAtATime) {
    EXPECT_EQ(StreamState_Next(StreamState_Null), StreamState_Ready);
    EXPECT_EQ(StreamState_Next(StreamState_Playing), StreamState_Playing);
    EXPECT_EQ(StreamState_Prev(StreamState_Null), StreamState_Null);
    for (StreamState s : {StreamState_Null, StreamState_Ready, StreamState_Paused, StreamState_Playing})
        EXPECT_EQ(StreamState_FromGst(StreamState_ToGst(s)), s);
    EXPECT_EQ(StreamState_FromGst(GST_STATE_VOID_PENDING), StreamState_Null);
}

TEST(DhInterface, EventsReadBackFromTheirGstEvents) {
    Box box(0.25f, 0.5f, 0.1f, 0.2f);
    boost::shared_ptr<CEventBase> motion(CMotionDetectEvent::Create(99, 2, 3, MOTION_DETECT_ACTIVE, "zone", &box));
    GstEvent* ev = motion->refEvent();
    // Reading back doesn't use up the caller's reference, so the test releases ev itself. The
    // checks that follow run after that release, so the result must not depend on the caller's
    // reference.
    boost::shared_ptr<CEventBase> back = CEventBase::FromGstEvent(ev);
    gst_event_unref(ev);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getKind(), CEventBase::MotionDetect);
    auto* video = dynamic_cast<CVideoEventBase*>(back.get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->getTime(), 99u);
    EXPECT_EQ(video->getCamera(), 2u);
    EXPECT_EQ(video->getIndex(), 3u);
    EXPECT_EQ(video->getName(), "zone");
    ASSERT_TRUE(video->hasBox());
    EXPECT_FLOAT_EQ(video->getBox().x, 0.25f);

    boost::shared_ptr<CEventBase> dc(CDCStateEvent::Create(5, DC_STATE_ACTIVE));
    ev = dc->refEvent();
    back = CEventBase::FromGstEvent(ev);
    gst_event_unref(ev);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<CDCStateEvent*>(back.get())->getState(), DC_STATE_ACTIVE);

    GstEvent* eos = gst_event_new_eos();
    // A foreign event gives an empty pointer, not an exception, and still belongs to the caller.
    EXPECT_FALSE(CEventBase::FromGstEvent(eos));
    gst_event_unref(eos);
}

TEST(DhInterface, NoLongerValidMessageCarriesItsTime) {
    GstElement* source = gst_element_factory_make("fakesrc", "src");
    ASSERT_NE(source, nullptr);
    // A new element has a floating reference. Sinking it makes the test the owner, matched by the
    // gst_object_unref at the end.
    gst_object_ref_sink(source);
    CNoLongerValidMessage message(GST_OBJECT(source), 1234);
    GstMessage* m = message.refMessage();
    EXPECT_TRUE(CNoLongerValidMessage::Is(m));
    EXPECT_EQ(CNoLongerValidMessage::GetTime(m), 1234u);
    EXPECT_EQ(GST_MESSAGE_SRC(m), GST_OBJECT(source));
    gst_message_unref(m);
    gst_object_unref(source);
}

int main(int argc, char** argv) {
    // GStreamer must be ready before the event and message tests create its objects, which is why
    // this program has its own main.
    orvane::fakehost::GstTestEnv::Init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
