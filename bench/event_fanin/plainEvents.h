// The like-for-like baseline of event_fanin: what any program must do to turn N streaming event
// connections into host events, written as plainly as it goes. One thread, libcurl's
// multi-socket interface on one epoll set (as curl_fanin's baseline), each received part parsed
// with the benchmark camera's line grammar, a dry-contact state event pushed on every change and
// a ping event per connection and ping period, into the same appsrc pipelines the service feeds.
// With `handOff`, the loop pushes nothing itself: a second thread does, woken when it sleeps,
// the least a loop must do that a stuck pipeline may not hold.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The benchmark camera's grammar: the state digit of the last "dc 0 STATE" in a part.
inline bool ParseDcLine(std::string_view part, int& state) {
    const size_t at = part.rfind("dc 0 ");
    if (at == std::string_view::npos || at + 5 >= part.size())
        return false;
    state = part[at + 5] - '0';
    return true;
}

class PlainEventLoop {
public:
    struct Stream {
        std::string url;      // full URL, port included
        GstElement* appsrc;   // borrowed: the pipelines outlive the loop
        int state;            // the state registered as current (no event until it changes)
        int activeState;      // the state reported as active
    };

    // Starts the loop's thread, which connects every stream. `pingMs` 0 or less: no pings.
    PlainEventLoop(const std::vector<Stream>& streams, int pingMs, bool handOff = false);
    ~PlainEventLoop(); // stops and joins the thread, ends the transfers
    PlainEventLoop(const PlainEventLoop&) = delete;
    PlainEventLoop& operator=(const PlainEventLoop&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace bench
