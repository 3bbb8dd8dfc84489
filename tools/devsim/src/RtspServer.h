// The RTSP mounts of a scenario, served by gst-rtsp-server on a GLib main loop of its own thread.
#pragma once

#include "RequestLog.h"
#include "Scenario.h"

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;

namespace devsim {

class RtspServer {
public:
    RtspServer(const Scenario& scenario, RequestLog& log);
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Listens on 127.0.0.1 with an ephemeral port and returns it.
    unsigned short start();
    void stop();

private:
    const Scenario& m_scenario;
    RequestLog& m_log;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GstRTSPServer* m_server = nullptr;
    unsigned m_source = 0;
    std::thread m_thread;
};

} // namespace devsim
