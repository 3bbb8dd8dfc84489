#include <ovgst/BusTee.h>
#include <ovgst/Elements.h>
#include <ovgst/gptr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace orvane;

namespace {

gst::ref_gptr<GstMessage> popNow(GstBus* bus) { return gst::ref_gptr<GstMessage>::take(gst_bus_pop(bus)); }

GstMessage* newApplicationMessage(const char* name) {
    return gst_message_new_application(nullptr, gst_structure_new_empty(name));
}

} // namespace

TEST(Ovgst, WeakReferenceReadsEmptyAfterTheLastReference) {
    auto element = gst::ref_gptr<GstElement>::take(gst_element_factory_make("identity", "probe"));
    ASSERT_TRUE(element);
    EXPECT_FALSE(g_object_is_floating(element.get())) << "take sinks a floating reference";

    gst::weak_gptr<GstElement> weak(element);
    gst::weak_gptr<GstElement> copy(weak);
    gst::weak_gptr<GstElement> assigned;
    assigned = copy;
    {
        gst::ref_gptr<GstElement> locked = assigned.lock();
        EXPECT_EQ(locked.get(), element.get());
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 2);
    }
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 1) << "a weak reference keeps nothing alive";

    element.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(copy.expired());
    EXPECT_FALSE(assigned.lock());
    gst::weak_gptr<GstElement> copyOfGone(weak);
    EXPECT_TRUE(copyOfGone.expired());
}

TEST(Ovgst, WeakReferencesSurviveBeingMovedInAContainer) {
    auto element = gst::ref_gptr<GstElement>::take(gst_element_factory_make("identity", nullptr));
    std::vector<gst::weak_gptr<GstElement>> registry;
    for (int i = 0; i < 20; ++i)
        registry.emplace_back(element);
    for (const auto& weak : registry)
        EXPECT_EQ(weak.lock().get(), element.get());
    element.reset();
    for (const auto& weak : registry)
        EXPECT_TRUE(weak.expired());
}

TEST(Ovgst, WeakReferenceUpgradeRacesTheLastUnrefSafely) {
    for (int round = 0; round < 200; ++round) {
        GstElement* raw = gst_element_factory_make("identity", nullptr);
        gst_object_ref_sink(raw);
        gst::weak_gptr<GstElement> weak(raw);
        std::atomic<bool> go{false};
        std::thread dropper([&] {
            while (!go) {
            }
            gst_object_unref(raw);
        });
        go = true;
        // Every upgrade either fails or gives an object that stays valid while held.
        for (int i = 0; i < 50; ++i) {
            if (gst::ref_gptr<GstElement> strong = weak.lock()) {
                EXPECT_STRNE(GST_OBJECT_NAME(strong.get()), "");
            }
        }
        dropper.join();
        EXPECT_TRUE(weak.expired());
    }
}

TEST(Ovgst, BusTeeDeliversEachMessageToEveryBus) {
    auto source = gst::ref_gptr<GstBus>::take(gst_bus_new());
    std::unique_ptr<gst::IGstBusTee> tee(gst::IGstBusTee::Create(source.get()));
    ASSERT_TRUE(tee);
    auto first = gst::ref_gptr<GstBus>::take(tee->createBus());
    auto second = gst::ref_gptr<GstBus>::take(tee->createBus());
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(first.get()), 1) << "the consumer holds the only reference";

    GstMessage* one = newApplicationMessage("one");
    gst_message_ref(one);
    ASSERT_TRUE(gst_bus_post(source.get(), one));
    auto atFirst = popNow(first.get());
    auto atSecond = popNow(second.get());
    ASSERT_TRUE(atFirst);
    ASSERT_TRUE(atSecond);
    EXPECT_EQ(atFirst.get(), atSecond.get()) << "both buses get the one message";
    EXPECT_TRUE(gst_message_has_name(atFirst.get(), "one"));
    EXPECT_FALSE(popNow(first.get())) << "once only";
    EXPECT_FALSE(gst_bus_have_pending(source.get())) << "nothing piles up on the source bus";
    atFirst.reset();
    atSecond.reset();
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(one), 1) << "the tee keeps no reference of its own";
    gst_message_unref(one);

    // A bus made later sees only what comes after it; a dropped bus is simply left out.
    auto third = gst::ref_gptr<GstBus>::take(tee->createBus());
    second.reset();
    gst_bus_post(source.get(), newApplicationMessage("two"));
    EXPECT_TRUE(gst_message_has_name(popNow(first.get()).get(), "two"));
    EXPECT_TRUE(gst_message_has_name(popNow(third.get()).get(), "two"));

    EXPECT_EQ(gst::IGstBusTee::Create(source.get()), nullptr) << "one tee per bus";

    // Once the tee is gone the source bus works as before and the buses stay usable.
    tee.reset();
    gst_bus_post(source.get(), newApplicationMessage("three"));
    EXPECT_FALSE(popNow(first.get()));
    EXPECT_TRUE(gst_message_has_name(popNow(source.get()).get(), "three"));
    tee.reset(gst::IGstBusTee::Create(source.get()));
    EXPECT_TRUE(tee) << "the bus can carry a new tee";
}

