// The host's handler context: a configuration directory and postJob into a JobExecutor.
// The handler owns and deletes it; the LifeProbe shows that it did.
//   ConfigDir dir({{"tavix_model_list.xml", kModels}});
//   auto executor = JobExecutor::Create();
//   auto* ctx = new FakeHandlerContext(dir.path(), executor);
//   LifeProbe life = ctx->lifeProbe();
//   IDeviceHandler* handler = CreateDeviceHandler(ctx, 1, 0);
#pragma once

#include "support/JobExecutor.h"
#include "support/LifeProbe.h"

#include <dhinterface/Host.h>

#include <memory>
#include <string>

namespace orvane {
namespace fakehost {

class FakeHandlerContext : public device_handler::v1_0::IHandlerContext {
public:
    // A null executor gives the context a one-thread executor of its own.
    FakeHandlerContext(const std::string& configDirectory, std::shared_ptr<JobExecutor> executor);
    ~FakeHandlerContext() override;

    LifeProbe lifeProbe() const { return m_life; }
    const std::shared_ptr<JobExecutor>& executor() const { return m_executor; }

    device_handler::v1_0::CString getConfigDirectory() const override;
    void postJob(const device_handler::v1_0::CFunction& job) override;

private:
    std::string m_configDirectory;
    std::shared_ptr<JobExecutor> m_executor;
    LifeProbe m_life;
};

} // namespace fakehost
} // namespace orvane
