/*
 * Keeps the state of a simulated device that tests set up and that contexts from newContext() work
 * on. A context shares ownership of its device and sends its formatted log lines to the device's
 * log. One non-recursive mutex guards credentials, family, stores and missing flags, so methods
 * copy what they need and let go of the lock before calling something that may lock again.
 */
#include "support/FakeDeviceContext.h"

#include <cstdarg>

namespace orvane {
namespace fakehost {

void FakeDevice::setCredentials(const char* user, const char* password, const char* port, const char* secure) {
    setAuthentication(CAuthentication(user, password, port, secure));
}

// Non-empty passwords pile up in m_passwords, so noPasswordIn() also catches one that a later call
// has replaced.
void FakeDevice::setAuthentication(const CAuthentication& auth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_auth = auth;
    if (auth.getPassword() && *auth.getPassword())
        m_passwords.insert(auth.getPassword());
}

CAuthentication FakeDevice::authentication() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_auth;
}

void FakeDevice::setFamily(const std::string& family) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_family = CIdString<CFamily>(family);
}

CIdString<CFamily> FakeDevice::family() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_family;
}

std::shared_ptr<ConfigStore> FakeDevice::deviceDb() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceDb;
}

std::shared_ptr<ConfigStore> FakeDevice::inputDb(InputClass inputClass, int input) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The reference points into the map, so the store created on the first request for this class
    // and number is the one later requests get. The missing flag has no say here: openInputDb()
    // checks it, and the contents outlast it.
    std::shared_ptr<ConfigStore>& store = m_inputDbs[std::make_pair(static_cast<int>(inputClass), input)];
    if (!store)
        store = std::make_shared<ConfigStore>();
    return store;
}

void FakeDevice::setDeviceDbMissing(bool missing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceDbMissing = missing;
}

void FakeDevice::setInputDbMissing(InputClass inputClass, int input, bool missing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto id = std::make_pair(static_cast<int>(inputClass), input);
    if (missing)
        m_inputDbsMissing.insert(id);
    else
        m_inputDbsMissing.erase(id);
}

testing::AssertionResult FakeDevice::noPasswordIn(const LogLines& lines) const {
    std::set<std::string> passwords;
    {
        // Copied so that m_mutex isn't held while lacks() takes the lock of the log lines.
        std::lock_guard<std::mutex> lock(m_mutex);
        passwords = m_passwords;
    }
    for (const std::string& p : passwords) {
        testing::AssertionResult r = lines.lacks(p);
        if (!r)
            return r;
    }
    return testing::AssertionSuccess();
}

// The device must already be owned by a shared_ptr, or shared_from_this() throws.
FakeDeviceContext* FakeDevice::newContext() { return new FakeDeviceContext(shared_from_this()); }

device_handler::v1_0::IConfigDbProxy* FakeDevice::openDeviceDb() {
    std::shared_ptr<ConfigStore> store;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_deviceDbMissing)
            return nullptr;
        store = m_deviceDb;
    }
    return store->newProxy();
}

device_handler::v1_0::IConfigDbProxy* FakeDevice::openInputDb(InputClass inputClass, int input) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inputDbsMissing.count(std::make_pair(static_cast<int>(inputClass), input)))
            return nullptr;
    }
    // inputDb() locks m_mutex itself, so the scope above has to end first; calling it with the
    // lock held would deadlock.
    return inputDb(inputClass, input)->newProxy();
}

FakeDeviceContext::FakeDeviceContext(std::shared_ptr<FakeDevice> device) : m_device(std::move(device)) {}

FakeDeviceContext::~FakeDeviceContext() { m_life.markDestroyed(); }

void FakeDeviceContext::log(int level, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatLine(format, args);
    va_end(args);
    m_device->log().add(level, text);
}

} // namespace fakehost
} // namespace orvane