TEST(Ovgst, ElementConstructorsGiveStockElementsWithTheAddedProperties) {
    struct Row {
        const char* factory;
        GstElement* (*create)(const char*);
        const char* boolProperty;
        const char* intProperty;
    };
    const Row rows[] = {
        {"rtspsrc", gst::CreateRtspSource, nullptr, nullptr},
        {"souphttpsrc", gst::CreateHttpSource, nullptr, nullptr},
        {"h264parse", gst::CreateH264Parse, "passthru-delta-unit", nullptr},
        {"h264parse", gst::CreateH264Parse, "access-unit", nullptr},
        {"mpeg4videoparse", gst::CreateMpeg4VideoParse, "send-user-data-event", "default-profile"},
        {"rtph264depay", gst::CreateRtpH264Depay, "set-delta-unit", nullptr},
        {"rtpjpegdepay", gst::CreateRtpJpegDepay, nullptr, nullptr},
        {"rtpmp4gdepay", gst::CreateRtpMp4gDepay, nullptr, nullptr},
        {"rtpmp4vdepay", gst::CreateRtpMp4vDepay, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.factory);
        auto element = gst::ref_gptr<GstElement>::take(r.create("made"));
        ASSERT_TRUE(element);
        EXPECT_STREQ(GST_OBJECT_NAME(element.get()), "made");
        auto factory = gst::ref_gptr<GstElementFactory>::take(gst_element_factory_find(r.factory));
        ASSERT_TRUE(factory);
        EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(element.get(), gst_element_factory_get_element_type(factory.get())));
        if (!g_str_has_suffix(r.factory, "src")) {
            EXPECT_TRUE(gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(element.get(), "sink")));
            EXPECT_TRUE(gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(element.get(), "src")));
        }
        if (r.boolProperty) {
            gboolean value = TRUE;
            g_object_get(element.get(), r.boolProperty, &value, nullptr);
            EXPECT_FALSE(value);
            g_object_set(element.get(), r.boolProperty, TRUE, nullptr);
            g_object_get(element.get(), r.boolProperty, &value, nullptr);
            EXPECT_TRUE(value);
        }
        if (r.intProperty) {
            gint value = -1;
            g_object_set(element.get(), r.intProperty, 3, nullptr);
            g_object_get(element.get(), r.intProperty, &value, nullptr);
            EXPECT_EQ(value, 3);
        }
    }
    // The stock properties still reach the stock element.
    auto parse = gst::ref_gptr<GstElement>::take(gst::CreateH264Parse(nullptr));
    g_object_set(parse.get(), "config-interval", 2, "passthru-delta-unit", TRUE, nullptr);
    gint interval = 0;
    g_object_get(parse.get(), "config-interval", &interval, nullptr);
    EXPECT_EQ(interval, 2);
}

namespace {

gboolean acceptVideo(GstElement*, const gchar* media, gpointer calls) {
    ++*static_cast<int*>(calls);
    return std::strcmp(media, "video") == 0;
}

gboolean selectStream(GstElement* source, const char* caps) {
    gst::ref_gptr<GstCaps> c = gst::ref_gptr<GstCaps>::take(gst_caps_from_string(caps));
    gboolean selected = FALSE;
    g_signal_emit_by_name(source, "select-stream", 0u, c.get(), &selected);
    return selected;
}

} // namespace

TEST(Ovgst, RtspSourceAsksSdpMediaForEachStream) {
    auto source = gst::ref_gptr<GstElement>::take(gst::CreateRtspSource("source"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(selectStream(source.get(), "application/x-rtp, media=(string)audio")) << "no handler: set up";

    int calls = 0;
    g_signal_connect(source.get(), "sdp-media", G_CALLBACK(acceptVideo), &calls);
    struct Row {
        const char* caps;
        gboolean selected;
    };
    const Row rows[] = {
        {"application/x-rtp, media=(string)video, encoding-name=(string)H264", TRUE},
        {"application/x-rtp, media=(string)audio", FALSE},
        {"application/x-rtp", FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caps);
        EXPECT_EQ(selectStream(source.get(), r.caps), r.selected);
    }
    EXPECT_EQ(calls, 3);
}
