// What one client may make the device hold: a request is read within a deadline, its body is
// kept only on the control channel, a client that does not read its streaming answer gets parts
// only up to a byte budget, and the device listeners take a bounded number of connections.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim {

// Time from the start of reading a request (or of waiting for the next one on a kept-alive
// connection) until it is read whole.
constexpr std::chrono::seconds kRequestReadDeadline{30};
// Bytes of streaming answer waiting for one client; once it is reached new parts are dropped.
constexpr std::size_t kMaxQueuedBytes = 1u << 20;
// Open connections of the device listeners (the control listener is not counted); the
// benchmarks hold 3,000 at once. Connections beyond it are closed at once.
constexpr std::size_t kMaxConnections = 10000;
constexpr std::uint64_t kMaxBody = 1u << 20;

// A request body that is stored only when asked to and otherwise only counted: no device route
// answers from the body, so a large one sent slowly holds nothing.
struct RequestBody {
    struct value_type {
        std::string text;
        bool keep = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            if (m_body.keep)
                for (auto buffer : boost::beast::buffers_range_ref(buffers))
                    m_body.text.append(static_cast<const char*>(buffer.data()), buffer.size());
            return boost::asio::buffer_size(buffers);
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };
};

} // namespace devsim
