/*
 * Gives tests a handler context that returns the configuration directory it was built with and
 * passes posted jobs on to a JobExecutor.
 */
#include "support/FakeHandlerContext.h"

namespace orvane {
namespace fakehost {

// Pass an executor to share it between contexts; a null one makes this context create its own.
FakeHandlerContext::FakeHandlerContext(const std::string& configDirectory, std::shared_ptr<JobExecutor> executor)
    : m_configDirectory(configDirectory), m_executor(executor ? std::move(executor) : JobExecutor::Create()) {}

FakeHandlerContext::~FakeHandlerContext() { m_life.markDestroyed(); }

device_handler::v1_0::CString FakeHandlerContext::getConfigDirectory() const { return m_configDirectory; }

void FakeHandlerContext::postJob(const device_handler::v1_0::CFunction& job) { m_executor->post(job); }

} // namespace fakehost
} // namespace orvane
