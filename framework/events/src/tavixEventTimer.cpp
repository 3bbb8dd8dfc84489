#include "events/tavixEventTimer.h"

#include "events/tavixEventService.h"

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

CTavixEventTimer::CTavixEventTimer(const boost::shared_ptr<CTavixEventService>& service, const Callback& callback)
    : m_service(service), m_callback(callback) {}

CTavixEventTimer::~CTavixEventTimer() {
    if (m_timer)
        m_timer->cancel();
}

boost::shared_ptr<CTavixEventTimer> CTavixEventTimer::Create(const boost::shared_ptr<CTavixEventService>& service,
                                                             const Callback& callback) {
    boost::shared_ptr<CTavixEventTimer> timer(new CTavixEventTimer(service, callback));
    boost::weak_ptr<CTavixEventTimer> weak = timer;
    timer->m_timer = handler_impl::CAsioTimer::Create(service->getAsioService(), [weak] {
        if (boost::shared_ptr<CTavixEventTimer> self = weak.lock())
            self->handleEvent();
    });
    return timer;
}

void CTavixEventTimer::schedule(const boost::posix_time::ptime& when) { m_timer->schedule(when); }

void CTavixEventTimer::cancel() { m_timer->cancel(); }

void CTavixEventTimer::handleEvent() {
    if (boost::shared_ptr<CTavixEventService> service = m_service.lock())
        service->getCurl().post(m_callback);
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
