// The process-wide GStreamer context: made when the library is loaded, shared by every caller,
// and never taking GStreamer down.
#include <camera/tavixGstContext.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <thread>

using orvane::tavix_gstcontext::v1_0::CGstContext;

TEST(GstContext, MadeAtLoadAndSharedByConcurrentCallers) {
    // Nothing in this program has asked for it yet: the library's load made it.
    CGstContext* atLoad = CGstContext::mp_Global.get();
    ASSERT_NE(atLoad, nullptr);
    EXPECT_TRUE(gst_is_initialized());

    CGstContext* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &CGstContext::Get(); });
    std::thread b([&] { seen[1] = &CGstContext::Get(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], atLoad);
    EXPECT_EQ(seen[1], atLoad);

    // Its end (at unload or exit) leaves GStreamer up for the host, which may still use it.
    CGstContext::mp_Global.reset();
    EXPECT_TRUE(gst_is_initialized());
    GstElement* element = gst_element_factory_make("fakesink", nullptr);
    EXPECT_NE(element, nullptr);
    if (element)
        gst_object_unref(gst_object_ref_sink(element));
    EXPECT_NE(&CGstContext::Get(), nullptr);
}
