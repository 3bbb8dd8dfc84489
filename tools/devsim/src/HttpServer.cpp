/*
 * Serves the simulated device and its control channel. accept() turns a socket into a Session,
 * which stays alive through its pending handlers and loops through doRead(), onRead() and reply()
 * while the connection is kept alive. A streaming route leaves that loop: startStream() registers
 * the session as a sink, a timer or a control request feeds send(), and pump() writes the queue
 * one block at a time. Nothing is locked, so everything has to run on the one io_context thread,
 * and the server and scenario must outlive the sessions.
 */
#include "HttpServer.h"

#include "Media.h"
#include "SessionLimits.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <type_traits>

namespace devsim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Lets if constexpr leave out the TLS calls for a plain tcp_stream, which has no async_handshake
// or async_shutdown to compile against.
template <class Stream>
constexpr bool isTls() {
    return !std::is_same<Stream, beast::tcp_stream>::value;
}

// Stream heads are written by hand, without a Beast message. version uses Beast's numbering: 11
// with 200 gives "HTTP/1.1 200 OK" and a line end, 10 gives "HTTP/1.0".
std::string reasonLine(unsigned version, int status) {
    auto reason = http::obsolete_reason(static_cast<http::status>(status));
    return std::string(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " +
           std::string(reason.data(), reason.size()) + "\r\n";
}

// A request the parser refused, as opposed to a connection that closed or timed out.
bool malformed(const error_code& ec) {
    // Parser errors share Beast's http category; timeouts and socket errors have other categories.
    // The two excluded codes are in it too but mean the peer closed, before or within a request,
    // so onRead() closes instead of answering 400.
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// One connection, plain or TLS. Its end goes one way: m_finishing refuses new parts while the
// queue drains, then m_closed makes the remaining calls return early. Handlers capture self, so
// the object is destroyed when the last pending one is gone.
template <class Stream>
class Session : public StreamSink, public std::enable_shared_from_this<Session<Stream>> {
public:
    // A control connection takes an id as well but is not counted, so it uses up none of the
    // connection cap.
    Session(HttpServer& server, Stream stream, std::string listener, bool control)
        : m_server(server), m_stream(std::move(stream)), m_timer(m_stream.get_executor()),
          m_listener(std::move(listener)), m_control(control), m_id(server.newConnectionId()) {
        if (!m_control) m_server.connectionOpened();
    }
    // The count falls here and not in close(), because handlers may still hold the session after
    // its socket is closed.
    ~Session() override {
        if (!m_control) m_server.connectionClosed();
    }

    // Separate from the constructor because shared_from_this() works only once make_shared has
    // taken ownership.
    void start() {
        if (!m_control) m_server.log().connection("open", m_id, m_listener);
        if constexpr (isTls<Stream>()) {
            // A client that connects and then stalls in the handshake is dropped after 10 seconds.
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(10));
            m_stream.async_handshake(asio::ssl::stream_base::server,
                                     [self = this->shared_from_this()](error_code ec) { self->onHandshake(ec); });
        } else {
            doRead();
        }
    }

    // Accepts scheduled and injected parts alike. The pointer is shared, so one injected part can
    // sit in many sessions' queues without being copied.
    void send(std::shared_ptr<const std::string> framed) override {
        if (m_closed || m_finishing) return;
        // Past the budget the part is dropped (the queue goes over it by one part at most).
        if (m_queuedBytes >= kMaxQueuedBytes) return;
        enqueue(std::move(framed));
        ++m_partsSent;
        // Counts accepted parts, not dropped ones; a negative closeAfter means no limit. With
        // closeAfter 3, the third part is queued and finish() puts the end frame right behind it.
        if (m_route && m_route->closeAfter >= 0 && m_partsSent >= m_route->closeAfter) finish();
        pump();
    }

    // Ends a stream gracefully: what is queued still goes out, and pump() shuts the connection
    // down once the queue is empty. A second call does nothing, so there is one end frame at most.
    void finish() override {
        if (m_closed || m_finishing) return;
        m_finishing = true;
        m_timer.cancel();
        // Goes straight to enqueue(), since the byte budget in send() could drop the end frame.
        if (m_route) enqueue(std::make_shared<const std::string>(HttpServer::frameEnd(*m_route)));
        pump();
    }

private:
    void enqueue(std::shared_ptr<const std::string> data) {
        // The size has to be read before data is moved into the queue.
        m_queuedBytes += data->size();
        m_queue.push_back(std::move(data));
    }

    void onHandshake(error_code ec) {
        if (ec) return close();
        beast::get_lowest_layer(m_stream).expires_never();
        doRead();
    }

    // Starts reading the next request. It is called again only after the previous answer is
    // written, so pipelined requests are answered in order.
    void doRead() {
        // A Beast parser handles a single message, so each request gets a new one. m_buffer is
        // kept, as it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->body_limit(kMaxBody);
        // onRead() uses the body text of control requests only.
        m_parser->get().body().keep = m_control;
        // The deadline also covers the idle wait for the next request on a kept-alive connection.
        beast::get_lowest_layer(m_stream).expires_after(kRequestReadDeadline);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](error_code ec, size_t) { self->onRead(ec); });
    }

    // Chooses the answer in a fixed order: malformed request, control request, failed
    // authentication, unknown route, then the route's kind. A request that fails authentication
    // therefore gets 401 even when its path does not exist.
    void onRead(error_code ec) {
        // Answers and streams may take their time; only reading a request has a deadline.
        beast::get_lowest_layer(m_stream).expires_never();
        if (ec && malformed(ec)) {
            // The parsed message cannot be relied on here, so the version is set by hand. The
            // connection is not reused, because the start of a next request can't be located.
            m_version = 11;
            m_keepAlive = false;
            return reply(400, "text/html", "<html><body>400 Bad Request</body></html>\n", {});
        }
        if (ec) return close();
        const auto& req = m_parser->get();
        // "/a?b=1" splits into path "/a" and query "b=1"; without a "?" the query is empty and the
        // path is the whole target. The unsplit target goes to the authentication check.
        std::string target(req.target());
        size_t q = target.find('?');
        std::string path = target.substr(0, q);
        std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
        std::string method(req.method_string());
        m_version = req.version();
        m_keepAlive = req.keep_alive();

        if (m_control) {
            int status = 200;
            std::string body = m_server.control(method, path, query, req.body().text, status);
            return reply(status, "text/plain", body, {});
        }

        RequestRecord rec;
        rec.conn = m_id;
        rec.listener = m_listener;
        rec.method = method;
        rec.path = path;
        rec.query = query;

        const Route* route = m_server.findRoute(method, path, query);
        const Scenario& sc = m_server.scenario();
        // A route's own mode wins over the scenario's; a request without a route uses the
        // scenario's.
        AuthMode mode = route && route->auth != AuthMode::Inherit ? route->auth : sc.auth;
        auto authHeader = req.find(http::field::authorization);
        std::string authorization = authHeader == req.end() ? std::string() : std::string(authHeader->value());
        AuthResult ar = m_server.auth().check(mode, method, target, authorization);
        rec.auth = ar.scheme;
        rec.user = ar.user;
        rec.authorized = ar.ok;

        if (!ar.ok) {
            rec.status = 401;
            m_server.log().request(rec);
            Params headers;
            for (auto& c : m_server.auth().challenges(mode, ar.staleNonce)) headers.emplace_back("WWW-Authenticate", c);
            return reply(401, "text/html", "<html><body>401 Unauthorized</body></html>\n", headers);
        }
        if (!route) {
            rec.status = 404;
            m_server.log().request(rec);
            return reply(404, "text/html", "<html><body>404 Not Found</body></html>\n", {});
        }
        // The request is logged but gets no answer, and the connection is held until the client
        // gives up.
        if (route->kind == RouteKind::Plain && route->blackhole) {
            m_server.log().request(rec);
            return watchClose();
        }
        if (route->kind != RouteKind::Plain) {
            rec.status = 200;
            m_server.log().request(rec);
            return startStream(*route);
        }
        // Moves the route's answer sequence on, so it must run once per request and only after
        // authentication: a 401 uses up no answer.
        const Answer& a = m_server.nextAnswer(*route);
        rec.status = a.status;
        m_server.log().request(rec);
        if (a.delayMs <= 0) return reply(a.status, a.type, a.body, a.headers);
        m_timer.expires_after(std::chrono::milliseconds(a.delayMs));
        // a refers into the scenario's routes and not to a local, so it is still valid when the
        // timer fires. Closing the session cancels the wait.
        m_timer.async_wait([self = this->shared_from_this(), &a](error_code ec) {
            if (ec) return;
            self->reply(a.status, a.type, a.body, a.headers);
        });
    }

    // Sends one complete answer, then reads the next request or shuts down, as keep-alive decides.
    void reply(int status, const std::string& type, const std::string& body, const Params& headers) {
        // The message is a member because async_write refers to it until the handler runs.
        // Clearing it removes the headers of the previous answer.
        m_res = {};
        m_res.version(m_version);
        m_res.result(static_cast<unsigned>(status));
        m_res.set(http::field::server, "devsim");
        m_res.set(http::field::content_type, type);
        // insert() keeps repeated names, where set() would replace them; a 401 may carry several
        // WWW-Authenticate headers.
        for (const auto& h : headers) m_res.insert(h.first, h.second);
        m_res.body() = body;
        m_res.keep_alive(m_keepAlive);
        // Derives Content-Length from the body, so it has to come after the body is set.
        m_res.prepare_payload();
        http::async_write(m_stream, m_res, [self = this->shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            if (!self->m_res.keep_alive()) return self->shutdown();
            self->doRead();
        });
    }

    // The client's side stays open with nothing to answer; read and discard until it closes.
    void watchClose() {
        // Runs beside the writes of a stream: a failing read is how a silent stream learns that
        // the client has left.
        m_stream.async_read_some(asio::buffer(m_discard), [self = this->shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->watchClose();
        });
    }

    // Switches the connection from requests to streaming for good; no further request is read from
    // it. route must be an element of the scenario, since a pointer to it is kept.
    void startStream(const Route& route) {
        m_route = &route;
        std::string head = reasonLine(m_version, 200);
        // The answer has no known length, so its end is marked by the end frame and the closing
        // connection.
        head += "Server: devsim\r\nCache-Control: no-cache\r\nConnection: close\r\n";
        if (route.kind == RouteKind::Stream && route.chunked)
            head += "Content-Type: " + route.partType + "\r\nTransfer-Encoding: chunked\r\n";
        else
            head += "Content-Type: multipart/x-mixed-replace; boundary=" + route.boundary + "\r\n";
        head += "\r\n";
        // The head is queued before the session becomes a sink, so no part can get in front of it.
        enqueue(std::make_shared<const std::string>(std::move(head)));
        m_server.addSink(route, m_id, this->shared_from_this());
        pump();
        watchClose();
        // Without parts of its own, the stream is fed by /inject alone and needs no timer.
        if (route.kind == RouteKind::Stream && route.parts.empty()) return;
        // send() tests the limit only after accepting a part, so a limit of zero has to be handled
        // here: head and end frame, nothing between.
        if (route.closeAfter == 0) return finish();
        schedule();
    }

    // Arms the timer for one tick; onTick() calls it again.
    void schedule() {
        const Route& r = *m_route;
        // A negative limit means no limit. Once it is reached the stream stays open and can still
        // take injected parts.
        if (r.scheduled >= 0 && m_scheduledSent >= r.scheduled) return; // silent from now on
        // Whole milliseconds: 15 frames a second give 1000 / 15 = 66 ms. fps must not be zero.
        int ms = r.kind == RouteKind::Mjpeg ? 1000 / r.fps : r.intervalMs;
        m_timer.expires_after(std::chrono::milliseconds(ms));
        m_timer.async_wait([self = this->shared_from_this()](error_code ec) {
            // Needed even though finish() cancels the timer: when send() reaches closeAfter inside
            // onTick(), schedule() arms the timer once more afterwards.
            if (ec || self->m_closed || self->m_finishing) return;
            self->onTick();
        });
    }

    void onTick() {
        const Route& r = *m_route;
        if (m_queuedBytes >= kMaxQueuedBytes) {
            // The client is not reading: skip the part without building it, as send() would drop it.
            ++m_scheduledSent;
            return schedule();
        }
        std::string framed;
        if (r.kind == RouteKind::Stream) {
            // Parts repeat in a circle: with 3 parts, tick 4 takes index 4 % 3 = 1. The list is
            // not empty here, as startStream() arms no timer for an empty one.
            framed = HttpServer::framePart(r, r.partType, r.parts[m_scheduledSent % r.parts.size()]);
        } else if (r.kind == RouteKind::Mjpeg) {
            const auto& frames = m_server.media().jpegFrames(r.width, r.height);
            // No frames could be made, so the stream ends properly instead of ticking without
            // data.
            if (frames.empty()) return finish();
            framed = HttpServer::framePart(r, "image/jpeg", frames[m_scheduledSent % frames.size()]);
        } else {
            // m_sample carries the position over, so the tone runs on from part to part without a
            // jump.
            framed = HttpServer::framePart(r, r.partType, MediaSource::mulawTone(r.partBytes, m_sample));
        }
        ++m_scheduledSent;
        send(std::make_shared<const std::string>(std::move(framed)));
        schedule();
    }

    // Keeps a single write in flight, because overlapping async_write calls on one stream could
    // mix their bytes. It may be called after each change of the queue: it returns while a write
    // is pending, and the handler calls it again.
    void pump() {
        if (m_writing || m_closed) return;
        if (m_queue.empty()) {
            if (m_finishing) shutdown();
            return;
        }
        m_writing = true;
        // The buffer points into the front element, which therefore stays queued, and counted in
        // m_queuedBytes, until the write completes.
        asio::async_write(m_stream, asio::buffer(*m_queue.front()),
                          [self = this->shared_from_this()](error_code ec, size_t) {
                              self->m_writing = false;
                              if (ec) return self->close();
                              self->m_queuedBytes -= self->m_queue.front()->size();
                              self->m_queue.pop_front();
                              self->pump();
                          });
    }

    // Ends the connection cleanly (TLS close_notify first), then closes it.
    void shutdown() {
        if (m_closed) return;
        if constexpr (isTls<Stream>()) {
            // A second async_shutdown must not start while the first one waits.
            if (m_shutdownStarted) return;
            m_shutdownStarted = true;
            // The peer may not reply to close_notify, so the wait for it is limited to one second.
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(1));
            m_stream.async_shutdown([self = this->shared_from_this()](error_code) { self->close(); });
        } else {
            error_code ignored;
            beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
            close();
        }
    }

    // The single place where a connection ends, whatever the cause. Closing the socket makes
    // pending operations fail, and their handlers call this again, so m_closed is set first to
    // keep the log line and the sink removal from repeating.
    void close() {
        if (m_closed) return;
        m_closed = true;
        m_timer.cancel();
        if (m_route) m_server.removeSink(*m_route, m_id);
        if (!m_control) m_server.log().connection("close", m_id, m_listener);
        error_code ignored;
        beast::get_lowest_layer(m_stream).socket().close(ignored);
    }

    HttpServer& m_server;
    // Declared before m_timer, whose initializer takes the executor from it.
    Stream m_stream;
    asio::steady_timer m_timer;
    std::string m_listener;
    bool m_control;
    long m_id;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<RequestBody>> m_parser;
    http::response<http::string_body> m_res;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    char m_discard[512];

    // Null until the connection streams; finish() and close() use it to tell whether there is an
    // end frame to send and a sink to remove.
    const Route* m_route = nullptr;
    std::deque<std::shared_ptr<const std::string>> m_queue;
    // Bytes in m_queue, including the block being written.
    size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_finishing = false;
    bool m_closed = false;
    bool m_shutdownStarted = false;
    // Parts accepted by send(), compared with closeAfter. m_scheduledSent counts ticks instead,
    // skipped ones included, and is compared with scheduled.
    long m_partsSent = 0;
    long m_scheduledSent = 0;
    uint64_t m_sample = 0;
};

