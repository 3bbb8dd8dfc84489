/*
 * Shares one GStreamer pipeline among several consumers, each working through its own controller
 * and a subscriber record in the common manager. State requests are merged to the lowest one asked
 * for and approached one step per update, with further steps taken when a consumer unlocks or
 * acknowledges. Ping periods are merged to the shortest, and the pipeline's answer comes back
 * through callbacks that keep the manager alive. The mutex guards the records and the current
 * state during these calls and is released before a ping request or a consumer's callback runs.
 */
#include "halden/hdnMultiStreamController.h"

#include "hdnPipelineState.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace orvane {
namespace handler_impl {

using namespace device_handler;
using namespace device_handler::v1_0;

namespace {

// Throws instead of returning null, so the manager's constructor fails rather than leave m_tee
// empty.
gst::IGstBusTee* MakeTee(GstBus* bus) {
    gst::IGstBusTee* tee = gst::IGstBusTee::Create(bus);
    if (!tee)
        throw std::runtime_error("CMultiStreamManager: the bus already has a tee");
    return tee;
}

} // namespace

// The id stays 0 until subscribe assigns one; m_nextId starts at 1.
CMultiStreamManager::Subscriber::Subscriber(StreamState requested_) : requested(requested_), id(0) {}

CMultiStreamManager::CMultiStreamManager(GstPipeline* pipeline, GstBus* bus)
    : m_pipeline(gst::ref_gptr<GstPipeline>::ref(pipeline)), m_bus(gst::ref_gptr<GstBus>::ref(bus)),
      m_tee(MakeTee(bus)), m_current(StreamState_FromGst(CurrentGstState(pipeline))), m_nextId(1) {}

// StopPipeline needs both objects, so it runs before their references are dropped. Controllers and
// pending ping callbacks hold shared pointers to the manager, so it gets here only once they have
// let go.
CMultiStreamManager::~CMultiStreamManager() {
    StopPipeline(m_pipeline.get(), m_bus.get(), m_current);
    m_bus.reset();
    m_pipeline.reset();
    m_subscribers.clear();
    m_tee.reset();
}

CAsyncOp CMultiStreamManager::getPingPeriod(PingPeriod& period, const CCallback& cb) {
    return AnswerNoPingPeriod(period, cb);
}

CAsyncOp CMultiStreamManager::setPingPeriod(const PingPeriod& period, const CCallback& cb) {
    return RefusePingPeriod(period, cb);
}

GstPipeline* CMultiStreamManager::getPipeline() { return m_pipeline.get(); }

GstBus* CMultiStreamManager::createBus() { return m_tee->createBus(); }

// The newcomer requests the state the pipeline is in now, which keeps the merged state from rising
// above it until this consumer asks for more.
CMultiStreamManager::Position CMultiStreamManager::subscribe() {
    boost::mutex::scoped_lock lock(m_mutex);
    Subscriber s(m_current);
    s.id = m_nextId++;
    return m_subscribers.insert(m_subscribers.end(), s);
}

// The period is copied before the erase destroys the record, and the caller's position is moved to
// the end so that it doesn't dangle. Losing the lowest request can let the pipeline rise, hence
// the update. After the last consumer leaves, update does nothing and the pipeline keeps its state
// until the manager is destroyed.
void CMultiStreamManager::unsubscribe(Position& position) {
    boost::mutex::scoped_lock lock(m_mutex);
    const PingPeriod removed = position->ping;
    m_subscribers.erase(position);
    position = m_subscribers.end();
    update();
    const PingPeriod merged = mergedPing(m_subscribers.end());
    // Only a consumer that held the shortest period lets the pipeline ping less often.
    if (!removed.hasValue() || (merged.hasValue() && !(*merged > *removed)))
        return;
    // Needs a manager owned by a shared pointer; the callback's copy keeps it alive until the
    // answer arrives, even if the controller has dropped its own.
    boost::shared_ptr<CMultiStreamManager> self = shared_from_this();
    CCallback next([self](const CError& error) { self->handleInternalPingUpdate(error); });
    lock.unlock();
    setPingPeriod(merged, next);
}

void CMultiStreamManager::requestState(Position position, StreamState state) {
    boost::mutex::scoped_lock lock(m_mutex);
    position->requested = state;
    update();
}

// The mutex is held just for the read, so the state may change once this returns.
StreamState CMultiStreamManager::lockState(Position) {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_current;
}

// Continues a move of several steps: whichever consumer calls, update goes one state further if
// the merged request isn't reached yet.
void CMultiStreamManager::unrefState(Position) {
    boost::mutex::scoped_lock lock(m_mutex);
    update();
}

CAsyncOp CMultiStreamManager::setPingPeriod(Position position, const PingPeriod& period, const CCallback& cb) {
    boost::mutex::scoped_lock lock(m_mutex);
    // The caller's own record is left out, as its old period is about to be replaced.
    const PingPeriod others = mergedPing(position);
    if ((others.hasValue() && period.hasValue() && *period >= *others) ||
        (!period.hasValue() && !position->ping.hasValue())) {
        position->ping = period;
        lock.unlock();
        Call(cb, CError::Success());
        return CAsyncOp::Noncancelable();
    }
    // A consumer that gives up its period leaves the pipeline pinging for the others, at the
    // shortest period they still ask for.
    const PingPeriod forPipeline = period.hasValue() ? period : others;
    boost::shared_ptr<CMultiStreamManager> self = shared_from_this();
    // The answer may come after this consumer has unsubscribed, when its position would be
    // invalid, so the callback carries the id. The new period is stored only once the pipeline has
    // accepted it.
    const uint64_t id = position->id;
    CCallback next([self, id, period, cb](const CError& error) { self->handlePingUpdate(id, period, cb, error); });
    // The callback can run inside the call below, as it does with RefusePingPeriod, and
    // handlePingUpdate takes the same non-recursive mutex; holding it here would deadlock.
    lock.unlock();
    return setPingPeriod(forPipeline, next);
}

CAsyncOp CMultiStreamManager::getPingPeriod(Position position, PingPeriod& period, const CCallback& cb) {
    boost::mutex::scoped_lock lock(m_mutex);
    const PingPeriod own = position->ping;
    lock.unlock();
    // The pipeline's answer goes into a shared buffer that the callback keeps alive. The caller's
    // period is held by address only and must outlive the callback.
    boost::shared_ptr<PingPeriod> pipeline = boost::make_shared<PingPeriod>();
    boost::shared_ptr<CMultiStreamManager> self = shared_from_this();
    PingPeriod* out = &period;
    CCallback next([self, own, pipeline, out, cb](const CError& error) {
        self->handlePingPeriod(own, pipeline, out, cb, error);
    });
    return getPingPeriod(*pipeline, next);
}

// Passing the end iterator skips nobody, so all subscribers count.
CMultiStreamManager::PingPeriod CMultiStreamManager::getReqPing() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return mergedPing(m_subscribers.end());
}

