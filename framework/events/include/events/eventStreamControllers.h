// The stream controllers of the camera's event pipelines. Each is a CSimpleStreamController
// (pipeline, bus and pad, state steps on the host's request) that also ties the stream to the
// camera's registrations with the event service: the dry-contact and analytics controllers
// remove their registration when the host deletes them; the multi-event controller adds and
// removes event kinds at the host's request. They hold the camera weakly and work on when it
// is gone.
#pragma once

#include <halden/hdnSimpleStreamController.h>
#include <ovgst/gptr.h>

#include <dhinterface/Interfaces.h>

#include <boost/weak_ptr.hpp>
#include <gst/gst.h>

#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
class CTavixCamera;
}
} // namespace tavix_camera_base

namespace tavix_event_stream_controller {
namespace v1_0 {

using device_handler::v1_0::CAsyncOp;
using device_handler::v1_0::CCallback;
using device_handler::v1_0::CError;
using device_handler::v1_0::CString;
using tavix_camera_base::v1_0::CTavixCamera;

class CEventStreamController : public handler_impl::CSimpleStreamController {
public:
    CEventStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                           const boost::shared_ptr<CTavixCamera>& camera, int input);
    // Removes this stream's dry-contact registration (not a newer stream's of the same input).
    ~CEventStreamController() override;

    // The dry-contact handler pings at the connection's period, but no period is reported.
    CAsyncOp getPingPeriod(PingPeriod& period, const CCallback& cb) override;

private:
    boost::weak_ptr<CTavixCamera> m_camera;
    int m_input;
};

class CVideoAnalyticsStreamController : public handler_impl::CSimpleStreamController {
public:
    // busWatch: the id of the end-of-stream handler the camera connected on the bus, removed
    // here with the bus's signal watch (0: none).
    CVideoAnalyticsStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                                    const boost::shared_ptr<CTavixCamera>& camera,
                                    const gst::weak_gptr<GstElement>& source, const std::string& type,
                                    gulong busWatch = 0);
    ~CVideoAnalyticsStreamController() override;

private:
    boost::weak_ptr<CTavixCamera> m_camera;
    gst::weak_gptr<GstElement> m_source;
    std::string m_type;
    gulong m_busWatch;
};

class CMultiEventStreamController : public virtual device_handler::v1_0::IEventStreamController,
                                    public handler_impl::CSimpleStreamController {
public:
    CMultiEventStreamController(GstPipeline* pipeline, GstBus* bus, GstPad* pad,
                                const boost::shared_ptr<CTavixCamera>& camera,
                                const gst::weak_gptr<GstElement>& source);
    // Kinds added stay registered until removed; their events then find no source.
    ~CMultiEventStreamController() override;

    CError addType(const CString& type) override;
    CError removeType(const CString& type) override;
    CError addVideoEventType(int camera, const CString& type) override;
    CError removeVideoEventType(int camera, const CString& type) override;

private:
    CError change(bool add, int camera, const CString& type);

    boost::weak_ptr<CTavixCamera> m_camera;
    gst::weak_gptr<GstElement> m_source;
};

} // namespace v1_0
} // namespace tavix_event_stream_controller
} // namespace orvane
