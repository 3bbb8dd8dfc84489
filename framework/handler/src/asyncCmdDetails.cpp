/*
 * Gives an asynchronous operation its answer in the cases where the job itself does not. A
 * callback wrapped by AnswerOnce can be held by several parties, and the first to call it wins.
 * The remaining functions answer for a job that threw, was cancelled or lost its owner, and go
 * through AnswerQuietly, so an exception from the host's callback stops there and is only logged.
 */
#include "handler/asyncCmdDetails.h"

#include <atomic>
#include <cstdio>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using namespace device_handler;
using namespace device_handler::v1_0;

namespace {

struct SOnce {
    explicit SOnce(const CCallback& c) : callback(c) {}
    CCallback callback;
    std::atomic<bool> answered{false};
};

} // namespace

// Every copy of the returned callback shares one SOnce through the shared_ptr, flag included.
// After a job has answered success, a later callErrOperation on another copy finds the flag set
// and does nothing.
CCallback AnswerOnce(const CCallback& callback) {
    auto once = std::make_shared<SOnce>(callback);
    return CCallback([once](const CError& error) {
        // Marked before the call: a callback that throws has still been answered.
        if (!once->answered.exchange(true))
            once->callback(error);
    });
}

void AnswerQuietly(const CCallback& callback, const CError& error, const char* where) {
    try {
        callback(error);
    } catch (...) {
        std::fprintf(stderr, "%s: unknown exception\n", where);
    }
}

CAsyncCmdDetails::CAsyncCmdDetails(const CFunction& j, const CCallback& c) : job(j), callback(c) {}

CAsyncCmdDetails::CAsyncCmdDetails(CFunction&& j, const CCallback& c) : job(std::move(j)), callback(c) {}

void CAsyncCmdDetails::callErrOperation() {
    AnswerQuietly(callback, CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Operation resulted in a problem"),
                  "callErrOperation");
}

void Op_NotifyCanceled(const CAsyncCmdDetailsPtr& item) {
    if (item)
        AnswerQuietly(item->callback,
                      CError(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled from application"),
                      "Op_NotifyCanceled");
}

void Op_Destroyed(const CAsyncCmdDetailsPtr& item) {
    if (item)
        AnswerQuietly(item->callback,
                      CError(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy"),
                      "Op_Destroyed");
}

void Op_Cancel(const CAsyncCmdDetailsPtr&) {}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
