// The stream controller the host receives for a pipeline with one consumer: it owns the
// pipeline, exposes its bus and output pad, and moves the pipeline one state per request or
// acknowledgement so the host can follow every transition on the bus.
#pragma once

#include <dhinterface/DeviceHandler.h>
#include <ovgst/gptr.h>

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <gst/gst.h>

namespace orvane {
namespace handler_impl {

// IStreamController is a virtual base so that a derived controller that also implements
// IEventStreamController shares one interface object.
class CSimpleStreamController : public virtual device_handler::v1_0::IStreamController,
                                private boost::noncopyable {
public:
    typedef device_handler::StreamState StreamState;
    typedef device_handler::TimestampSource TimestampSource;
    typedef device_handler::v1_0::CAsyncOp CAsyncOp;
    typedef device_handler::v1_0::CCallback CCallback;
    typedef device_handler::v1_0::COptional<device_handler::v1_0::CTimeDiff> PingPeriod;

    // Takes its own reference on pipeline and bus; the pad is borrowed.
    CSimpleStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad);
    // Stops the pipeline (or sets the bus flushing when already stopped) and drops the
    // references. Nothing else may call into the controller meanwhile.
    ~CSimpleStreamController() override;

    GstPipeline* getPipeline() override;
    GstBus* getBus() override;
    GstPad* getPad() override;
    void requestState(StreamState state) override;
    StreamState lockState() override;
    void unlockState() override;
    void ackStateChange() override;
    // No ping events: the period is always empty and only an empty one can be set.
    CAsyncOp getPingPeriod(PingPeriod& period, const CCallback& cb) override;
    CAsyncOp setPingPeriod(const PingPeriod& period, const CCallback& cb) override;
    TimestampSource getTimestampSource() const override;
    void setTimestampSource(TimestampSource source) override;

private:
    // One state toward m_requested; m_mutex held.
    void changeState();

    gst::ref_gptr<GstPipeline> m_pipeline;
    gst::ref_gptr<GstBus> m_bus;
    GstPad* m_pad;
    boost::mutex m_mutex;
    StreamState m_current;
    StreamState m_requested;
    TimestampSource m_timestampSource;
};

} // namespace handler_impl
} // namespace orvane
