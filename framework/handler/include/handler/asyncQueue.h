// The controllers' job queue: host threads push jobs and get a cancellable CAsyncOp, one worker
// thread takes them in order. Every entry is answered exactly once: by its own job when the
// worker starts it, or by the queue (cancelled, destroyed) when it never starts, whoever of the
// cancelling thread, the destroying thread and the worker decides its fate first. Answers given
// by the queue itself come after the queue's lock is released, so a host callback may push work
// from inside one.
//   auto queue = CThreadAsyncQueue<CAsyncCmdDetailsPtr>::Create();
//   CAsyncOp op = queue->push_back(item);                 // host thread
//   auto entry = queue->take(steady_clock::now() + 200ms); // worker thread
//   if (CThreadAsyncQueue<...>::Start(entry)) entry->item->job();
#pragma once

#include <dhinterface/Error.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {
namespace handler_impl {

using device_handler::v1_0::CAsyncOp;

template <class T>
class CAsyncQueueBase : public std::enable_shared_from_this<CAsyncQueueBase<T>> {
public:
    struct SEntry;
    typedef std::shared_ptr<SEntry> SEntryPtr;
    typedef std::list<SEntryPtr> EntryList;

    // Queued until one thread moves it on; the move is a compare-and-swap, so exactly one of
    // the worker (to run it), a canceller and the destroying queue wins, and only the winner
    // answers.
    enum EFate { QUEUED, STARTED, CANCELLED };

    struct SEntry {
        // Set once before the entry is handed to any other thread and never changed, so any
        // thread may read it; a cancel that finds the entry taken or done leaves it alone.
        std::weak_ptr<CAsyncQueueBase> queue;
        // The entry's place while queued, the list's end once taken or removed; queue's lock.
        typename EntryList::iterator position;
        std::atomic<int> fate{QUEUED};
        T item;

        bool settle(EFate to) {
            int expected = QUEUED;
            return fate.compare_exchange_strong(expected, to);
        }
    };

    CAsyncQueueBase(const CAsyncQueueBase&) = delete;
    CAsyncQueueBase& operator=(const CAsyncQueueBase&) = delete;

    virtual ~CAsyncQueueBase() {
        std::vector<SEntryPtr> destroyed;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& entry : m_entries) {
                entry->position = m_entries.end();
                destroyed.push_back(entry);
            }
            m_entries.clear();
        }
        for (auto& entry : destroyed)
            if (entry->settle(CANCELLED))
                Op_Destroyed(entry->item);
    }

    CAsyncOp push_back(const T& item) {
        auto entry = std::make_shared<SEntry>();
        entry->queue = this->shared_from_this();
        entry->item = item;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            entry->position = m_entries.insert(m_entries.end(), entry);
        }
        notify();
        return CAsyncOp([entry]() { Cancel(entry); });
    }

    void cancel(const SEntryPtr& entry) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (entry->position != m_entries.end()) {
                m_entries.erase(entry->position);
                entry->position = m_entries.end();
            }
        }
        Settle(entry);
    }

    static void Cancel(const SEntryPtr& entry) {
        if (auto queue = entry->queue.lock())
            queue->cancel(entry);
        else
            Settle(entry);
    }

    // Entries still queued (not taken, not cancelled).
    size_t size() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries.size();
    }

    virtual void notify() {}

    // The worker's claim on a taken entry: true when it is to run the job, false when a cancel
    // came first (and has answered).
    static bool Start(const SEntryPtr& entry) { return entry && entry->settle(STARTED); }

protected:
    CAsyncQueueBase() = default;

    // Unlinks the front entry; the caller holds the lock.
    SEntryPtr takeFrontLocked() {
        if (m_entries.empty())
            return SEntryPtr();
        SEntryPtr entry = m_entries.front();
        entry->position = m_entries.end();
        m_entries.pop_front();
        return entry;
    }

    mutable std::mutex m_lock;
    EntryList m_entries;

private:
    // A cancel that wins answers "cancelled"; one that finds the job started leaves its answer
    // to the job.
    static void Settle(const SEntryPtr& entry) {
        if (entry->settle(CANCELLED))
            Op_NotifyCanceled(entry->item);
        else if (entry->fate.load() == STARTED)
            Op_Cancel(entry->item);
    }
};

template <class T>
class CThreadAsyncQueue : public CAsyncQueueBase<T> {
public:
    typedef typename CAsyncQueueBase<T>::SEntryPtr SEntryPtr;

    static std::shared_ptr<CThreadAsyncQueue> Create() {
        return std::shared_ptr<CThreadAsyncQueue>(new CThreadAsyncQueue());
    }

    void notify() override {
        std::lock_guard<std::mutex> guard(this->m_lock);
        m_cond.notify_one();
    }

    // Worker side: waits until an entry is queued, the deadline passes or the queue is
    // stopped, then takes the front entry, if any. A stopped queue hands out nothing more: what
    // is still queued is answered when the queue is destroyed.
    SEntryPtr take(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(this->m_lock);
        if (this->m_entries.empty() && !m_stopped)
            m_cond.wait_until(lock, deadline);
        if (m_stopped)
            return SEntryPtr();
        return this->takeFrontLocked();
    }

    // Owner side, before it joins its worker: ends the worker's wait at once.
    void stop() {
        std::lock_guard<std::mutex> guard(this->m_lock);
        m_stopped = true;
        m_cond.notify_all();
    }

private:
    CThreadAsyncQueue() = default;

    std::condition_variable m_cond;
    bool m_stopped = false;
};

} // namespace handler_impl
} // namespace orvane