// Turns "%2Fa+b" into "/a b". A "%" without two hex digits after it is kept as it is; the digits
// are tested first because std::stoi would throw on other text.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// A control parameter, percent-decoded.
std::string paramValue(const std::string& query, const std::string& name) {
    // The first parameter of that name counts. A missing one gives an empty string, the same as
    // one without a value.
    for (const auto& p : splitQuery(query))
        if (p.first == name) return percentDecode(p.second);
    return {};
}

} // namespace

// There is one answer position per route, all at the start, so the scenario's route list must not
// change size or move afterwards.
HttpServer::HttpServer(asio::io_context& ioc, const Scenario& scenario, RequestLog& log, MediaSource& media)
    : m_ioc(ioc), m_scenario(scenario), m_log(log), m_media(media), m_auth(scenario),
      m_answerIndex(scenario.routes.size(), 0) {}

HttpServer::~HttpServer() = default;

// Port 0 lets the system choose a free port, which is read back for the caller. Errors in opening
// or binding are thrown. The acceptor is stored so that stop() can close it.
unsigned short HttpServer::listen(const std::string& name, std::shared_ptr<asio::ssl::context> tls) {
    auto acceptor = std::make_shared<tcp::acceptor>(m_ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor->listen(asio::socket_base::max_listen_connections);
    m_acceptors.push_back(acceptor);
    accept(acceptor, name, std::move(tls), false);
    return acceptor->local_endpoint().port();
}

unsigned short HttpServer::listenControl() {
    auto acceptor = std::make_shared<tcp::acceptor>(m_ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor->listen(asio::socket_base::max_listen_connections);
    m_acceptors.push_back(acceptor);
    accept(acceptor, "control", nullptr, true);
    return acceptor->local_endpoint().port();
}

// Takes one connection and then calls itself for the next. The arguments are captured again each
// time, which keeps the acceptor and TLS context alive.
void HttpServer::accept(std::shared_ptr<tcp::acceptor> acceptor, std::string name,
                        std::shared_ptr<asio::ssl::context> tls, bool control) {
    acceptor->async_accept([this, acceptor, name, tls, control](error_code ec, tcp::socket socket) {
        // stop() closes the acceptor, which ends the loop here.
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        // Control connections are exempt, so the simulator can still be steered when the device is
        // at its cap.
        if (!ec && !control && m_connections >= kMaxConnections) {
            // Over the cap: closed at once, so the backlog keeps moving.
            error_code ignored;
            socket.close(ignored);
        } else if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            if (tls) {
                using TlsStream = beast::ssl_stream<beast::tcp_stream>;
                std::make_shared<Session<TlsStream>>(*this, TlsStream(beast::tcp_stream(std::move(socket)), *tls), name,
                                                     control)
                    ->start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), name,
                                                             control)
                    ->start();
            }
        } else {
            // Out of descriptors and the like: report it and try again a little later, so a
            // failure that repeats at once does not spin.
            std::fprintf(stderr, "devsim: accept on %s: %s\n", name.c_str(), ec.message().c_str());
            // There is one timer per acceptor, reused for later failures. The key stays unique
            // because m_acceptors keeps the acceptors alive.
            auto& retry = m_retry[acceptor.get()];
            if (!retry) retry = std::make_unique<asio::steady_timer>(m_ioc);
            retry->expires_after(std::chrono::milliseconds(100));
            retry->async_wait([this, acceptor, name, tls, control](error_code wait) {
                // A wait that had already expired when stop() cancelled it reports success, hence
                // the second test.
                if (!wait && acceptor->is_open()) accept(acceptor, name, tls, control);
            });
            return;
        }
        accept(acceptor, name, tls, control);
    });
}

