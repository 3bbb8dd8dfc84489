// Fans the messages of one bus out to any number of buses, one per consumer.
#pragma once

#include <gst/gst.h>

namespace orvane {
namespace gst {

class IGstBusTee {
public:
    // A tee over bus, which it holds a reference to; the caller deletes the tee. From then on
    // the tee is the bus's only reader: each message goes to the tee's buses and is not kept
    // on the bus itself. A bus carries one tee at a time: a second one gives none.
    static IGstBusTee* Create(GstBus* bus);

    virtual ~IGstBusTee();
    // A new bus (one reference for the caller) that receives every message posted on the
    // source bus from now on, until the caller drops it or the tee is deleted.
    virtual GstBus* createBus() = 0;

protected:
    IGstBusTee() = default;

private:
    IGstBusTee(const IGstBusTee&) = delete;
    IGstBusTee& operator=(const IGstBusTee&) = delete;
};

} // namespace gst
} // namespace orvane
