/*
 * Ties camera event registrations to the lifetime of the pipelines they feed: two of the
 * controllers withdraw their registration when destroyed, while the multi-event one adds and
 * removes kinds on a running source. The camera is locked for each use and not owned, so once it
 * has gone the destructors have nothing to withdraw and the multi-event calls return an error.
 */
#include "events/eventStreamControllers.h"

#include <camera/tavixCamera.h>

namespace orvane {
namespace tavix_event_stream_controller {
namespace v1_0 {

using device_handler::ORIGIN_HANDLER;
using device_handler::RTN_INTERNAL_ERROR;

CEventStreamController::CEventStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                                               const boost::shared_ptr<CTavixCamera>& camera, int input)
    : CSimpleStreamController(pipeline, bus, pad), m_camera(camera), m_input(input) {}

CEventStreamController::~CEventStreamController() {
    boost::shared_ptr<CTavixCamera> camera = m_camera.lock();
    if (!camera)
        return;
    // The pipeline is still ours here: its source names which registration is this stream's.
    GstPad* pad = getPad();
    // The parent lookup returns a new reference, which the holder takes over and releases at the
    // end; without a pad the camera is given a null source.
    gst::ref_gptr<GstElement> source =
        gst::ref_gptr<GstElement>::take(pad ? gst_pad_get_parent_element(pad) : nullptr);
    camera->RemoveEventDc(m_input, source.get());
}

// Finishes before it returns: the callback runs inside this call, so a caller must not hold a lock
// that the callback takes.
CAsyncOp CEventStreamController::getPingPeriod(PingPeriod& period, const CCallback& cb) {
    period = PingPeriod();
    cb(CError::Success());
    return CAsyncOp::Noncancelable();
}

CVideoAnalyticsStreamController::CVideoAnalyticsStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                                                                 const boost::shared_ptr<CTavixCamera>& camera,
                                                                 const gst::weak_gptr<GstElement>& source,
                                                                 const std::string& type, gulong busWatch)
    : CSimpleStreamController(pipeline, bus, pad), m_camera(camera), m_source(source), m_type(type),
      m_busWatch(busWatch) {}

CVideoAnalyticsStreamController::~CVideoAnalyticsStreamController() {
    // Zero means no handler was connected. The bus counts its signal watches, so this removal must
    // pair with one earlier add, or it would take away another user's watch.
    if (m_busWatch) {
        GstBus* bus = getBus();
        g_signal_handler_disconnect(bus, m_busWatch);
        gst_bus_remove_signal_watch(bus);
    }
    // The temporary from lock() lasts until the call returns, so the raw source pointer stays
    // valid throughout it.
    if (boost::shared_ptr<CTavixCamera> camera = m_camera.lock())
        camera->RemoveVideoAnalyticsStream(0, m_type, m_source.lock().get());
}

CMultiEventStreamController::CMultiEventStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                                                         const boost::shared_ptr<CTavixCamera>& camera,
                                                         const gst::weak_gptr<GstElement>& source)
    : CSimpleStreamController(pipeline, bus, pad), m_camera(camera), m_source(source) {}

CMultiEventStreamController::~CMultiEventStreamController() {}

// The four public calls end here; those without a camera number pass 0. Only adding needs the
// source, as a removal goes by camera and kind.
CError CMultiEventStreamController::change(bool add, int camera, const CString& type) {
    boost::shared_ptr<CTavixCamera> owner = m_camera.lock();
    if (!owner)
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "CTavixCamera ojbect not exist");
    const std::string name = type.str();
    return add ? owner->AddMultiEventType(m_source, camera, name, boost::none)
               : owner->RemoveMultiEventType(camera, name, boost::none);
}

CError CMultiEventStreamController::addType(const CString& type) { return change(true, 0, type); }

CError CMultiEventStreamController::removeType(const CString& type) { return change(false, 0, type); }

CError CMultiEventStreamController::addVideoEventType(int camera, const CString& type) {
    return change(true, camera, type);
}

CError CMultiEventStreamController::removeVideoEventType(int camera, const CString& type) {
    return change(false, camera, type);
}

} // namespace v1_0
} // namespace tavix_event_stream_controller
} // namespace orvane