// Stops accepting first, so no new connection slips in, then ends the open streams with their end
// frames. It returns before those writes are done; the io_context has to keep running for them.
void HttpServer::stop() {
    for (auto& r : m_retry) r.second->cancel();
    for (auto& a : m_acceptors) {
        error_code ignored;
        a->close(ignored);
    }
    for (auto& s : sinks(std::string())) s->finish();
}

// Path and method must match exactly, an empty route method matching all methods. The route's
// query parameters must be present, extra ones in the request are ignored, and the route naming
// the most wins, the earlier one on a tie. For "/x?a=1&b=2", a route "/x" with a=1 beats a plain
// "/x". Null when none fits.
const Route* HttpServer::findRoute(const std::string& method, const std::string& path,
                                   const std::string& query) const {
    Params have = splitQuery(query);
    const Route* best = nullptr;
    for (const auto& r : m_scenario.routes) {
        if (r.path != path || (!r.method.empty() && r.method != method)) continue;
        bool all = true;
        for (const auto& want : r.query) {
            bool found = false;
            for (const auto& p : have) found = found || p == want;
            all = all && found;
        }
        if (all && (!best || r.query.size() > best->query.size())) best = &r;
    }
    return best;
}

// route must be an element of the scenario's own list, not a copy, because its index comes from
// its address. It needs at least one answer.
const Answer& HttpServer::nextAnswer(const Route& route) {
    size_t& i = m_answerIndex[static_cast<size_t>(&route - m_scenario.routes.data())];
    const Answer& a = route.answers[i];
    // Three answers are given as 0, 1, 2, 2 and so on, or as 0, 1, 2, 0 with cycle.
    if (i + 1 < route.answers.size()) ++i;
    else if (route.cycle) i = 0;
    return a;
}

