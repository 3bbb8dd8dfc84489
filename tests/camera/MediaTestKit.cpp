/*
 * Starts a simulated device from a text scenario, writes a model catalogue and a capability
 * profile that carry its port numbers, and builds a camera that is given the directory holding
 * both. The device has to exist before the profile is written, because the profile asks it for its
 * ports. Free functions then work on the GStreamer pipeline of a stream controller: they read
 * element properties by name, or link a sink and run the stream to PLAYING and back to NULL. On
 * the way out the fixture checks that the password reached none of the captured logs.
 */
#include "MediaTestKit.h"

#include <support/PadProbe.h>
#include <support/StreamDriver.h>

#include <profiles/modelList.h>

#include <cstring>

namespace mediatest {

using namespace orvane;
using fakehost::GstPtr;

const char* const kUser = "admin";
const char* const kPassword = "p@ss/w:rd";

namespace {

// The raw string opens with a line break, which is what ends the user line; without it the next
// directive would run into the password.
std::string Scenario() {
    return std::string("user ") + kUser + " " + kPassword + R"(
auth digest
mjpeg /video.mjpg
end
stream /video.m4v
  type video/mpeg4
  interval 100
  part not a picture
end
stream /video.h264
  type VIDEO/H264
  interval 100
  part not a picture
end
audio /audio.pcmu
end
rtsp
  auth digest
  mount /h264 h264
  mount /mjpeg mjpeg
  mount /mpeg4 mpeg4
  mount /pcma pcma
  mount /pcmu pcmu
  mount /g726 g726
  mount /aac aac
end
)";
}

// The model name has to match the one makeCamera seeds, and the profile attribute has to match the
// file name SetUp writes.
const char* const kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <DefaultAuth uid="admin" passwd="" secure="1" http_port="80" https_port="443"/>
  <Family name="Vel">
    <OEM short_name="VL" full_name="Velmora"><Model name="VX-100" type="camera" profile="vx100.xml"/></OEM>
  </Family>
</ModelList>
)";

// The parts are pasted in without XML escaping, so a base must not contain characters such as an
// ampersand.
std::string Url(const std::string& protocol, unsigned short port, const std::string& base) {
    return "<URL><Protocol>" + protocol + "</Protocol><Port>" + std::to_string(port) + "</Port><Base>" + base +
           "</Base></URL>";
}

std::string Entry(const std::string& conditions, const std::string& url) {
    return "    <ValidValues conditions=\"" + conditions + "\">" + url + "</ValidValues>\n";
}

// Input 0: every codec over RTSP; input 1: HTTP; input 2: RTSP written in capitals; input 3: a
// panoramic camera. Audio input 5 has no stream.
std::string Profile(const fakehost::DevSim& dev, bool withHttps,
                    const std::vector<SMoreStream>& more) {
    // The ports come from the running device, so the text fits only the device instance it was
    // built from.
    const unsigned short rtsp = dev.port("rtsp"), http = dev.port("http");
    std::string p = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Camera version=\"2.0\">\n";
    p += "  <VpaProperties>\n    <VpaPanoramicDewarp><DefaultValue conditions=\"camera=3\">fisheye</DefaultValue>"
         "</VpaPanoramicDewarp>\n  </VpaProperties>\n";
    p += "  <VideoStream>\n";
    p += Entry("camera=0,codec=H264", Url("rtsp", rtsp, "h264"));
    p += Entry("camera=0,codec=MJPEG", Url("rtsp", rtsp, "mjpeg"));
    p += Entry("camera=0,codec=MP4V", Url("rtsp", rtsp, "mpeg4"));
    p += Entry("camera=1,codec=MJPEG", Url("http", http, "video.mjpg"));
    p += Entry("camera=1,codec=MP4V", Url("http", http, "video.m4v"));
    p += Entry("camera=1,codec=H264", Url("http", http, "video.h264"));
    p += Entry("camera=2,codec=H264", Url("RTSP", rtsp, "h264"));
    p += Entry("camera=3,codec=H264", Url("rtsp", rtsp, "h264"));
    // The HTTPS ports are asked for only under the same flag that SetUp hands to the device's
    // options.
    if (withHttps) {
        p += Entry("camera=4,codec=MJPEG", Url("https", dev.port("https"), "video.mjpg"));
        p += Entry("camera=5,codec=MJPEG", Url("https", dev.port("https-wronghost"), "video.mjpg"));
    }
    // The extra streams are walked twice, here for video and below for audio, so that each lands
    // in its own section in the order given.
    for (const auto& m : more)
        if (m.video)
            p += Entry(m.conditions, Url("http", m.port, m.base));
    p += "  </VideoStream>\n  <AudioStream>\n";
    p += Entry("input=0,codec=G711alaw", Url("rtsp", rtsp, "pcma"));
    p += Entry("input=0,codec=G711mulaw", Url("rtsp", rtsp, "pcmu"));
    p += Entry("input=0,codec=G726", Url("rtsp", rtsp, "g726"));
    p += Entry("input=0,codec=AAC", Url("rtsp", rtsp, "aac"));
    p += Entry("input=1,codec=G711mulaw", Url("http", http, "audio.pcmu"));
    // Both G.711 variants of input 1 lead to the same HTTP path, so the codec asked for makes no
    // difference to the URL.
    p += Entry("input=1,codec=G711alaw", Url("http", http, "audio.pcmu"));
    p += Entry("input=2,codec=G711mulaw", Url("RTSP", rtsp, "pcmu"));
    for (const auto& m : more)
        if (!m.video)
            p += Entry(m.conditions, Url("http", m.port, m.base));
    p += "  </AudioStream>\n</Camera>\n";
    return p;
}

