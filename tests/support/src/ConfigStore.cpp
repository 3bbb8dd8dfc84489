/*
 * Keeps configuration values in memory as plain bytes and lets a test make chosen reads and writes
 * fail. Each get or set refuses a null key, takes the mutex, asks takeFault() for a planned error
 * and then turns to the value map. Sets are also journaled, whether they succeed or not. Proxies
 * share ownership of the store and count their creation and destruction in it.
 */
#include "support/ConfigStore.h"

namespace orvane {
namespace fakehost {

using namespace device_handler;

namespace {
CError NoKey() { return CError(RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED, "no key"); }
} // namespace

// Strings and raw values share one map, so a seeded string can also be read with getRaw() when the
// size matches.
void ConfigStore::seedString(const std::string& key, const std::string& text) { seedBytes(key, text); }

void ConfigStore::seedBytes(const std::string& key, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[key] = bytes;
}

void ConfigStore::erase(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.erase(key);
}

bool ConfigStore::has(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(key) != 0;
}

std::optional<std::string> ConfigStore::value(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> ConfigStore::dump() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

void ConfigStore::setWritable(const std::string& key, bool writable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writable)
        m_readOnly.erase(key);
    else
        m_readOnly.insert(key);
}

void ConfigStore::failNext(Op op, const std::string& key, const CError& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Queued per operation and key: two calls make the next two such operations fail, in the order
    // given.
    m_nextFaults[std::make_pair(op, key)].push_back(error);
}

void ConfigStore::failAlways(Op op, const std::string& key, const CError& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One error per operation and key; a later call replaces the earlier one.
    m_alwaysFaults[std::make_pair(op, key)] = error;
}

void ConfigStore::clearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextFaults.clear();
    m_alwaysFaults.clear();
}

std::vector<ConfigStore::Write> ConfigStore::journal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

void ConfigStore::clearJournal() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal.clear();
}

// shared_from_this() requires that a shared_ptr already owns the store; otherwise it throws. The
// proxy is a bare pointer that someone has to delete, which is what proxiesDeleted() counts.
IConfigDbProxy* ConfigStore::newProxy() { return new FakeConfigDbProxy(shared_from_this()); }

int ConfigStore::proxiesCreated() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created;
}

int ConfigStore::proxiesDeleted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deleted;
}

// The caller must hold m_mutex, since nothing is locked here. One-time faults go before the
// permanent one: after failNext(e1), failNext(e2) and failAlways(e3), successive calls get e1, e2,
// e3, e3.
std::optional<CError> ConfigStore::takeFault(Op op, const std::string& key) {
    const auto id = std::make_pair(op, key);
    auto next = m_nextFaults.find(id);
    if (next != m_nextFaults.end()) {
        // Copied out before the erase, which destroys the queued element.
        CError e = next->second.front();
        next->second.erase(next->second.begin());
        if (next->second.empty())
            m_nextFaults.erase(next);
        return e;
    }
    auto always = m_alwaysFaults.find(id);
    if (always != m_alwaysFaults.end())
        return always->second;
    return std::nullopt;
}

CError ConfigStore::getString(const char* key, CString& value) {
    if (!key)
        return NoKey();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asked before the lookup, so a key that is not stored can fail too.
    if (std::optional<CError> fault = takeFault(GetString, key))
        return *fault;
    auto it = m_values.find(key);
    // A missing key is a success that leaves value as it was, so a default the caller put there
    // stands.
    if (it != m_values.end())
        value = CString(it->second);
    return CError::Success();
}

CError ConfigStore::getRaw(const char* key, void* data, size_t size) {
    if (!key)
        return NoKey();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::optional<CError> fault = takeFault(GetRaw, key))
        return *fault;
    auto it = m_values.find(key);
    if (it == m_values.end())
        return CError::Success();
    // The size must match exactly: 4 stored bytes read with size 8 give a type error, and data is
    // not touched.
    if (it->second.size() != size)
        return CError(RTN_TYPE_ERROR, ORIGIN_UNSPECIFIED, "stored value has another size");
    // An empty value copies nothing, so data may be null then.
    if (size)
        std::memcpy(data, it->second.data(), size);
    return CError::Success();
}

CError ConfigStore::setString(const char* key, const CString& value) { return write(SetString, key, value.str()); }

CError ConfigStore::setRaw(const char* key, const void* data, size_t size) {
    // With size 0 the pointer is not read, and an empty value is stored.
    return write(SetRaw, key, size ? std::string(static_cast<const char*>(data), size) : std::string());
}

CError ConfigStore::write(Op op, const char* key, std::string bytes) {
    if (!key)
        return NoKey();
    std::lock_guard<std::mutex> lock(m_mutex);
    CError result;
    // A planned fault wins over the read-only mark and is used up even if the key is read-only.
    if (std::optional<CError> fault = takeFault(op, key))
        result = *fault;
    else if (m_readOnly.count(key))
        result = CError(RTN_ACCESS_DENIED, ORIGIN_UNSPECIFIED, "key is read-only");
    else
        m_values[key] = bytes;
    // Refused writes are recorded with the bytes they tried to store. A write with a null key
    // returned earlier and leaves no entry. The bytes can be moved now because the map already has
    // its own copy.
    m_journal.push_back(Write{op, key, std::move(bytes), !result});
    return result;
}

bool ConfigStore::hasKey(const char* key) {
    if (!key)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(key) != 0;
}

bool ConfigStore::isWritable(const char* key) {
    if (!key)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A key that was never stored counts as writable; just the read-only marks matter.
    return m_readOnly.count(key) == 0;
}

void ConfigStore::proxyGone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_deleted;
}

FakeConfigDbProxy::FakeConfigDbProxy(std::shared_ptr<ConfigStore> store) : m_store(std::move(store)) {
    std::lock_guard<std::mutex> lock(m_store->m_mutex);
    ++m_store->m_created;
}

// m_store is released after this body, so the store is still there to count even when this proxy
// is its last owner.
FakeConfigDbProxy::~FakeConfigDbProxy() { m_store->proxyGone(); }

} // namespace fakehost
} // namespace orvane