// The map holds weak pointers, so being registered does not keep a session alive. Routes that
// share a path share an entry.
void HttpServer::addSink(const Route& route, long conn, std::weak_ptr<StreamSink> sink) {
    m_sinks[route.path][conn] = std::move(sink);
}

void HttpServer::removeSink(const Route& route, long conn) {
    auto it = m_sinks.find(route.path);
    if (it == m_sinks.end()) return;
    it->second.erase(conn);
    if (it->second.empty()) m_sinks.erase(it);
}

// The open sinks of a route path, every route's when path is empty.
std::vector<std::shared_ptr<StreamSink>> HttpServer::sinks(const std::string& path) {
    // Returns strong pointers in a separate list, so the sessions stay alive and m_sinks may
    // change while the caller goes through them.
    std::vector<std::shared_ptr<StreamSink>> out;
    for (auto& bypath : m_sinks) {
        if (!path.empty() && bypath.first != path) continue;
        for (auto& s : bypath.second)
            if (auto p = s.second.lock()) out.push_back(std::move(p));
    }
    return out;
}

// A chunked stream gets the size in hex before the body, "1a" for 26 bytes, and type is unused
// because the head has already named it. Other streams get a multipart part with its own headers.
std::string HttpServer::framePart(const Route& route, const std::string& type, const std::string& body) {
    if (route.kind == RouteKind::Stream && route.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        return size + body + "\r\n";
    }
    return "--" + route.boundary + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body + "\r\n";
}