// A missing element fails the test but does not stop it, so callers must check the pointer before
// using it.
GstPtr<GstElement> Element(IStreamController& controller, const char* name) {
    GstPtr<GstElement> element = fakehost::FindElement(controller.getPipeline(), name);
    EXPECT_TRUE(element) << "no element " << name;
    return element;
}

} // namespace

void MediaCameraTest::SetUp() {
    // The capture comes first so that it is already in place while the device and the camera are
    // built.
    syslog.reset(new fakehost::SyslogCapture);
    fakehost::DevSim::Options options;
    options.https = withHttps;
    dev.reset(new fakehost::DevSim(Scenario(), options));
    dir.write("tavix_model_list.xml", kCatalogue);
    dir.write("vx100.xml", Profile(*dev, withHttps, moreStreams));
    device = std::make_shared<fakehost::FakeDevice>();
    device->setCredentials(kUser, kPassword, "0", "0");
    camera = makeCamera();
}

void MediaCameraTest::TearDown() {
    // The fixture lets go of the camera before the logs are checked, so lines written while it is
    // destroyed count too, provided the test kept no reference of its own.
    camera.reset();
    EXPECT_TRUE(device->noPasswordLogged());
    EXPECT_TRUE(device->noPasswordIn(syslog->lines()));
    // Digest sends a hash in place of the password, so the plain text has no reason to appear in
    // the device's log.
    EXPECT_TRUE(dev->logText().find(kPassword) == std::string::npos);
}

// Each call makes a new context and model list, but all cameras share one device and its database.
// The model key is therefore erased for an unidentified camera: SetUp has already stored it
// through its own call.
boost::shared_ptr<CTavixCamera> MediaCameraTest::makeCamera(bool identified) {
    if (identified)
        device->deviceDb()->seedString("dhDevice_model", "VX-100");
    else
        device->deviceDb()->erase("dhDevice_model");
    boost::shared_ptr<device_handler::v1_0::IDeviceContext> context(device->newContext());
    boost::shared_ptr<tavix_utility::v1_0::CTavixModelList> models(
        new tavix_utility::v1_0::CTavixModelList(dir.path()));
    models->initialize();
    return boost::shared_ptr<CTavixCamera>(new CTavixCamera(context, "127.0.0.1", models, dir.path().c_str()));
}

namespace {

// T must be the exact C type of the property, because g_object_get writes through an untyped
// pointer. The value passed in doubles as the fallback: with no such element an int read answers
// -1, after Element has recorded the failure.
template <class T>
T Property(IStreamController& controller, const char* element, const char* property, T value) {
    GstPtr<GstElement> e = Element(controller, element);
    if (e)
        g_object_get(e.get(), property, &value, nullptr);
    return value;
}

} // namespace

