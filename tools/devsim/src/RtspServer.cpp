#include "RtspServer.h"

#include <stdexcept>

namespace devsim {

RtspServer::RtspServer(const Scenario& scenario) : m_scenario(scenario) {}
RtspServer::~RtspServer() { stop(); }
unsigned short RtspServer::start() { throw std::runtime_error("RTSP is not built yet"); }
void RtspServer::stop() {}

} // namespace devsim
