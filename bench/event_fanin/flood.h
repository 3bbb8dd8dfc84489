// The flood mode of event_fanin: K devices that send faster than the event service can work,
// beside the N healthy cameras. Each flooding device is one connection to a loopback server of
// this program that answers every GET with an endless multipart body of one-line parts, written
// as fast as the socket takes it; each has its own camera, URL and running appsrc pipeline.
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

// The flooding devices' server. Made (listening) before the benchmark forks its child, started
// in the parent afterwards, so its work is never counted as the service's.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void start();
    // The child has no use for the listener.
    void closeInChild();
    unsigned short port() const { return m_port; }
    size_t connections() const { return m_connections; }

private:
    void run();

    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_connections{0};
    std::thread m_thread;
};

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
