/*
 * Brings a stream controller to a target state while collecting what arrives on its bus. drive
 * requests the state, then alternates between checking whether it is settled and polling the bus,
 * acknowledging the state changes that the pipeline itself posts. BusCollector records errors,
 * ends of stream and no-longer-valid messages under a mutex. Nothing is recorded unless someone
 * polls, so the waiting methods poll as they wait.
 */
#include "support/StreamDriver.h"
#include "support/GstTestEnv.h"

#include <sstream>
#include <thread>

namespace orvane {
namespace fakehost {

using namespace device_handler;
using Clock = std::chrono::steady_clock;

// Takes a reference of its own, which the destructor drops. Without a bus, poll just sleeps for
// the given time.
BusCollector::BusCollector(GstBus* bus) : m_bus(bus ? GST_BUS(gst_object_ref(bus)) : nullptr) {}

BusCollector::~BusCollector() {
    if (m_bus)
        gst_object_unref(m_bus);
}

size_t BusCollector::poll(std::chrono::milliseconds wait, const std::function<void(GstMessage*)>& onMessage) {
    if (!m_bus) {
        std::this_thread::sleep_for(wait);
        return 0;
    }
    size_t n = 0;
    GstClockTime timeout = static_cast<GstClockTime>(wait.count()) * GST_MSECOND;
    while (GstMessage* msg = gst_bus_timed_pop(m_bus, timeout)) {
        // Only the first pop waits; later ones take what is already queued and stop when the bus
        // is empty.
        timeout = 0;
        ++n;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (v1_0::CNoLongerValidMessage::Is(msg)) {
                const char* source = GST_MESSAGE_SRC(msg) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) : nullptr;
                m_noLongerValid.push_back(NoLongerValid{source ? source : "", v1_0::CNoLongerValidMessage::GetTime(msg)});
            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(msg, &error, &debug);
                std::ostringstream text;
                text << (GST_MESSAGE_SRC_NAME(msg) ? GST_MESSAGE_SRC_NAME(msg) : "?") << ": "
                     << (error ? error->message : "") << " (" << (debug ? debug : "") << ")";
                m_errors.push_back(text.str());
                g_clear_error(&error);
                g_free(debug);
            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
                ++m_eos;
            }
        }
        // Runs outside the lock, so the callback may call the accessors, and before the unref, so
        // a callback that keeps the message needs its own reference.
        if (onMessage)
            onMessage(msg);
        gst_message_unref(msg);
    }
    return n;
}

// The count covers all messages since construction: to wait for one more after two have come, pass
// 3.
bool BusCollector::waitForNoLongerValid(size_t n, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_noLongerValid.size() >= n)
                return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return false;
        poll(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), std::chrono::milliseconds(50)));
    }
}

std::vector<BusCollector::NoLongerValid> BusCollector::noLongerValid() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_noLongerValid;
}

std::vector<std::string> BusCollector::errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::string BusCollector::errorText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    for (const std::string& e : m_errors)
        text += e + "\n";
    return text;
}

size_t BusCollector::endOfStreams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eos;
}

StreamDriver::StreamDriver(v1_0::IStreamController& controller)
    : m_controller(controller), m_bus(controller.getBus()) {}

bool StreamDriver::settled(StreamState target) {
    // Both sides must agree: the controller reports the target and the pipeline has reached the
    // matching state with no change pending. Without a pipeline the controller's word is enough.
    if (m_controller.lockState() != target)
        return false;
    GstPipeline* pipeline = m_controller.getPipeline();
    if (!pipeline)
        return true;
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    // A timeout of 0 only reads the present state, so this does not block during an asynchronous
    // change.
    gst_element_get_state(GST_ELEMENT(pipeline), &current, &pending, 0);
    return current == StreamState_ToGst(target) && pending == GST_STATE_VOID_PENDING;
}

bool StreamDriver::changing() {
    GstPipeline* pipeline = m_controller.getPipeline();
    if (!pipeline)
        return false;
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(GST_ELEMENT(pipeline), &current, &pending, 0);
    return pending != GST_STATE_VOID_PENDING;
}

bool StreamDriver::drive(StreamState target, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    // Errors recorded before this call do not fail the step, but one still queued on the bus will,
    // as it is popped below.
    const size_t errorsBefore = m_bus.errors().size();
    GstObject* pipeline = GST_OBJECT(m_controller.getPipeline());
    m_controller.requestState(target);
    for (;;) {
        if (settled(target))
            return true;
        // Comes after the settled check, so a target that was reached counts as success even if an
        // error was posted on the way.
        if (m_bus.errors().size() > errorsBefore)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return false;
        // The 50 ms limit makes the loop check the state again even when the bus stays silent.
        const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                                    std::chrono::milliseconds(50));
        bool acked = false;
        m_bus.poll(slice, [&](GstMessage* msg) {
            // Elements inside the pipeline post state changes too; acknowledging those would count
            // one step several times.
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STATE_CHANGED && GST_MESSAGE_SRC(msg) == pipeline) {
                ++m_acks;
                acked = true;
                m_controller.ackStateChange();
            }
        });
        // A pipeline asked for the state it is already in posts nothing (after a refused step,
        // for one): once it is quiet, acknowledge anyway, as a host that also polls would.
        if (!acked && m_controller.lockState() != target && !changing()) {
            ++m_acks;
            m_controller.ackStateChange();
        }
    }
}

} // namespace fakehost
} // namespace orvane