// The caller must hold the mutex. With periods of 30, none and 10 the result is 10, or 30 when the
// record holding 10 is skipped; it is empty if no remaining record has a period.
CMultiStreamManager::PingPeriod CMultiStreamManager::mergedPing(Subscribers::const_iterator skip) const {
    PingPeriod merged;
    for (Subscribers::const_iterator it = m_subscribers.begin(); it != m_subscribers.end(); ++it) {
        if (it == skip || !it->ping.hasValue())
            continue;
        if (!merged.hasValue() || *it->ping < *merged)
            merged = *it->ping;
    }
    return merged;
}

// The caller must hold the mutex. With requests of 3 and 2 the target is 2, so the least demanding
// consumer limits the rest. One call moves a single step, and StepPipelineState writes the new
// state to m_current.
void CMultiStreamManager::update() {
    if (m_subscribers.empty())
        return;
    StreamState lowest = m_subscribers.front().requested;
    for (const Subscriber& s : m_subscribers)
        if (s.requested < lowest)
            lowest = s.requested;
    if (lowest == m_current)
        return;
    StepPipelineState(m_pipeline.get(), m_bus.get(), m_current, lowest, "update");
}

void CMultiStreamManager::handlePingUpdate(uint64_t subscriber, const PingPeriod& period, const CCallback& cb,
                                           const CError& error) {
    // On a refusal the subscriber keeps the period it had before.
    if (error) {
        Call(cb, error);
        return;
    }
    boost::mutex::scoped_lock lock(m_mutex);
    for (Subscriber& s : m_subscribers) {
        if (s.id == subscriber) {
            s.ping = period;
            lock.unlock();
            Call(cb, CError::Success());
            return;
        }
    }
    lock.unlock();
    Call(cb, CError(RTN_BAD_STATE, ORIGIN_UNSPECIFIED, "Attempted to change ping interval on removed substream"));
}

