// The host's device context. FakeDevice holds what the test sets and reads (credentials, family,
// configuration databases, captured log lines) and outlives the FakeDeviceContext that the
// controller owns and deletes.
//   auto dev = std::make_shared<FakeDevice>();
//   dev->setCredentials("admin", "pw-7f3a", "80", "0");
//   dev->inputDb(INPUT_VIDEO, 0)->seedScalar<char>("preset_valid_1", 1);
//   FakeDeviceContext* ctx = dev->newContext();
//   LifeProbe life = ctx->lifeProbe();
//   ... hand ctx to createDeviceController, run, delete the controller ...
//   EXPECT_TRUE(life.destroyed());
//   EXPECT_TRUE(dev->log().contains("..."));
//   EXPECT_TRUE(dev->noPasswordLogged());
#pragma once

#include "support/ConfigStore.h"
#include "support/LifeProbe.h"
#include "support/LogLines.h"

#include <dhinterface/Host.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace orvane {
namespace fakehost {

using device_handler::InputClass;
using device_handler::v1_0::CAuthentication;
using device_handler::v1_0::CFamily;
using device_handler::v1_0::CIdString;
using device_handler::v1_0::IDeviceContext;

class FakeDeviceContext;

class FakeDevice : public std::enable_shared_from_this<FakeDevice> {
public:
    FakeDevice() = default;
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Unset until given; each text may be null.
    void setCredentials(const char* user, const char* password, const char* port, const char* secure);
    void setAuthentication(const CAuthentication& auth);
    CAuthentication authentication() const;

    void setFamily(const std::string& family);
    CIdString<CFamily> family() const;

    // The stores behind the proxies; an input's store is made on first use.
    std::shared_ptr<ConfigStore> deviceDb();
    std::shared_ptr<ConfigStore> inputDb(InputClass inputClass, int input);
    // Makes getDeviceDb() / getInputDb(class, input) answer none.
    void setDeviceDbMissing(bool missing);
    void setInputDbMissing(InputClass inputClass, int input, bool missing);

    // Lines written through IDeviceContext::log: level and formatted text.
    LogLines& log() { return m_log; }
    // No line of these lines holds any password this device was ever given.
    testing::AssertionResult noPasswordIn(const LogLines& lines) const;
    testing::AssertionResult noPasswordLogged() const { return noPasswordIn(m_log); }

    // A new context over this device, for the code under test to own.
    FakeDeviceContext* newContext();

private:
    friend class FakeDeviceContext;
    device_handler::v1_0::IConfigDbProxy* openDeviceDb();
    device_handler::v1_0::IConfigDbProxy* openInputDb(InputClass inputClass, int input);

    mutable std::mutex m_mutex;
    CAuthentication m_auth;
    std::set<std::string> m_passwords;
    CIdString<CFamily> m_family;
    std::shared_ptr<ConfigStore> m_deviceDb = std::make_shared<ConfigStore>();
    std::map<std::pair<int, int>, std::shared_ptr<ConfigStore>> m_inputDbs;
    bool m_deviceDbMissing = false;
    std::set<std::pair<int, int>> m_inputDbsMissing;
    LogLines m_log;
};

class FakeDeviceContext : public IDeviceContext {
public:
    explicit FakeDeviceContext(std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>());
    ~FakeDeviceContext() override;

    const std::shared_ptr<FakeDevice>& device() const { return m_device; }
    LifeProbe lifeProbe() const { return m_life; }

    CAuthentication getAuthentication() const override { return m_device->authentication(); }
    CIdString<CFamily> getFamily() const override { return m_device->family(); }
    void log(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    device_handler::v1_0::IConfigDbProxy* getDeviceDb() override { return m_device->openDeviceDb(); }
    device_handler::v1_0::IConfigDbProxy* getInputDb(InputClass inputClass, int input) override {
        return m_device->openInputDb(inputClass, input);
    }

private:
    std::shared_ptr<FakeDevice> m_device;
    LifeProbe m_life;
};

} // namespace fakehost
} // namespace orvane