// Must match the framing of framePart(): a zero-size chunk, or the boundary with two more dashes
// behind it.
std::string HttpServer::frameEnd(const Route& route) {
    if (route.kind == RouteKind::Stream && route.chunked) return "0\r\n\r\n";
    return "--" + route.boundary + "--\r\n";
}

// The caller presets status to 200, so it is changed on failure only. A known path with the wrong
// method falls through to the 404 at the end.
std::string HttpServer::control(const std::string& method, const std::string& path, const std::string& query,
                                const std::string& body, int& status) {
    std::string route = paramValue(query, "route");
    if (path == "/ping") return "ok\n";
    if (path == "/log") {
        std::string since = paramValue(query, "since");
        // Without since the number is 0, which gives all the lines still held.
        return m_log.text(std::strtoul(since.c_str(), nullptr, 10));
    }
    if (path == "/reset" && method == "POST") {
        m_log.reset();
        // Puts the answer sequences back to their first answer, so a test can repeat a run. Open
        // connections and streams are not touched.
        std::fill(m_answerIndex.begin(), m_answerIndex.end(), 0);
        return "ok\n";
    }
    // An empty route counts the streams of all paths; /close uses the same rule.
    if (path == "/streams") return "open=" + std::to_string(sinks(route).size()) + "\n";
    if (path == "/inject" && method == "POST" && !route.empty()) {
        const Route* r = nullptr;
        for (const auto& cand : m_scenario.routes)
            if (cand.kind == RouteKind::Stream && cand.path == route) r = &cand;
        if (!r) {
            status = 404;
            return "no stream route " + route + "\n";
        }
        std::string type = paramValue(query, "type");
        // Framed once and shared by the receivers. type overrides the route's part type, which
        // shows only in multipart framing.
        auto framed = std::make_shared<const std::string>(framePart(*r, type.empty() ? r->partType : type, body));
        auto open = sinks(route);
        for (auto& s : open) s->send(framed);
        m_log.note("inject", route, static_cast<long>(open.size()));
        // Counts the open streams, including one whose send() dropped the part over its byte
        // budget.
        return "delivered=" + std::to_string(open.size()) + "\n";
    }
    if (path == "/close" && method == "POST") {
        auto open = sinks(route);
        for (auto& s : open) s->finish();
        return "closed=" + std::to_string(open.size()) + "\n";
    }
    status = 404;
    return "unknown control request\n";
}

} // namespace devsim
