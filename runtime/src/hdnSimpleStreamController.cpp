/*
 * Controls a pipeline that has a single consumer and no ping support. A request records the wanted
 * state and takes the first step toward it; each unlock or acknowledgement takes one more until
 * the two states agree. The mutex guards both states during these calls.
 */
#include "halden/hdnSimpleStreamController.h"

#include "hdnPipelineState.h"

namespace orvane {
namespace handler_impl {

using namespace device_handler;
using namespace device_handler::v1_0;

CSimpleStreamController::CSimpleStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad)
    : m_pipeline(gst::ref_gptr<GstPipeline>::ref(pipeline)), m_bus(gst::ref_gptr<GstBus>::ref(bus)), m_pad(pad),
      m_current(StreamState_FromGst(CurrentGstState(pipeline))), m_requested(m_current),
      m_timestampSource(TimestampSource(0)) {}

// The stop comes first because it needs both references; the pad was only borrowed and is not
// released.
CSimpleStreamController::~CSimpleStreamController() {
    StopPipeline(m_pipeline.get(), m_bus.get(), m_current);
    m_bus.reset();
    m_pipeline.reset();
    m_pad = nullptr;
}

GstPipeline* CSimpleStreamController::getPipeline() { return m_pipeline.get(); }
GstBus* CSimpleStreamController::getBus() { return m_bus.get(); }
GstPad* CSimpleStreamController::getPad() { return m_pad; }

void CSimpleStreamController::requestState(StreamState state) {
    boost::mutex::scoped_lock lock(m_mutex);
    // A new request replaces an unfinished one, and the next step simply heads for the new state.
    m_requested = state;
    if (m_requested != m_current)
        changeState();
}

// Nothing stays locked after the return; the mutex covers only the read.
StreamState CSimpleStreamController::lockState() {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_current;
}

void CSimpleStreamController::unlockState() { ackStateChange(); }

void CSimpleStreamController::ackStateChange() {
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_requested != m_current)
        changeState();
}

// Callers hold the mutex and have checked that the states differ, as StepPipelineState requires.
void CSimpleStreamController::changeState() {
    StepPipelineState(m_pipeline.get(), m_bus.get(), m_current, m_requested, "changeState");
}

CAsyncOp CSimpleStreamController::getPingPeriod(PingPeriod& period, const CCallback& cb) {
    return AnswerNoPingPeriod(period, cb);
}

CAsyncOp CSimpleStreamController::setPingPeriod(const PingPeriod& period, const CCallback& cb) {
    return RefusePingPeriod(period, cb);
}

TimestampSource CSimpleStreamController::getTimestampSource() const { return m_timestampSource; }

void CSimpleStreamController::setTimestampSource(TimestampSource source) { m_timestampSource = source; }

} // namespace handler_impl
} // namespace orvane
