// The flood mode of event_fanin: K devices that send faster than the event service can work,
// beside the N healthy cameras. Each flooding device is one connection to the tests' flood
// server (support/FloodServer.h, made before the fork and served from the parent, so its work is
// never counted as the service's), which answers every GET with an endless multipart body of
// one-line parts; each has its own camera, URL and running appsrc pipeline.
#pragma once

#include <events/tavixEventService.h>

#include <dhinterface/Host.h>

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace flood {

// In the child: the K flooding cameras on the service, and the bytes their parser was given.
class Cameras {
public:
    Cameras(const boost::shared_ptr<orvane::tavix_utility::v1_0::CTavixEventService>& service,
            const boost::shared_ptr<orvane::device_handler::v1_0::IDeviceContext>& context, int k,
            unsigned short port, int ping);
    ~Cameras();
    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;

    size_t parsedBytes() const;
    struct Counter;

private:
    std::shared_ptr<Counter> m_counter;
    std::vector<GstElement*> m_pipelines;
};

} // namespace flood
