// A camera in front of the simulated device for the media tests: the device serves every codec
// over RTSP and MJPEG and G.711 over HTTP behind Digest authentication, with a password that
// holds the characters URLs treat specially; the camera's catalogue and capability profile
// point its stream URLs at the device's ports.
#pragma once

#include <camera/tavixCamera.h>

#include <support/ConfigDir.h>
#include <support/DevSim.h>
#include <support/FakeDeviceContext.h>
#include <support/GstTestEnv.h>
#include <support/LogCapture.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mediatest {

using orvane::device_handler::v1_0::IStreamController;
using orvane::tavix_camera_base::v1_0::CTavixCamera;

extern const char* const kUser;
extern const char* const kPassword; // "p@ss/w:rd"

// An HTTP stream of the profile served by something other than the simulated device.
struct SMoreStream {
    bool video;
    std::string conditions; // "camera=6,codec=MJPEG", "input=3,codec=G711mulaw"
    unsigned short port;
    std::string base; // path without its leading "/"
};

class MediaCameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::fakehost::GstTestEnv::Init(); }
    void SetUp() override;
    void TearDown() override;

    // A new camera on the device; unidentified: without the stored model that lets it initialise.
    boost::shared_ptr<CTavixCamera> makeCamera(bool identified = true);

    // Set by a fixture before SetUp: the device also serves HTTPS, and the profile's video input 4
    // reads MJPEG from the listener with the right certificate, input 5 from the other one.
    bool withHttps = false;
    // Set by a fixture before SetUp: more HTTP streams of the profile, served elsewhere on
    // loopback.
    std::vector<SMoreStream> moreStreams;
    std::unique_ptr<orvane::fakehost::DevSim> dev;
    orvane::fakehost::ConfigDir dir;
    std::shared_ptr<orvane::fakehost::FakeDevice> device;
    boost::shared_ptr<CTavixCamera> camera;
    std::unique_ptr<orvane::fakehost::SyslogCapture> syslog;
};

// Owns a controller the camera handed out, as the host does, and deletes it.
typedef std::unique_ptr<IStreamController> Controller;

// A string property of an element of the pipeline (the element found by name anywhere in it).
std::string StringProperty(IStreamController& controller, const char* element, const char* property);
int IntProperty(IStreamController& controller, const char* element, const char* property);
bool BoolProperty(IStreamController& controller, const char* element, const char* property);
bool HasElement(IStreamController& controller, const char* element);

// Every "element.property" of the pipeline whose text holds the secret.
std::vector<std::string> PropertiesHolding(IStreamController& controller, const std::string& secret);

// Links a sink behind the stream's pad, as the host does: one that neither waits for data to
// change state nor holds a pause back.
void LinkSink(IStreamController& controller);

// Links a sink, drives the controller to PLAYING and waits for buffers to leave the pad; then
// stops it again, which must bring the pipeline back to NULL within five seconds.
testing::AssertionResult Plays(IStreamController& controller, size_t buffers = 3);

// Hides an element factory from GStreamer for the life of the object.
class HiddenFactory {
public:
    explicit HiddenFactory(const char* name);
    ~HiddenFactory();

private:
    GstPluginFeature* m_feature;
};

} // namespace mediatest
