// A fetch-through cache: a lookup answers the stored value while it is younger than the age
// limit, else calls the fetch function and stores its answer. At most 512 keys; a store into a
// full table evicts the least recently used key. Ages are measured on the wall clock.
#pragma once

#include <boost/noncopyable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>

namespace orvane {
namespace handler_impl {

// Less orders the keys; it must agree with the key's own less-than.
template <class Key, class Value, class Tag = int, class Less = std::less<Key>>
class CTimedCache : private boost::noncopyable {
public:
    typedef std::function<Value(const Key&)> FetchFunction;
    typedef std::list<Key> RecencyList;

    struct SCacheValue {
        Value value;
        int64_t stampUs;
        typename RecencyList::iterator recency;
    };

    // Overrides of the defaults for one key; an empty field falls back to the default.
    struct SKeyProp {
        std::optional<int64_t> ageLimitMs;
        FetchFunction fetch;
    };

    explicit CTimedCache(const FetchFunction& fetch) : m_fetch(fetch) {}
    virtual ~CTimedCache() {}

    virtual Value operator[](const Key& key) {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        if (m_enabled && m_ageLimitMs > 0) {
            auto it = m_values.find(key);
            if (it != m_values.end()) {
                touch(it->second);
                if ((NowUs() - it->second.stampUs) / 1000 < ageLimit(key))
                    return it->second.value;
            }
        }
        // The function is copied under the lock and called without it.
        int64_t limitMs = m_ageLimitMs;
        FetchFunction fetch = chooseFetch(key, limitMs);
        const bool store = m_enabled && m_ageLimitMs > 0;
        lock.unlock();
        Value value = fetch(key);
        if (store) {
            lock.lock();
            SetValue(key, value);
        }
        return value;
    }

    virtual void SetValue(const Key& key, const Value& value) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_enabled)
            return;
        auto it = m_values.find(key);
        if (it != m_values.end()) {
            m_recency.erase(it->second.recency);
            m_values.erase(it);
        }
        if (m_values.size() >= m_capacity && !m_recency.empty()) {
            m_values.erase(m_recency.front());
            m_recency.pop_front();
        }
        auto pos = m_recency.insert(m_recency.end(), key);
        m_values.emplace(key, SCacheValue{value, NowUs(), pos});
    }

    void Clear() {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_values.clear();
        m_recency.clear();
    }

    void SetKeyProp(const Key& key, const SKeyProp& prop) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_keyProps[key] = prop;
    }

    size_t size() const {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_values.size();
    }

protected:
    // The fetch function and age limit of the key; the caller holds the mutex.
    FetchFunction chooseFetch(const Key& key, int64_t& limitMs) const {
        auto prop = m_keyProps.find(key);
        if (prop == m_keyProps.end())
            return m_fetch;
        if (prop->second.ageLimitMs)
            limitMs = *prop->second.ageLimitMs;
        return prop->second.fetch ? prop->second.fetch : m_fetch;
    }

    int64_t ageLimit(const Key& key) const {
        if (m_keyProps.empty())
            return m_ageLimitMs;
        int64_t limitMs = m_ageLimitMs;
        chooseFetch(key, limitMs);
        return limitMs;
    }

    static int64_t NowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    void touch(SCacheValue& entry) {
        if (std::next(entry.recency) != m_recency.end())
            m_recency.splice(m_recency.end(), m_recency, entry.recency);
    }

    std::map<Key, SCacheValue, Less> m_values;
    std::map<Key, SKeyProp, Less> m_keyProps;
    FetchFunction m_fetch;
    int64_t m_ageLimitMs = 30000;
    uint64_t m_capacity = 512;
    mutable std::recursive_mutex m_mutex;
    bool m_enabled = true;
    RecencyList m_recency;
};

} // namespace handler_impl
} // namespace orvane
