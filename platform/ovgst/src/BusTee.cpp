#include "ovgst/BusTee.h"

#include "ovgst/gptr.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orvane {
namespace gst {

namespace {

const char* const kTeeMark = "orvane-gst-bus-tee";

// Shared by the tee and the bus's sync handler, which GStreamer may still be running on a
// streaming thread while the tee goes away.
struct Fanout {
    std::mutex mutex;
    // Weak, so a bus its consumer dropped is freed and no longer fed.
    std::vector<weak_gptr<GstBus>> buses;
};

GstBusSyncReply forward(GstBus*, GstMessage* message, gpointer data) {
    Fanout& fanout = **static_cast<std::shared_ptr<Fanout>*>(data);
    std::vector<ref_gptr<GstBus>> live;
    {
        std::lock_guard<std::mutex> lock(fanout.mutex);
        for (auto it = fanout.buses.begin(); it != fanout.buses.end();) {
            ref_gptr<GstBus> bus = it->lock();
            if (bus) {
                live.push_back(std::move(bus));
                ++it;
            } else {
                it = fanout.buses.erase(it);
            }
        }
    }
    // Posted without the lock: a consumer's own sync handler may post on the source bus again.
    for (const ref_gptr<GstBus>& bus : live)
        gst_bus_post(bus.get(), gst_message_ref(message));
    // Nobody reads the source bus itself; queueing there would only grow it. A handler that
    // drops a message owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void deleteFanout(gpointer data) { delete static_cast<std::shared_ptr<Fanout>*>(data); }

class CGstBusTee : public IGstBusTee {
public:
    // The bus already carries this tee's mark (see Create).
    explicit CGstBusTee(GstBus* bus) : m_bus(ref_gptr<GstBus>::ref(bus)) {
        gst_bus_set_sync_handler(bus, forward, new std::shared_ptr<Fanout>(m_fanout), deleteFanout);
    }

    ~CGstBusTee() override {
        // Handler first, mark last: a new tee can only take the bus once this one has let go.
        gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
        g_object_set_data(G_OBJECT(m_bus.get()), kTeeMark, nullptr);
    }

    GstBus* createBus() override {
        GstBus* bus = gst_bus_new();
        std::lock_guard<std::mutex> lock(m_fanout->mutex);
        m_fanout->buses.emplace_back(bus);
        return bus;
    }

private:
    ref_gptr<GstBus> m_bus;
    std::shared_ptr<Fanout> m_fanout = std::make_shared<Fanout>();
};

} // namespace

IGstBusTee::~IGstBusTee() = default;

IGstBusTee* IGstBusTee::Create(GstBus* bus) {
    g_return_val_if_fail(GST_IS_BUS(bus), nullptr);
    static char mark;
    if (!g_object_replace_data(G_OBJECT(bus), kTeeMark, nullptr, &mark, nullptr, nullptr)) {
        GST_WARNING_OBJECT(bus, "the bus already carries a tee");
        return nullptr;
    }
    try {
        return new CGstBusTee(bus);
    } catch (...) {
        g_object_set_data(G_OBJECT(bus), kTeeMark, nullptr);
        throw;
    }
}

} // namespace gst
} // namespace orvane
