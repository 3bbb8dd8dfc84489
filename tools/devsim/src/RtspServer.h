// The RTSP mounts of a scenario, served by gst-rtsp-server on a GLib main loop of its own thread.
#pragma once

#include "Scenario.h"

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;

namespace devsim {

class RtspServer {
public:
    explicit RtspServer(const Scenario& scenario);
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Listens on 127.0.0.1 with an ephemeral port and returns it.
    unsigned short start();
    void stop();

private:
    const Scenario& m_scenario;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GstRTSPServer* m_server = nullptr;
    unsigned m_source = 0;
    std::thread m_thread;
};

} // namespace devsim
