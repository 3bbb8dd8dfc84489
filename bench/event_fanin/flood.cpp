/*
 * Puts k flooding cameras on the event service and counts the bytes their parser is given. The
 * constructor makes one camera object for all k connections and gives each connection its own URL
 * and playing appsrc pipeline. ParseEventDc adds the size of each body to a counter that Cameras
 * and the camera object share, and parsedBytes reads that total.
 */
#include "flood.h"

#include <camera/tavixCamera.h>

#include <boost/make_shared.hpp>

namespace tu = orvane::tavix_utility::v1_0;
using orvane::tavix_camera_base::v1_0::CTavixCamera;

namespace flood {

// Shared ownership keeps the count valid whichever holder goes first; it is atomic so it can be
// read while parsing goes on.
struct Cameras::Counter {
    std::atomic<size_t> bytes{0};
};

namespace {

class FloodCamera : public CTavixCamera {
public:
    FloodCamera(const boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext>& context,
                std::shared_ptr<Cameras::Counter> counter)
        : CTavixCamera(context, "127.0.0.1", boost::make_shared<tu::CTavixModelList>("/nonexistent"), "/nonexistent"),
          m_counter(std::move(counter)) {}
    bool ParseEventDc(tu::CTavixEventHandlerDc*, const std::string& body, tu::DCState& state) override;

private:
    std::shared_ptr<Cameras::Counter> m_counter;
};

} // namespace

bool FloodCamera::ParseEventDc(tu::CTavixEventHandlerDc*, const std::string& body, tu::DCState& state) {
    m_counter->bytes += body.size();
    // The last state in the body wins: in "dc 0 2" the match is at 0 and the digit at 5, giving
    // DCState(2).
    const size_t at = body.rfind("dc 0 ");
    if (at == std::string::npos || at + 5 >= body.size())
        return false;
    state = tu::DCState(body[at + 5] - '0');
    return true;
}

Cameras::Cameras(const boost::shared_ptr<tu::CTavixEventService>& service,
                 const boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext>& context, int k,
                 unsigned short port, int ping)
    : m_counter(std::make_shared<Counter>()) {
    auto camera = boost::make_shared<FloodCamera>(context, m_counter);
    for (int i = 0; i < k; ++i) {
        GstElement* pipeline = gst_pipeline_new("flood-pipeline");
        GstElement* appsrc = gst_element_factory_make("appsrc", "appsrc");
        gst_bin_add(GST_BIN(pipeline), appsrc);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        m_pipelines.push_back(pipeline);
        tu::STavixEventConnectionOption option;
        option.Url = "http://127.0.0.1/flood?camera=" + std::to_string(i);
        option.Auth.setPort(port);
        option.PingInterval = ping;
        option.Auth.setSecure(orvane::tavix_http_utility::v1_0::CHandlerAuth::LOW);
        tu::STavixEventDcProperties properties;
        properties.activeState = tu::DC_CLOSED;
        service->AddEventDc(camera, tu::CTavixEventService::SourceRef(appsrc), option, properties, 0);
    }
}

Cameras::~Cameras() {
    for (GstElement* pipeline : m_pipelines) {
        // GStreamer requires an element to be in the NULL state before its last reference is
        // dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

size_t Cameras::parsedBytes() const { return m_counter->bytes; }

} // namespace flood
