#include "flood.h"

#include <camera/tavixCamera.h>

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tu = orvane::tavix_utility::v1_0;
using orvane::tavix_camera_base::v1_0::CTavixCamera;

namespace flood {

namespace {

const size_t kBlock = 64 * 1024;

// Parts that repeat one state: the flooding camera's state never changes, so all it costs the
// service is the reading and parsing.
std::string Block() {
    const std::string part = "--flood\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\ndc 0 2\r\n";
    std::string block;
    while (block.size() < kBlock)
        block += part;
    return block;
}

struct Connection {
    int fd;
    std::string request;
    std::string pending;
    bool answering = false;
};

} // namespace

Server::Server() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 256) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("flood server: cannot listen on loopback");
    m_port = ntohs(addr.sin_port);
}

Server::~Server() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    close(m_listen);
}

void Server::start() {
    m_thread = std::thread([this] { run(); });
}

void Server::closeInChild() {
    close(m_listen);
    m_listen = -1;
}

void Server::run() {
    const std::string block = Block();
    std::vector<Connection> connections;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back({fd, std::string(), std::string()});
                ++m_connections;
            }
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            Connection& c = connections[i];
            const short revents = fds[i + 1].revents;
            bool done = (revents & (POLLERR | POLLHUP)) != 0;
            if (!done && !c.answering && (revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = read(c.fd, buf, sizeof buf);
                done = n <= 0;
                if (n > 0)
                    c.request.append(buf, n);
                if (c.request.find("\r\n\r\n") != std::string::npos) {
                    c.answering = true;
                    c.pending = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=flood\r\n"
                                "Connection: close\r\n\r\n";
                }
            }
            for (int k = 0; k < 16 && !done && c.answering && (revents & POLLOUT); ++k) {
                if (c.pending.empty())
                    c.pending = block;
                const ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    done = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
                c.pending.erase(0, n);
            }
            if (done) {
                close(c.fd);
                c.fd = -1;
            }
        }
        for (size_t i = connections.size(); i-- > 0;)
            if (connections[i].fd < 0) {
                connections.erase(connections.begin() + i);
                --m_connections;
            }
    }
    for (const Connection& c : connections)
        close(c.fd);
}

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
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

size_t Cameras::parsedBytes() const { return m_counter->bytes; }

} // namespace flood