// Reports the longer of the consumer's own period and the pipeline's: 10 against 30 gives 30. A
// consumer that set no period gets an empty answer even if the pipeline has one.
void CMultiStreamManager::handlePingPeriod(const PingPeriod& own, const boost::shared_ptr<PingPeriod>& pipeline,
                                           PingPeriod* period, const CCallback& cb, const CError& error) {
    if (error) {
        Call(cb, error);
        return;
    }
    if (!own.hasValue()) {
        period->reset();
        Call(cb, CError::Success());
        return;
    }
    if (!pipeline->hasValue()) {
        Call(cb, PingsNotSupported());
        return;
    }
    *period = *own > **pipeline ? *own : **pipeline;
    Call(cb, CError::Success());
}

// No consumer waits for this answer, since the one that caused the request has unsubscribed; a
// failure is therefore only logged.
void CMultiStreamManager::handleInternalPingUpdate(const CError& error) {
    if (!error)
        return;
    gst_debug_log(GST_CAT_DEFAULT, GST_LEVEL_WARNING, __FILE__, "handleInternalPingUpdate", __LINE__,
                  G_OBJECT(m_pipeline.get()), "Ping time reset error: %s (%d, %d)", error.getDetails().c_str(),
                  static_cast<int>(error.getCode()), static_cast<int>(error.getOrigin()));
}

// Each controller gets its own bus from the tee, while the pipeline is shared. The pad is kept as
// a plain pointer and never released here.
CMultiStreamController::CMultiStreamController(const boost::shared_ptr<CMultiStreamManager>& manager, GstPad* pad)
    : m_bus(gst::ref_gptr<GstBus>::take(manager->createBus())), m_pad(pad), m_manager(manager),
      m_position(manager->subscribe()), m_timestampSource(TimestampSource(0)) {}

CMultiStreamController::~CMultiStreamController() {
    m_bus.reset();
    // The manager reference is still needed here, so it is dropped last.
    m_manager->unsubscribe(m_position);
    m_pad = nullptr;
    m_manager.reset();
}

GstPipeline* CMultiStreamController::getPipeline() { return m_manager->getPipeline(); }
GstBus* CMultiStreamController::getBus() { return m_bus.get(); }
GstPad* CMultiStreamController::getPad() { return m_pad; }

void CMultiStreamController::requestState(StreamState state) { m_manager->requestState(m_position, state); }
StreamState CMultiStreamController::lockState() { return m_manager->lockState(m_position); }
// Unlocking and acknowledging have the same effect: both let the manager take the next pending
// step.
void CMultiStreamController::unlockState() { m_manager->unrefState(m_position); }
void CMultiStreamController::ackStateChange() { m_manager->unrefState(m_position); }

CAsyncOp CMultiStreamController::getPingPeriod(PingPeriod& period, const CCallback& cb) {
    return m_manager->getPingPeriod(m_position, period, cb);
}

CAsyncOp CMultiStreamController::setPingPeriod(const PingPeriod& period, const CCallback& cb) {
    return m_manager->setPingPeriod(m_position, period, cb);
}

// Kept per controller, without going through the manager or its mutex.
TimestampSource CMultiStreamController::getTimestampSource() const { return m_timestampSource; }
void CMultiStreamController::setTimestampSource(TimestampSource source) { m_timestampSource = source; }

} // namespace handler_impl
} // namespace orvane
