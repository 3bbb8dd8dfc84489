/*
 * Checks the ov_ GStreamer elements from outside, by factory name, as a pipeline would use them.
 * The first test makes each element alone and looks at its pads and a property; the second runs
 * short pipelines and compares the caps leaving the element with the expected ones. Both need the
 * plug-ins to be registered, which the fixture sees to once before the first test.
 */
#include <ovgst/Elements.h>
#include <ovgst/gptr.h>

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

class HostElements : public ::testing::Test {
protected:
    // ctest points GST_PLUGIN_PATH at the build's plug-in folder; a run by hand may not.
    static void SetUpTestSuite() {
        // One element stands for the whole set: if this factory is known, the plug-in folder is
        // taken as already registered.
        auto factory = gst::ref_gptr<GstElementFactory>::take(gst_element_factory_find("ov_timeeventgen"));
        if (!factory)
            gst::AddPluginDirectory(TEST_GST_PLUGIN_DIR);
    }
};

// Parsing returns a new reference, which take hands to the smart pointer for release.
gst::ref_gptr<GstCaps> capsOf(const char* text) { return gst::ref_gptr<GstCaps>::take(gst_caps_from_string(text)); }

} // namespace

TEST_F(HostElements, FoundByFactoryNameWithTheirPadsAndProperties) {
    struct Row {
        const char* factory;
        const char* property; // set with gst_util_set_object_arg, as the framework may
        const char* value;
    };
    const Row rows[] = {
        {"ov_timeeventgen", "event_subtype", "reception_time"},
        {"ov_capssetter", "defaults", "ANY, warp=(string)fisheye, mount=(string)ceiling"},
        {"ov_jpegparse", nullptr, nullptr},
        {"ov_g711parse", nullptr, nullptr},
        {"ov_g726parse", "default-bitrate", "32000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.factory);
        auto element = gst::ref_gptr<GstElement>::take(gst_element_factory_make(r.factory, "made"));
        ASSERT_TRUE(element);
        EXPECT_STREQ(GST_OBJECT_NAME(element.get()), "made");
        // A missing pad gives null and fails the check. A found one comes with its own reference,
        // which the temporary releases at once.
        EXPECT_TRUE(gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(element.get(), "sink")));
        EXPECT_TRUE(gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(element.get(), "src")));
        if (!r.property)
            continue;
        // The property's declared type is needed to read the value back and to parse the expected
        // text, so the test can't go on without it.
        GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), r.property);
        ASSERT_NE(pspec, nullptr);
        gst_util_set_object_arg(G_OBJECT(element.get()), r.property, r.value);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, pspec->value_type);
        g_object_get_property(G_OBJECT(element.get()), r.property, &value);
        // Serialized just for the failure message. The comparison below is between typed values,
        // so a different spelling or spacing of the same value doesn't fail.
        gchar* text = gst_value_serialize(&value);
        GValue expected = G_VALUE_INIT;
        g_value_init(&expected, pspec->value_type);
        ASSERT_TRUE(gst_value_deserialize(&expected, r.value));
        EXPECT_EQ(gst_value_compare(&value, &expected), GST_VALUE_EQUAL) << text;
        g_free(text);
        g_value_unset(&expected);
        g_value_unset(&value);
    }
}

TEST_F(HostElements, CapsSettingElementsFillOnlyMissingFields) {
    struct Row {
        const char* what;
        const char* pipeline; // the element under test is named "e"
        const char* output;
    };
    // A pipeline begins with caps that fix what reaches the element, and output is what must leave
    // it. With warp=none coming in and fisheye as the default, none must come out; with no warp
    // coming in, fisheye is added.
    const Row rows[] = {
        {"defaults added, other fields kept",
         "video/x-h264, stream-format=(string)byte-stream ! ov_capssetter name=e "
         "defaults=\"ANY, warp=(string)fisheye, mount=(string)ceiling\"",
         "video/x-h264, stream-format=(string)byte-stream, warp=(string)fisheye, mount=(string)ceiling"},
        {"a field the stream has wins", "video/x-h264, warp=(string)none ! ov_capssetter name=e "
                                        "defaults=\"ANY, warp=(string)fisheye\"",
         "video/x-h264, warp=(string)none"},
        {"no defaults, no change", "video/x-h264 ! ov_capssetter name=e", "video/x-h264"},
        {"bit rate filled", "audio/x-adpcm, layout=(string)g726, rate=(int)8000, channels=(int)1 ! "
                            "ov_g726parse name=e default-bitrate=32000",
         "audio/x-adpcm, layout=(string)g726, rate=(int)8000, channels=(int)1, bitrate=(int)32000"},
        {"stream's bit rate kept", "audio/x-adpcm, bitrate=(int)24000 ! ov_g726parse name=e default-bitrate=32000",
         "audio/x-adpcm, bitrate=(int)24000"},
        {"no default bit rate, no change", "audio/x-adpcm ! ov_g726parse name=e", "audio/x-adpcm"},
        {"time events pass the stream", "video/x-h264 ! ov_timeeventgen name=e event_subtype=reception_time",
         "video/x-h264"},
        {"G.711 passes the stream", "audio/x-mulaw, rate=(int)8000, channels=(int)1 ! ov_g711parse name=e",
         "audio/x-mulaw, rate=(int)8000, channels=(int)1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Two buffers of 64 bytes are enough to make the caps travel through the element, and the
        // limit makes the stream end by itself.
        const std::string description =
            std::string("fakesrc num-buffers=2 sizetype=fixed sizemax=64 ! ") + r.pipeline + " ! fakesink";
        GError* error = nullptr;
        auto pipeline = gst::ref_gptr<GstElement>::take(gst_parse_launch(description.c_str(), &error));
        // gst_parse_launch can return a pipeline and still set an error for something it could
        // recover from, so both are checked.
        ASSERT_TRUE(pipeline) << (error ? error->message : "");
        ASSERT_EQ(error, nullptr) << error->message;
        auto element = gst::ref_gptr<GstElement>::take(gst_bin_get_by_name(GST_BIN(pipeline.get()), "e"));
        auto bus = gst::ref_gptr<GstBus>::take(gst_element_get_bus(pipeline.get()));

        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        // Errors are in the filter too, so a broken pipeline ends the wait at once instead of
        // using up the 10 seconds. A timeout gives null, caught by the next check.
        auto message = gst::ref_gptr<GstMessage>::take(gst_bus_timed_pop_filtered(
            bus.get(), 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        ASSERT_TRUE(message);
        EXPECT_EQ(GST_MESSAGE_TYPE(message.get()), GST_MESSAGE_EOS);

        auto src = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(element.get(), "src"));
        // Read before the pipeline goes to NULL, because stopping deactivates the pads and clears
        // their current caps.
        auto caps = gst::ref_gptr<GstCaps>::take(gst_pad_get_current_caps(src.get()));
        ASSERT_TRUE(caps);
        EXPECT_TRUE(gst_caps_is_equal(caps.get(), capsOf(r.output).get())) << gst_caps_to_string(caps.get());
        // An element must be back in the NULL state before its last reference goes, here at the
        // end of the loop body.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
}
