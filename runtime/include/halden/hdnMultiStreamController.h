// One pipeline shared by several consumers of the host. The manager owns the pipeline and
// moves it one state at a time toward the lowest state any consumer wants; each consumer gets
// its own CMultiStreamController with its own bus (fed through a bus tee), pad, wanted state
// and ping period.
#pragma once

#include <dhinterface/DeviceHandler.h>
#include <ovgst/BusTee.h>
#include <ovgst/gptr.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <gst/gst.h>

#include <cstdint>
#include <list>
#include <memory>

namespace orvane {
namespace handler_impl {

// Must be owned by a boost::shared_ptr: controllers and pending ping answers hold it.
class CMultiStreamManager : public boost::enable_shared_from_this<CMultiStreamManager>, private boost::noncopyable {
public:
    typedef device_handler::StreamState StreamState;
    typedef device_handler::v1_0::CAsyncOp CAsyncOp;
    typedef device_handler::v1_0::CCallback CCallback;
    typedef device_handler::v1_0::CError CError;
    typedef device_handler::v1_0::COptional<device_handler::v1_0::CTimeDiff> PingPeriod;

    struct Subscriber {
        explicit Subscriber(StreamState requested_);

        StreamState requested;
        PingPeriod ping;
        // Names the consumer for answers that arrive after the mutex was released: by then its
        // list position may be gone and its memory reused.
        uint64_t id;
    };
    typedef std::list<Subscriber> Subscribers;
    typedef Subscribers::iterator Position;

    // Takes its own reference on pipeline and bus (the pipeline's bus) and becomes the bus's
    // only reader through a tee; throws std::runtime_error when the bus already has a tee.
    CMultiStreamManager(GstPipeline* pipeline, GstBus* bus);
    // Stops the pipeline, or sets the bus flushing when it is already stopped.
    virtual ~CMultiStreamManager();

    // The ping period of the pipeline as a whole. This manager's pipeline has no pings: the
    // period reads empty and only an empty one can be set. Called without the mutex held, so an
    // override may answer at once or later on any thread.
    virtual CAsyncOp getPingPeriod(PingPeriod& period, const CCallback& cb);
    virtual CAsyncOp setPingPeriod(const PingPeriod& period, const CCallback& cb);

    GstPipeline* getPipeline();
    // A new bus that receives every message of the pipeline's bus; the caller owns its reference.
    GstBus* createBus();

    // A new consumer that wants the current state (so subscribing never moves the pipeline).
    Position subscribe();
    // Removes the consumer (position becomes the list's end), steps toward the new minimum and
    // lowers the pipeline's ping frequency if the consumer held the shortest period.
    void unsubscribe(Position& position);
    void requestState(Position position, StreamState state);
    StreamState lockState(Position position);
    void unrefState(Position position);
    CAsyncOp setPingPeriod(Position position, const PingPeriod& period, const CCallback& cb);
    // The caller's period must stay valid until cb has been answered.
    CAsyncOp getPingPeriod(Position position, PingPeriod& period, const CCallback& cb);
    // The shortest ping period any consumer asked for; empty when none did.
    PingPeriod getReqPing() const;

    // One state toward the lowest request; mutex held.
    void update();
    void handlePingUpdate(uint64_t subscriber, const PingPeriod& period, const CCallback& cb, const CError& error);
    void handlePingPeriod(const PingPeriod& own, const boost::shared_ptr<PingPeriod>& pipeline, PingPeriod* period,
                          const CCallback& cb, const CError& error);
    void handleInternalPingUpdate(const CError& error);

private:
    // Merge over every subscriber but skip (none when skip is the end); mutex held.
    PingPeriod mergedPing(Subscribers::const_iterator skip) const;

    gst::ref_gptr<GstPipeline> m_pipeline;
    gst::ref_gptr<GstBus> m_bus;
    std::unique_ptr<gst::IGstBusTee> m_tee;
    mutable boost::mutex m_mutex;
    StreamState m_current;
    Subscribers m_subscribers;
    uint64_t m_nextId;
};

// The stream controller of one consumer of a shared pipeline. Destroying it never stops the
// pipeline by itself; it only withdraws its request.
class CMultiStreamController : public virtual device_handler::v1_0::IStreamController, private boost::noncopyable {
public:
    typedef device_handler::StreamState StreamState;
    typedef device_handler::TimestampSource TimestampSource;
    typedef device_handler::v1_0::CAsyncOp CAsyncOp;
    typedef device_handler::v1_0::CCallback CCallback;
    typedef CMultiStreamManager::PingPeriod PingPeriod;

    // The pad is borrowed.
    CMultiStreamController(const boost::shared_ptr<CMultiStreamManager>& manager, GstPad* pad);
    ~CMultiStreamController() override;

    GstPipeline* getPipeline() override;
    GstBus* getBus() override;
    GstPad* getPad() override;
    void requestState(StreamState state) override;
    StreamState lockState() override;
    void unlockState() override;
    void ackStateChange() override;
    CAsyncOp getPingPeriod(PingPeriod& period, const CCallback& cb) override;
    CAsyncOp setPingPeriod(const PingPeriod& period, const CCallback& cb) override;
    TimestampSource getTimestampSource() const override;
    void setTimestampSource(TimestampSource source) override;

private:
    gst::ref_gptr<GstBus> m_bus;
    GstPad* m_pad;
    boost::shared_ptr<CMultiStreamManager> m_manager;
    CMultiStreamManager::Position m_position;
    TimestampSource m_timestampSource;
};

} // namespace handler_impl
} // namespace orvane
