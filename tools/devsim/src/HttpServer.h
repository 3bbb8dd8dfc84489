// The device's HTTP(S) listeners and the control listener, on one single-threaded io_context.
#pragma once

#include "Auth.h"
#include "RequestLog.h"
#include "Scenario.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

class MediaSource;

// A connection that holds a streaming answer open; the server writes framed parts to it.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void send(std::shared_ptr<const std::string> framed) = 0;
    virtual void finish() = 0;
};

class HttpServer {
public:
    HttpServer(boost::asio::io_context& ioc, const Scenario& scenario, RequestLog& log, MediaSource& media);
    ~HttpServer();

    // Opens a device listener on 127.0.0.1 with an ephemeral port (TLS when a context is given).
    unsigned short listen(const std::string& name, std::shared_ptr<boost::asio::ssl::context> tls);
    unsigned short listenControl();
    void stop();

    // For the sessions.
    struct Decision;
    const Scenario& scenario() const { return m_scenario; }
    RequestLog& log() { return m_log; }
    MediaSource& media() { return m_media; }
    Authenticator& auth() { return m_auth; }
    const Route* findRoute(const std::string& method, const std::string& path, const std::string& query) const;
    const Answer& nextAnswer(const Route& route);
    long newConnectionId() { return m_log.newConnection(); }
    void connectionOpened() { ++m_connections; }
    void connectionClosed() { --m_connections; }
    void addSink(const Route& route, long conn, std::weak_ptr<StreamSink> sink);
    void removeSink(const Route& route, long conn);
    std::string control(const std::string& method, const std::string& path, const std::string& query,
                        const std::string& body, int& status);

    static std::string framePart(const Route& route, const std::string& type, const std::string& body);
    static std::string frameEnd(const Route& route);

private:
    void accept(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, std::string name,
                std::shared_ptr<boost::asio::ssl::context> tls, bool control);
    std::vector<std::shared_ptr<StreamSink>> sinks(const std::string& path);

    boost::asio::io_context& m_ioc;
    const Scenario& m_scenario;
    RequestLog& m_log;
    MediaSource& m_media;
    Authenticator m_auth;
    std::vector<size_t> m_answerIndex; // per route: next answer of its sequence
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> m_acceptors;
    std::map<const void*, std::unique_ptr<boost::asio::steady_timer>> m_retry; // by acceptor
    std::map<std::string, std::map<long, std::weak_ptr<StreamSink>>> m_sinks; // by route path, then connection
    size_t m_connections = 0; // open sessions of the device listeners
};

} // namespace devsim
