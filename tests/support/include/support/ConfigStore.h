// The host's configuration database, in memory: one ConfigStore per database (the device's,
// one per input), and a light FakeConfigDbProxy over it for every getDeviceDb()/getInputDb().
// Reading an absent key succeeds and leaves the output untouched, as the host does.
//   auto store = std::make_shared<ConfigStore>();            // always held by shared_ptr
//   store->seedScalar<char>("preset_valid_3", 2);
//   store->failNext(ConfigStore::SetString, "camera_name", CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "x"));
//   std::unique_ptr<IConfigDbProxy> db(store->newProxy());
//   ... store->journal()  (every write, in order), store->proxiesAlive() == 0
#pragma once

#include <dhinterface/Host.h>

#include <optional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace fakehost {

using device_handler::v1_0::CError;
using device_handler::v1_0::CString;
using device_handler::v1_0::IConfigDbProxy;

class FakeConfigDbProxy;

class ConfigStore : public std::enable_shared_from_this<ConfigStore> {
public:
    enum Op { GetString, SetString, GetRaw, SetRaw };

    // One write through a proxy; a refused write (fault, read-only key) is kept with applied false.
    struct Write {
        Op op;
        std::string key;
        std::string value; // the bytes given
        bool applied;
    };

    ConfigStore() = default;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // Values are bytes: a text is stored without its terminator, a scalar as its object bytes.
    void seedString(const std::string& key, const std::string& text);
    template <class T>
    void seedScalar(const std::string& key, const T& value) {
        seedBytes(key, std::string(reinterpret_cast<const char*>(&value), sizeof(T)));
    }
    void seedBytes(const std::string& key, const std::string& bytes);
    void erase(const std::string& key);

    bool has(const std::string& key) const;
    std::optional<std::string> value(const std::string& key) const;
    // The stored scalar, when one of exactly that size is stored.
    template <class T>
    std::optional<T> scalar(const std::string& key) const {
        std::optional<std::string> v = value(key);
        if (!v || v->size() != sizeof(T))
            return std::nullopt;
        T out;
        std::memcpy(&out, v->data(), sizeof(T));
        return out;
    }
    std::map<std::string, std::string> dump() const;

    // Every key is writable unless set otherwise; a write to a read-only key answers
    // RTN_ACCESS_DENIED and stores nothing.
    void setWritable(const std::string& key, bool writable);

    // The next (or every) call of that operation on that key answers the error and leaves the
    // store and the output untouched. A "next" fault is used before an "every" fault.
    void failNext(Op op, const std::string& key, const CError& error);
    void failAlways(Op op, const std::string& key, const CError& error);
    void clearFaults();

    std::vector<Write> journal() const;
    void clearJournal();

    // A new proxy over this store; the caller deletes it.
    IConfigDbProxy* newProxy();
    int proxiesCreated() const;
    int proxiesDeleted() const;
    int proxiesAlive() const { return proxiesCreated() - proxiesDeleted(); }

private:
    friend class FakeConfigDbProxy;

    // The proxy's operations.
    CError getString(const char* key, CString& value);
    CError setString(const char* key, const CString& value);
    CError getRaw(const char* key, void* data, size_t size);
    CError setRaw(const char* key, const void* data, size_t size);
    bool hasKey(const char* key);
    bool isWritable(const char* key);
    void proxyGone();

    // With the mutex held: the fault armed for this call, if any (a "next" one is used up).
    std::optional<CError> takeFault(Op op, const std::string& key);
    CError write(Op op, const char* key, std::string bytes);

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_readOnly;
    std::map<std::pair<Op, std::string>, std::vector<CError>> m_nextFaults;
    std::map<std::pair<Op, std::string>, CError> m_alwaysFaults;
    std::vector<Write> m_journal;
    int m_created = 0;
    int m_deleted = 0;
};

// A view on one ConfigStore, as the host hands it out; keeps its store alive.
class FakeConfigDbProxy : public IConfigDbProxy {
public:
    explicit FakeConfigDbProxy(std::shared_ptr<ConfigStore> store);
    ~FakeConfigDbProxy() override;

    using IConfigDbProxy::getString;
    using IConfigDbProxy::hasKey;
    using IConfigDbProxy::isWritable;
    using IConfigDbProxy::setString;

    CError getString(const char* key, CString& value) override { return m_store->getString(key, value); }
    CError setString(const char* key, const CString& value) override { return m_store->setString(key, value); }
    CError getRaw(const char* key, void* data, size_t size) override { return m_store->getRaw(key, data, size); }
    CError setRaw(const char* key, const void* data, size_t size) override {
        return m_store->setRaw(key, data, size);
    }
    bool hasKey(const char* key) override { return m_store->hasKey(key); }
    bool isWritable(const char* key) override { return m_store->isWritable(key); }

private:
    std::shared_ptr<ConfigStore> m_store;
};

} // namespace fakehost
} // namespace orvane
