// One queued controller job and the queue's answers for it.
#pragma once

#include <dhinterface/Error.h>

#include <memory>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

using device_handler::v1_0::CCallback;
using device_handler::v1_0::CError;
using device_handler::v1_0::CFunction;

// A callback that answers the first time only. The job body and the error path of the worker
// share one such callback, so a host callback that throws from inside the job's own answer is
// not answered a second time by the error path.
CCallback AnswerOnce(const CCallback& callback);

// Calls the callback and swallows what it throws; `where` names the caller in the
// standard-error line "<where>: unknown exception".
void AnswerQuietly(const CCallback& callback, const CError& error, const char* where);

class CAsyncCmdDetails {
public:
    // The callback should be the one bound into the job, made with AnswerOnce.
    CAsyncCmdDetails(const CFunction& job, const CCallback& callback);
    CAsyncCmdDetails(CFunction&& job, const CCallback& callback);

    // Answers RTN_FAILURE "Operation resulted in a problem" unless the job answered already.
    void callErrOperation();

    CFunction job;
    CCallback callback;
};

typedef std::shared_ptr<CAsyncCmdDetails> CAsyncCmdDetailsPtr;

// Queue policies for jobs (found by the queue templates through argument-dependent lookup).
void Op_NotifyCanceled(const CAsyncCmdDetailsPtr& item);
void Op_Destroyed(const CAsyncCmdDetailsPtr& item);
void Op_Cancel(const CAsyncCmdDetailsPtr& item);

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
