// The handler's lifetime block, shared by the handler, its posted jobs and its family threads:
// work enters the block to use the handler and leaves it after; the handler closes it on its
// way out and waits for the work inside, so nothing runs on a handler that is gone.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace orvane {
namespace tavix_handler {
namespace v1_0 {

class CTavixHandler;

class CHandlerLife {
public:
    explicit CHandlerLife(CTavixHandler* handler) : m_handler(handler) {}

    // Runs body(handler) inside the block; false, without running it, once the block is closed.
    template <class F>
    bool run(F&& body) {
        CTavixHandler* handler = enter();
        if (!handler)
            return false;
        struct SLeave {
            CHandlerLife* life;
            ~SLeave() { life->leave(); }
        } leave{this};
        body(*handler);
        return true;
    }

    // Refuses new work and waits for the work inside, but for what runs on the calling thread
    // (the host may delete the handler from inside a callback that one of its jobs answers).
    void close() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_handler = nullptr;
        const std::thread::id self = std::this_thread::get_id();
        m_left.wait(lock, [&] {
            for (const auto& inside : m_inside)
                if (inside.first != self && inside.second > 0)
                    return false;
            return true;
        });
    }

private:
    CTavixHandler* enter() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handler)
            ++m_inside[std::this_thread::get_id()];
        return m_handler;
    }
    void leave() {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_inside.find(std::this_thread::get_id());
        if (it != m_inside.end() && --it->second == 0)
            m_inside.erase(it);
        m_left.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_left;
    CTavixHandler* m_handler;
    std::map<std::thread::id, int> m_inside;
};

} // namespace v1_0
} // namespace tavix_handler
} // namespace orvane
