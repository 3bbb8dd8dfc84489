// The RTSP mounts of a scenario, served by gst-rtsp-server on a GLib main loop of its own thread.
#pragma once

#include "Scenario.h"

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
};

} // namespace devsim