std::string StringProperty(IStreamController& controller, const char* element, const char* property) {
    // For a string property g_object_get hands out a copy that the caller must free. A null string
    // and an empty one both end up as empty text.
    gchar* value = Property<gchar*>(controller, element, property, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

int IntProperty(IStreamController& controller, const char* element, const char* property) {
    return Property<gint>(controller, element, property, -1);
}

bool BoolProperty(IStreamController& controller, const char* element, const char* property) {
    // Read as gboolean, which is as wide as an int; a C++ bool would be too small for what GObject
    // writes.
    return Property<gboolean>(controller, element, property, FALSE);
}

bool HasElement(IStreamController& controller, const char* element) {
    // Searches directly instead of through Element, so that a test can ask about an absent element
    // without failing.
    return static_cast<bool>(fakehost::FindElement(controller.getPipeline(), element));
}

std::vector<std::string> PropertiesHolding(IStreamController& controller, const std::string& secret) {
    std::vector<std::string> found;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(controller.getPipeline()));
    GValue item = G_VALUE_INIT;
    // The loop stops on any answer but OK, including the resync asked for when children change, so
    // the pipeline should not be gaining or losing elements meanwhile.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GObject* element = G_OBJECT(g_value_get_object(&item));
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
        for (guint i = 0; i < count; ++i) {
            // The type test keeps the char pointer below valid, and the flag test avoids reading
            // write-only properties.
            if (specs[i]->value_type != G_TYPE_STRING || !(specs[i]->flags & G_PARAM_READABLE))
                continue;
            gchar* value = nullptr;
            g_object_get(element, specs[i]->name, &value, nullptr);
            if (value && std::strstr(value, secret.c_str()))
                found.push_back(std::string(GST_OBJECT_NAME(element)) + "." + specs[i]->name);
            g_free(value);
        }
        // Only the array belongs to the caller; the specs in it stay with the class.
        g_free(specs);
        // Drops the reference to this element but keeps the value's type, ready for the next
        // round. The element pointer must not be used after this.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

void LinkSink(IStreamController& controller) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // With sync off buffers are taken at once instead of at their clock time, and with async off
    // the change to PAUSED does not wait for a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    // The bin takes over the new sink, so only the pad reference is released below. A pad has one
    // peer, so a second call for the same pad fails the link check.
    gst_bin_add(GST_BIN(controller.getPipeline()), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    const GstPadLinkReturn linked = gst_pad_link(controller.getPad(), sinkPad);
    gst_object_unref(sinkPad);
    EXPECT_FALSE(GST_PAD_LINK_FAILED(linked)) << "the stream's pad does not link";
}

testing::AssertionResult Plays(IStreamController& controller, size_t buffers) {
    LinkSink(controller);
    // The probe is attached before the stream starts, so the first buffers are counted as well.
    fakehost::PadProbe probe(controller.getPad());
    fakehost::StreamDriver driver(controller);
    testing::AssertionResult result = testing::AssertionSuccess();
    if (!driver.drive(orvane::device_handler::StreamState_Playing, std::chrono::seconds(20)))
        result = testing::AssertionFailure() << "no PLAYING: " << driver.bus().errorText();
    else if (!probe.waitForBuffers(buffers, std::chrono::seconds(20)))
        result = testing::AssertionFailure() << probe.bufferCount() << " buffers left the pad; "
                                             << driver.bus().errorText();

    // An error posted on the way down ends a drive early; the pipeline must still get there.
    typedef std::chrono::steady_clock Clock;
    // One deadline covers all attempts: if the first drive ends after 1 s, the next may use only
    // the remaining 4 s.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    bool stopped = false;
    for (Clock::time_point now = Clock::now(); !stopped && now < end; now = Clock::now())
        stopped = driver.drive(orvane::device_handler::StreamState_Null,
                               std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
    if (!stopped) {
        // An earlier failure keeps its message and just gains the suffix, while a success has to
        // be turned into a failure first.
        if (result)
            result = testing::AssertionFailure();
        result << " (the pipeline did not get back to NULL within 5 s)";
    }
    return result;
}

// The lookup returns a reference of its own, which keeps the feature alive after the registry
// drops it. The registry is shared by the whole process, so the factory is gone for all pipelines
// until the destructor runs.
HiddenFactory::HiddenFactory(const char* name) : m_feature(gst_registry_lookup_feature(gst_registry_get(), name)) {
    EXPECT_TRUE(m_feature) << name;
    if (m_feature)
        gst_registry_remove_feature(gst_registry_get(), m_feature);
}

HiddenFactory::~HiddenFactory() {
    if (m_feature) {
        // The registry takes its own reference here, so ours may be released only afterwards.
        gst_registry_add_feature(gst_registry_get(), m_feature);
        gst_object_unref(m_feature);
    }
}

} // namespace mediatest
