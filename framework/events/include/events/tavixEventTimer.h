// The one-shot timer of an event connection: its expiry runs on the event service's curl strand,
// where all connection work runs. It holds the service weakly, so a timer never keeps the
// service alive, and an expiry after the service has gone does nothing.
#pragma once

#include <halden/hdnAsio.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

class CTavixEventService;

class CTavixEventTimer : public boost::enable_shared_from_this<CTavixEventTimer> {
public:
    typedef boost::function<void()> Callback;

    static boost::shared_ptr<CTavixEventTimer> Create(const boost::shared_ptr<CTavixEventService>& service,
                                                      const Callback& callback);
    ~CTavixEventTimer();

    // Absolute UTC time; the latest request wins.
    void schedule(const boost::posix_time::ptime& when);
    void cancel();

    void handleEvent();

private:
    CTavixEventTimer(const boost::shared_ptr<CTavixEventService>& service, const Callback& callback);
    CTavixEventTimer(const CTavixEventTimer&) = delete;
    CTavixEventTimer& operator=(const CTavixEventTimer&) = delete;

    boost::shared_ptr<handler_impl::CAsioTimer> m_timer;
    boost::weak_ptr<CTavixEventService> m_service;
    Callback m_callback;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
