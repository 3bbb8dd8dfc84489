#include "events/tavixEventService.h"

#include "events/eventUrl.h"
#include "eventLog.h"

#include <camera/tavixCamera.h>
#include <profiles/httpExecutor.h>

#include <boost/intrusive_ptr.hpp>
#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesrc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

CTavixEventObjFactory::ServiceFactory CTavixEventObjFactory::createS = &CTavixEventService::Create;
CTavixEventObjFactory::ConnectionFactory CTavixEventObjFactory::createC = &CTavixEventConnection::Create;

namespace {

// What waits to go into one application source. The strand never pushes on the source's pad:
// a paused pipeline or a stuck sink would hold it there, and with it every camera's events.
// The host's out-of-band events, nearly all of the traffic, go straight through the source's
// pad (the Pusher below) while nothing of the source's waits here. Everything else waits here,
// and the source's own streaming thread takes it whenever its queue runs empty ("need-data"):
// it pushes out-of-band events itself and hands everything serialized (ends of stream, buffers)
// into the source's queue one at a time, so the order of the calls is kept. A source whose
// pipeline does not flow holds at most kMaxQueuedPerSource items, the newest: a state that came
// late says more than one that came early.
//
// Laid out for the pusher's way, nearly all of the traffic: the count, the flags, the lock and
// the pad share the first cache line, the rest follows. A camera's queue is cold by the time its
// next event comes, so each further line read on that way is one more miss per event.
struct alignas(64) SourceQueue {
    struct Item {
        gst::ref_gptr<GstEvent> event;
        gst::ref_gptr<GstBuffer> buffer;
        gst::ref_gptr<GstCaps> caps; // of the buffer; none: keep the source's
    };

    explicit SourceQueue(GstElement* source)
        : pad(gst::ref_gptr<GstPad>::ref(GST_BASE_SRC_PAD(source))), element(source) {}

    // Held through intrusive pointers (SourceQueuePtr): the count sits in the line a push
    // touches anyway.
    std::atomic<unsigned> refs{0};
    // The streaming thread will come for the pending items: something of ours is in the
    // source's queue, or the thread is taking items now.
    bool awaited = false;
    // The last item handed over was an end of stream.
    bool afterEos = false;
    // An event of ours is on the way through the source's pad (the Pusher's): nothing
    // waiting here may pass it, so the streaming thread is not woken until it is through.
    bool pushing = false;
    // A push through the pad once did not come back in time (a blocked pad, a stuck element):
    // from then on everything of this source goes through its own streaming thread.
    bool slow = false;
    std::mutex mutex;
    // The pad, held while the source lives (see sourceGone) or while a push of ours is on its
    // way through it: a push takes no reference of its own. None once the source is gone.
    gst::ref_gptr<GstPad> pad;
    // The source was disposed (sourceGone): the pad goes with the push on its way.
    bool gone = false;
    bool dropNoted = false;
    // Whether items wait (kept by push and dropFront): told without a touch of the deque, which
    // lies beyond the first line.
    bool waiting = false;

    // The source, and its pad apart: an out-of-band event goes through the pad without a touch
    // of the element, whose memory is cold by the time a camera's next event comes.
    const gst::weak_gptr<GstElement> element;
    // The probe that drops our wake-up calls is on the pad only while one of them is on its way:
    // every event through the pad pays for each probe, and nearly all are the pusher's.
    gulong wakeProbe = 0;
    unsigned wakesOut = 0;

    // Whether the pusher may push an out-of-band event itself: nothing of ours is waiting or
    // on its way, and the stream is not ended.
    bool idle() const { return !waiting && !awaited && !afterEos && !pushing && !slow; }

    bool empty() const { return !waiting; }
    size_t size() const { return pending.size(); }
    Item& front() { return pending.front(); }
    void push(Item item) {
        pending.push_back(std::move(item));
        waiting = true;
    }
    void dropFront() {
        pending.pop_front();
        waiting = !pending.empty();
    }

private:
    std::deque<Item> pending;
};

void intrusive_ptr_add_ref(SourceQueue* queue) { queue->refs.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(SourceQueue* queue) {
    if (queue->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete queue;
}

typedef boost::intrusive_ptr<SourceQueue> SourceQueuePtr;

const char kWakeName[] = "tavix-event-wake";

// One wake-up event, made once and shared by every source: a push only takes a reference, so it
// neither allocates nor looks the name up under GLib's quark lock, and the probe knows it by its
// address. Nothing writes to it on the way (a copy made for a pad's offset is still known by name).
GstEvent* wakeEvent() {
    static GstEvent* const event = gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty(kWakeName));
    return event;
}

GQuark queueQuark() {
    static const GQuark quark = g_quark_from_static_string("tavix-event-queue");
    return quark;
}

void freeQueueHolder(gpointer holder) { delete static_cast<SourceQueuePtr*>(holder); }

// Guards the making and the finding of a source's queue. Found under our own lock, not handed
// through the signal's data: what GLib's own locks order stays hidden from the thread checker.
std::mutex& queuesMutex() {
    static std::mutex mutex;
    return mutex;
}

SourceQueuePtr findQueue(GstElement* element) {
    std::lock_guard<std::mutex> lock(queuesMutex());
    SourceQueuePtr* holder = static_cast<SourceQueuePtr*>(g_object_get_qdata(G_OBJECT(element), queueQuark()));
    return holder ? *holder : SourceQueuePtr();
}

// Into the source's own queue. Not gst_element_send_event: that waits for the element's state
// lock, which a state change held up by a stuck streaming thread keeps.
void queueEvent(GstElement* element, GstEvent* event) {
    GstElementClass* klass = GST_ELEMENT_GET_CLASS(element);
    if (klass->send_event)
        klass->send_event(element, event);
    else
        gst_event_unref(event);
}

// 1.x pads refuse serialized events and buffers after an end of stream until a new stream
// starts: a stream start, then a segment in the source's format, go ahead of whatever follows.
void reopenAfterEos(GstElement* element) {
    GstPad* pad = GST_BASE_SRC_PAD(element);
    gchar* id = gst_pad_create_stream_id(pad, element, nullptr);
    GstEvent* start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    queueEvent(element, start);
    GstFormat format = GST_FORMAT_TIME;
    g_object_get(element, "format", &format, nullptr);
    GstSegment segment;
    gst_segment_init(&segment, format);
    queueEvent(element, gst_event_new_segment(&segment));
}

// The source's streaming thread, its queue empty: out-of-band events go out here, the next
// serialized item into the source's queue (its streaming thread asks again once it is out).
void onNeedData(GstAppSrc* appsrc, guint, gpointer) {
    GstElement* element = GST_ELEMENT(appsrc);
    const SourceQueuePtr found = findQueue(element);
    if (!found)
        return;
    SourceQueue& queue = *found;
    std::unique_lock<std::mutex> lock(queue.mutex);
    // The source asks on its own too (when it starts, when its queue runs dry): nothing may pass
    // an event the pusher has on its way. Its end wakes us for what waits.
    if (queue.pushing)
        return;
    queue.awaited = true;
    while (!queue.empty()) {
        SourceQueue::Item& front = queue.front();
        const bool eos = front.event && GST_EVENT_TYPE(front.event.get()) == GST_EVENT_EOS;
        if (queue.afterEos && !eos) {
            queue.afterEos = false;
            reopenAfterEos(element);
            return;
        }
        SourceQueue::Item item = std::move(front);
        queue.dropFront();
        if (item.event && !GST_EVENT_IS_SERIALIZED(item.event.get())) {
            lock.unlock();
            gst_pad_push_event(GST_BASE_SRC_PAD(element), item.event.release());
            lock.lock();
            continue;
        }
        queue.afterEos = eos;
        if (item.event) {
            queueEvent(element, item.event.release());
            return;
        }
        if (item.caps) {
            GstCaps* current = gst_app_src_get_caps(appsrc);
            if (!current || !gst_caps_is_equal(current, item.caps.get()))
                gst_app_src_set_caps(appsrc, item.caps.get());
            if (current)
                gst_caps_unref(current);
        }
        gst_app_src_push_buffer(appsrc, item.buffer.release());
        return;
    }
    queue.awaited = false;
}

// Our wake-up call has done its work once the streaming thread pushes it: it goes no further.
// The last of them on its way takes the probe off the pad.
GstPadProbeReturn dropWake(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event != wakeEvent() &&
        !(GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && gst_event_has_name(event, kWakeName)))
        return GST_PAD_PROBE_OK;
    if (GstElement* element = gst_pad_get_parent_element(pad)) {
        if (const SourceQueuePtr queue = findQueue(element)) {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->wakesOut > 0 && --queue->wakesOut == 0 && queue->wakeProbe != 0) {
                gst_pad_remove_probe(pad, queue->wakeProbe);
                queue->wakeProbe = 0;
            }
        }
        gst_object_unref(element);
    }
    return GST_PAD_PROBE_DROP;
}

// The source is being disposed: its queue lets go of the pad, or the push on its way does.
// The element's data, which holds the queue, goes only after this.
void sourceGone(gpointer data, GObject*) {
    SourceQueue& queue = *static_cast<SourceQueue*>(data);
    gst::ref_gptr<GstPad> pad; // let go of after the lock
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (!queue.pushing)
        pad = std::move(queue.pad);
    queue.gone = true;
}

SourceQueuePtr queueOf(GstElement* element) {
    std::lock_guard<std::mutex> lock(queuesMutex());
    if (SourceQueuePtr* holder = static_cast<SourceQueuePtr*>(g_object_get_qdata(G_OBJECT(element), queueQuark())))
        return *holder;
    SourceQueuePtr queue(new SourceQueue(element));
    g_object_set_qdata_full(G_OBJECT(element), queueQuark(), new SourceQueuePtr(queue), &freeQueueHolder);
    g_object_weak_ref(G_OBJECT(element), &sourceGone, queue.get());
    g_signal_connect(element, "need-data", G_CALLBACK(onNeedData), nullptr);
    return queue;
}

// The queue's lock held: the streaming thread is to come for what waits.
void wakeLocked(GstElement* element, SourceQueue& queue) {
    queue.awaited = true;
    // On the pad before the call is queued, so that it cannot pass without being dropped. A call
    // lost to a flush is never counted off: the probe then stays, at no cost but its own.
    if (queue.wakeProbe == 0)
        queue.wakeProbe =
            gst_pad_add_probe(GST_BASE_SRC_PAD(element), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &dropWake, nullptr, nullptr);
    ++queue.wakesOut;
    queueEvent(element, gst_event_ref(wakeEvent()));
}

// Queues the item, the queue's lock held, dropping the oldest beyond the bound, and when the
// streaming thread is not coming for it, wakes it with an event through the source's queue
// (the source's thread waits for its queue, nothing else).
void enqueueLocked(GstElement* element, SourceQueue& queue, SourceQueue::Item item) {
    if (queue.size() >= CTavixEventService::kMaxQueuedPerSource) {
        queue.dropFront();
        if (!queue.dropNoted) {
            queue.dropNoted = true;
            TAVIX_EVENT_ERROR("%s: pipeline does not take its events, the oldest of %zu waiting are dropped",
                              "AppsrcQueue", CTavixEventService::kMaxQueuedPerSource);
        }
    }
    queue.push(std::move(item));
    if (!queue.awaited && !queue.pushing)
        wakeLocked(element, queue);
}

// Read without the pad's lock: the answer can go stale as soon as that lock is let go anyway,
// and a pad that starts flushing after the look drops the push either way.
bool padFlushing(GstPad* pad) {
    return (__atomic_load_n(&GST_OBJECT_FLAGS(pad), __ATOMIC_ACQUIRE) & GST_PAD_FLAG_FLUSHING) != 0;
}

// Every push of the service goes through here, in the order of the calls. The host's
// out-of-band events go straight through the source's pad: they wait for no data flow. The
// worker that ran the pass which queued them pushes them once the pass has left the strand (after
// its handler, or within the stay on curl's set), as a one-thread loop would: no thread is woken
// for them. Jobs posted from any other thread go to our pusher thread, woken once per pass.
// Whatever else the source is sent, or an event while something of the source's waits, goes to
// the source's queue above.
// One thread at a time works the jobs (it holds the role), so their order is kept.
// A pad can still hold an out-of-band event (a blocking probe, an element that waits): when a
// push has not come back within kSlowPush, the pusher thread (which looks every kWatch while
// workers push) or the next post takes it from its thread and the rest goes on, in order; a held
// worker is replaced, and the held source goes through its own streaming thread from then on,
// its items kept until the held push is through.
class Pusher {
public:
    struct Job {
        gst::ref_gptr<GstElement> element;
        SourceQueuePtr queue; // the element's, when the sender knows it
        SourceQueue::Item item;
        std::shared_ptr<std::promise<void>> reached; // a mark, no push: set when the pusher gets to it
    };

    static Pusher& Get() {
        // Never destroyed: its thread may be waiting or pushing when the process exits.
        static Pusher* const pusher = new Pusher();
        return *pusher;
    }

    // Any thread (the strand); never waits on a pipeline, and takes no lock the pusher holds
    // while it works.
    void post(Job&& job) {
        if (!started()) {
            handOff(job);
            return;
        }
        if (takeHeldMark())
            leaveHeldThread();
        Node* node = new Node{std::move(job), m_head.load(std::memory_order_relaxed)};
        while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_seq_cst))
            ;
        if (m_failed.load(std::memory_order_acquire)) {
            handOffWaiting();
            return;
        }
        // On a worker, after its handler; from any other thread, by the pusher thread, which a
        // burst of posts wakes once.
        if (!handler_impl::CAsioWorker::AfterHandler(&Pusher::WorkHere, this))
            Wake(this);
    }

private:
    static constexpr std::chrono::milliseconds kSlowPush{200};
    // How often the pusher thread looks for a held push while workers push, and after how many
    // looks without a worker's push it stops looking. Each look wakes a thread, which at a
    // hundred cameras cost a tenth of the events' own work when done every 100 ms. A post
    // notices a held push as well, but while the worker that stays on curl's set is held, no
    // pass runs to post: the look alone hands its set over.
    static constexpr std::chrono::milliseconds kWatch{250};
    static constexpr int kQuietLooks = 8;

    struct Node {
        Job job;
        Node* next;

        // A post and the push that follows it are nearly always on the same worker: each thread
        // keeps the nodes it let go of for its next posts.
        static void* operator new(size_t size);
        static void operator delete(void* node);
    };

    class NodeCache {
    public:
        ~NodeCache() {
            while (m_free)
                ::operator delete(take());
        }
        void* take() {
            Free* node = m_free;
            m_free = node->next;
            --m_count;
            return node;
        }
        bool keep(void* node) {
            if (m_count >= kKept)
                return false;
            m_free = new (node) Free{m_free};
            ++m_count;
            return true;
        }
        bool empty() const { return !m_free; }

    private:
        static constexpr unsigned kKept = 64;
        struct Free {
            Free* next;
        };
        Free* m_free = nullptr;
        unsigned m_count = 0;
    };
    static NodeCache& Nodes() {
        thread_local NodeCache cache;
        return cache;
    }

    static void Wake(void* self) {
        Pusher& pusher = *static_cast<Pusher*>(self);
        if (pusher.m_sleeping.load(std::memory_order_seq_cst) &&
            pusher.m_sleeping.exchange(false, std::memory_order_seq_cst)) {
            // Taken and let go before the call: the sleeper is either still before its look at
            // m_sleeping or already waiting. Not held across it: the woken thread would block
            // on it at once and cost us a second wake-up.
            { std::lock_guard<std::mutex> lock(pusher.m_sleepMutex); }
            pusher.m_wake.notify_one();
        }
    }

    // A worker whose handler queued jobs, its handler returned.
    static void WorkHere(void* self) {
        Pusher& pusher = *static_cast<Pusher*>(self);
        if (pusher.m_failed.load(std::memory_order_acquire))
            return;
        pusher.m_workerRuns.fetch_add(1, std::memory_order_seq_cst);
        if (!pusher.m_watching.load(std::memory_order_seq_cst) &&
            !pusher.m_watching.exchange(true, std::memory_order_seq_cst))
            Wake(self); // from a sleep without end into one that looks
        if (pusher.takeRole())
            pusher.work(handler_impl::CAsioWorker::Current());
    }

    // Never 0, which marks "not busy".
    static int64_t NowNs() { return handler_impl::MonotonicNs() + 1; }

    // A mark is answered; true: the job was one.
    static bool answered(Job& job) {
        if (!job.reached)
            return false;
        job.reached->set_value();
        return true;
    }

    static SourceQueuePtr queueFor(Job& job) { return job.queue ? std::move(job.queue) : queueOf(job.element.get()); }
    // The job's source, taken from the job or else locked through its queue; none: gone.
    static gst::ref_gptr<GstElement> sourceOf(Job& job, const SourceQueue& queue) {
        return job.element ? std::move(job.element) : queue.element.lock();
    }

    static void handOff(Job& job) {
        if (answered(job))
            return;
        const SourceQueuePtr queue = queueFor(job);
        const gst::ref_gptr<GstElement> element = sourceOf(job, *queue);
        if (!element)
            return;
        std::lock_guard<std::mutex> lock(queue->mutex);
        enqueueLocked(element.get(), *queue, std::move(job.item));
    }

    // The first post starts the thread; without one, every job goes to its source's queue.
    bool started() {
        if (m_started.load(std::memory_order_acquire))
            return true;
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_started.load(std::memory_order_relaxed) && !m_failed.load(std::memory_order_relaxed)) {
            if (start()) {
                m_started.store(true, std::memory_order_release);
            } else {
                m_role.store(true, std::memory_order_seq_cst); // never given back: no worker pushes
                m_failed.store(true, std::memory_order_release);
            }
        }
        return m_started.load(std::memory_order_relaxed);
    }

    bool start() {
        try {
            std::thread([this] { run(); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    bool takeRole() { return !m_role.exchange(true, std::memory_order_seq_cst); }

    // Whether a push has been held for more than kSlowPush and this call took its mark, and
    // with it the role.
    bool takeHeldMark() {
        int64_t since = m_busySince.load(std::memory_order_acquire);
        return since != 0 && NowNs() - since > kSlowPush.count() * 1000000LL &&
               m_busySince.compare_exchange_strong(since, 0, std::memory_order_acq_rel);
    }

    // The held push's mark taken, and with it the role: the held thread touches nothing of ours
    // any more. A held worker is replaced; a held pusher thread gets a successor. The role is
    // given back, so whoever works next goes on with the batch where it stopped.
    void leaveHeld() {
        TAVIX_EVENT_ERROR("%s: a pipeline held an event for more than %d ms, its events wait for its own thread "
                          "from now on",
                          "AppsrcQueue", static_cast<int>(kSlowPush.count()));
        const boost::shared_ptr<handler_impl::CAsioWorker> worker = std::move(m_holder);
        if (worker) {
            worker->replace();
            return;
        }
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (start())
            return;
        m_failed.store(true, std::memory_order_release);
        handOffAll(m_batch);
        m_batch = nullptr;
        handOffWaiting();
    }

    // From a post: what was taken goes on on another thread.
    void leaveHeldThread() {
        leaveHeld();
        if (m_failed.load(std::memory_order_acquire))
            return; // the role stays taken: the sources' queues take all from now on
        m_role.store(false, std::memory_order_seq_cst);
        Wake(this);
    }

    // Without a pusher thread: what waits goes to the sources' queues.
    void handOffWaiting() { handOffAll(reversed(m_head.exchange(nullptr, std::memory_order_acquire))); }

    static void handOffAll(Node* node) {
        while (node) {
            Node* next = node->next;
            handOff(node->job);
            delete node;
            node = next;
        }
    }

    static Node* reversed(Node* list) {
        Node* fifo = nullptr;
        while (list) {
            Node* next = list->next;
            list->next = fifo;
            fifo = list;
            list = next;
        }
        return fifo;
    }

    // With the role: works all that waits, gives the role back and looks again, so that a post
    // that found the role taken meanwhile is not left behind. False: a push of this thread's
    // was held and taken from it.
    bool work(const boost::shared_ptr<handler_impl::CAsioWorker>& worker) {
        do {
            m_holder = worker;
            if (!drain())
                return false;
            m_holder.reset();
            m_role.store(false, std::memory_order_seq_cst);
        } while (m_head.load(std::memory_order_seq_cst) != nullptr && takeRole());
        return true;
    }

    // Takes all that waits at once and works it off, marking each push busy; whoever takes
    // the mark from a push held too long takes the role with it, and the thread, finding the
    // mark gone, leaves everything to its successor.
    bool drain() {
        for (;;) {
            // Each job leaves the batch before its push, so that whoever takes a held push's
            // mark finds the batch at the job after it.
            while (Node* node = m_batch) {
                m_batch = node->next;
                Job& job = node->job;
                bool current = true;
                GstPad* pad = nullptr;
                if (const SourceQueuePtr queue = takeForPush(job, pad)) {
                    // Only a push through the pad can be held by the pipeline: the mark covers
                    // it alone, and the source's queue keeps its later items behind it.
                    const int64_t since = NowNs();
                    m_busySince.store(since, std::memory_order_release);
                    gst_pad_push_event(pad, job.item.event.release());
                    int64_t expected = since;
                    current = m_busySince.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
                    pushed(*queue, !current);
                }
                delete node; // the last reference to a source may go here
                if (!current)
                    return false;
            }
            m_batch = reversed(m_head.exchange(nullptr, std::memory_order_acquire));
            if (!m_batch)
                return true;
        }
    }

    // The pusher thread: jobs posted off the workers, and a watch on the workers' pushes.
    void run() {
        const boost::shared_ptr<handler_impl::CAsioWorker> none;
        uint64_t lastRuns = m_workerRuns.load(std::memory_order_relaxed);
        int quiet = 0;
        for (;;) {
            if (takeRole() && !work(none))
                return;
            if (sleep())
                continue;
            // A worker's push held too long: taken from it, the role with it.
            if (takeHeldMark()) {
                leaveHeld();
                if (m_failed.load(std::memory_order_acquire))
                    return;
                if (!work(none))
                    return;
                continue;
            }
            const uint64_t runs = m_workerRuns.load(std::memory_order_seq_cst);
            if (runs != lastRuns) {
                lastRuns = runs;
                quiet = 0;
            } else if (++quiet >= kQuietLooks) {
                quiet = 0;
                // A worker that pushed after the look either finds the watch off and turns it on
                // again, or its count is seen here.
                m_watching.store(false, std::memory_order_seq_cst);
                if (m_workerRuns.load(std::memory_order_seq_cst) != lastRuns)
                    m_watching.store(true, std::memory_order_seq_cst);
            }
        }
    }

    // Until a post finds the thread asleep, or for kWatch while workers push; true: woken by a
    // post. Marked asleep before the last look, so that a post either comes before that look or
    // sees the mark. Jobs that wait while another thread has the role are that thread's.
    bool sleep() {
        std::unique_lock<std::mutex> lock(m_sleepMutex);
        m_sleeping.store(true, std::memory_order_seq_cst);
        bool woken = true;
        if (m_head.load(std::memory_order_seq_cst) == nullptr || m_role.load(std::memory_order_seq_cst)) {
            const auto awake = [this] { return !m_sleeping.load(std::memory_order_seq_cst); };
            if (m_watching.load(std::memory_order_seq_cst))
                woken = m_wake.wait_for(lock, kWatch, awake);
            else
                m_wake.wait(lock, awake);
        }
        m_sleeping.store(false, std::memory_order_seq_cst);
        return woken;
    }

    // The job's source queue, marked as pushed through, and the pad to push on (the queue's,
    // held until pushed() while the mark is on), when the pusher is to push the job's event
    // itself; none when the job went into the source's queue, or its source is gone.
    static SourceQueuePtr takeForPush(Job& job, GstPad*& pad) {
        if (answered(job))
            return SourceQueuePtr();
        SourceQueuePtr queue = queueFor(job);
        GstEvent* event = job.item.event.get();
        const bool outOfBand = event && !GST_EVENT_IS_SERIALIZED(event);
        gst::ref_gptr<GstElement> element; // let go of after the lock: it may be the last reference
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (outOfBand && (queue->gone || !queue->pad))
            return SourceQueuePtr();
        if (outOfBand && queue->idle() && !padFlushing(queue->pad.get())) {
            queue->pushing = true;
            pad = queue->pad.get();
            return queue;
        }
        element = sourceOf(job, *queue);
        if (element)
            enqueueLocked(element.get(), *queue, std::move(job.item));
        return SourceQueuePtr();
    }

    // After a push of ours: whatever of the source's came while it was held now follows it.
    static void pushed(SourceQueue& queue, bool held) {
        gst::ref_gptr<GstElement> element;
        gst::ref_gptr<GstPad> gonePad; // both let go of after the lock
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.pushing = false;
        queue.slow = queue.slow || held;
        if (queue.gone)
            gonePad = std::move(queue.pad);
        else if (!queue.empty() && !queue.awaited && (element = queue.element.lock()))
            wakeLocked(element.get(), queue);
    }

    // Posted jobs, newest first.
    std::atomic<Node*> m_head{nullptr};
    std::atomic<bool> m_sleeping{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::mutex m_startMutex;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false}; // no thread could be started: the sources' queues take all
    // One thread works the jobs at a time: it holds the role.
    std::atomic<bool> m_role{false};
    // The role's: the batch, its next job first, and the worker that works it (none: a pusher
    // thread). After a held push's mark was taken, the taker's.
    Node* m_batch = nullptr;
    boost::shared_ptr<handler_impl::CAsioWorker> m_holder;
    // When the role's thread began its current push; 0: none.
    std::atomic<int64_t> m_busySince{0};
    // The pusher thread looks for held pushes while workers push; their count tells it when
    // they stopped.
    std::atomic<bool> m_watching{false};
    std::atomic<uint64_t> m_workerRuns{0};
};

void* Pusher::Node::operator new(size_t size) {
    NodeCache& cache = Nodes();
    return cache.empty() ? ::operator new(size) : cache.take();
}

void Pusher::Node::operator delete(void* node) {
    if (!Nodes().keep(node))
        ::operator delete(node);
}

constexpr std::chrono::milliseconds Pusher::kSlowPush;
constexpr std::chrono::milliseconds Pusher::kWatch;

// The living application source behind the reference, or none.
gst::ref_gptr<GstElement> lockAppSrc(const CTavixEventService::SourceRef& source) {
    gst::ref_gptr<GstElement> element = source.lock();
    if (element && !GST_IS_APP_SRC(element.get()))
        element.reset();
    return element;
}

} // namespace

CTavixEventService::CTavixEventService(unsigned long threads)
    : m_asio(handler_impl::CreateAsioService(threads, &CTavixEventService::OnFatalError)),
      m_curl(new handler_impl::CAsioCurl(m_asio)) {}

CTavixEventService::~CTavixEventService() {
    m_curl->shutdown();
    m_asio->ioService->stop();
    m_connections.clear();
    m_timerQueue.reset();
    m_curl.reset();
    m_asio.reset();
}

boost::shared_ptr<CTavixEventService> CTavixEventService::Create() {
    return boost::shared_ptr<CTavixEventService>(new CTavixEventService(2));
}

boost::shared_ptr<CTavixEventService> CTavixEventService::GetService() {
    static std::mutex mutex;
    // Held until the process ends and never destroyed at exit: the detached workers may still
    // be running its work then, and its timers' queued work holds the asio service.
    static boost::shared_ptr<CTavixEventService>* const service = new boost::shared_ptr<CTavixEventService>();
    std::lock_guard<std::mutex> lock(mutex);
    if (!*service)
        *service = CTavixEventObjFactory::createS();
    return *service;
}

uint64_t CTavixEventService::GetSystemTime_Gst() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void CTavixEventService::OnFatalError(const char* text) { TAVIX_EVENT_ERROR("Fatal curl error: %s", text); }

boost::shared_ptr<CTavixEventTimerQueue> CTavixEventService::getTimerQueue() {
    std::lock_guard<std::mutex> lock(m_timerQueueMutex);
    if (!m_timerQueue)
        m_timerQueue = CTavixEventTimerQueue::Create(shared_from_this());
    return m_timerQueue;
}

void CTavixEventService::SetTrustStore(const std::string& caBundle) {
    std::lock_guard<std::mutex> lock(m_trustStoreMutex);
    m_trustStore = caBundle;
}

std::string CTavixEventService::GetTrustStore() const {
    {
        std::lock_guard<std::mutex> lock(m_trustStoreMutex);
        if (!m_trustStore.empty())
            return m_trustStore;
    }
    return tavix_http_utility::v1_0::CHttpExecutor::GetCaBundle();
}

namespace {

// To `element`, or through `queue`: a handler bound to a living application source sends
// through its queue alone, which knows the source weakly, so whether the source still lives is
// the pusher's to find out and the element stays untouched on the way of an out-of-band event.
void SendEvent(gst::ref_gptr<GstElement> element, const SourceQueuePtr& queue, GstEvent* event) {
    gst::ref_gptr<GstEvent> owned = gst::ref_gptr<GstEvent>::take(event);
    if (!element && !queue)
        return;
    Pusher::Job job;
    job.element = std::move(element);
    job.queue = queue;
    job.item.event = std::move(owned);
    Pusher::Get().post(std::move(job));
}

// `queue`, when known, is the element's.
void SendBuffer(gst::ref_gptr<GstElement> element, const SourceQueuePtr& queue, GstBuffer* buffer, GstCaps* caps) {
    if (!element) {
        gst_buffer_unref(buffer);
        return;
    }
    buffer = gst_buffer_make_writable(buffer);
    const uint64_t now = CTavixEventService::GetSystemTime_Gst();
    gst::ref_gptr<GstClock> clock = gst::ref_gptr<GstClock>::take(gst_element_get_clock(element.get()));
    if (clock) {
        // Wall-clock stamp to running time of the same moment, computed signed: a clock behind
        // the stamp must not wrap round to a time far in the future.
        const int64_t clockTime = static_cast<int64_t>(gst_clock_get_time(clock.get()));
        const int64_t baseTime = static_cast<int64_t>(gst_element_get_base_time(element.get()));
        int64_t stamp = clockTime - baseTime;
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            stamp += static_cast<int64_t>(GST_BUFFER_PTS(buffer)) - static_cast<int64_t>(now);
        GST_BUFFER_PTS(buffer) = stamp < 0 ? 0 : static_cast<GstClockTime>(stamp);
    } else {
        // No clock before the pipeline runs: no running time to give.
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    }
    Pusher::Job job;
    job.element = std::move(element);
    job.queue = queue;
    job.item.buffer = gst::ref_gptr<GstBuffer>::take(buffer);
    if (caps)
        job.item.caps = gst::ref_gptr<GstCaps>::ref(caps);
    Pusher::Get().post(std::move(job));
}

} // namespace

bool CTavixEventService::WaitForPushes(std::chrono::milliseconds within) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    Pusher::Job mark;
    mark.reached = reached;
    Pusher::Get().post(std::move(mark));
    return done.wait_for(within) == std::future_status::ready;
}

void CTavixEventService::AppsrcSendEvent(const SourceRef& source, GstEvent* event) {
    SendEvent(lockAppSrc(source), SourceQueuePtr(), event);
}

void CTavixEventService::AppsrcSendBuffer(const SourceRef& source, GstBuffer* buffer, GstCaps* caps) {
    SendBuffer(lockAppSrc(source), SourceQueuePtr(), buffer, caps);
}

void CTavixEventService::bindSource(CTavixEventHandler& handler, const SourceRef& source) const {
    // The source's queue found once here, not on every push.
    const gst::ref_gptr<GstElement> element = source.lock();
    const SourceQueuePtr queue =
        element && GST_IS_APP_SRC(element.get()) ? queueOf(element.get()) : SourceQueuePtr();
    // Each captures the queue alone: small enough for the function to hold without an allocation.
    handler.m_sendEvent = [queue](GstEvent* event) { SendEvent(gst::ref_gptr<GstElement>(), queue, event); };
    handler.m_sendBuffer = [queue](GstBuffer* buffer, GstCaps* caps) {
        SendBuffer(queue ? queue->element.lock() : gst::ref_gptr<GstElement>(), queue, buffer, caps);
    };
    handler.m_source = element.get();
}

void CTavixEventService::AddEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler) {
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, option, handler] { self->_addEventHandler(option, handler); });
}

void CTavixEventService::DelEventHandler(const std::string& url, const HandlerPtr& key) {
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, url, key] { self->_delEventHandler(url, key); });
}

void CTavixEventService::DelEventHandler(const std::string& url, int camera, TavixEventType type, int index) {
    DelEventHandler(url, CTavixEventHandler::Create(camera, type, index));
}

void CTavixEventService::AddEventDc(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                                    const STavixEventConnectionOption& option,
                                    const STavixEventDcProperties& properties, int input) {
    boost::shared_ptr<CTavixEventHandlerDc> handler(new CTavixEventHandlerDc(0, Dry_Contact, input));
    handler->m_parse = [camera](CTavixEventHandlerDc* h, const std::string& body, DCState& state) {
        return camera->ParseEventDc(h, body, state);
    };
    bindSource(*handler, source);
    handler->m_currentState = handler->m_lastState = properties.state;
    handler->m_activeState = properties.activeState;
    AddEventHandler(option, handler);
}

void CTavixEventService::DelEventDc(const std::string& url, int input) {
    DelEventHandler(url, 0, Dry_Contact, input);
}

void CTavixEventService::DelEventDc(const STavixEventConnectionOption& option, int input, const void* source) {
    HandlerPtr key = CTavixEventHandler::Create(0, Dry_Contact, input);
    key->m_source = source;
    const SEventConnectionKey connection = SEventConnectionKey::Of(option);
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, connection, key] { self->_delEventHandler(connection, key); });
}

namespace {

template <class Handler, class Parse>
boost::shared_ptr<Handler> makeHandler(int cameraNumber, TavixEventType type, int index, const Parse& parse) {
    boost::shared_ptr<Handler> handler(new Handler(cameraNumber, type, index));
    handler->m_parse = parse;
    return handler;
}

} // namespace

void CTavixEventService::AddEventOrMetadata(const boost::shared_ptr<CTavixCamera>& camera, const SourceRef& source,
                                            const STavixEventConnectionOption& option, int cameraNumber,
                                            TavixEventType type, int index) {
    TAVIX_EVENT_DEBUG("%s: url[%s], camera[%d] type[%d], index[%d]", "AddEventOrMetadata",
                      tavix_http_utility::v1_0::LoggableUrl(option.Url).c_str(), cameraNumber, static_cast<int>(type), index);
    HandlerPtr handler;
    switch (type) {
    case Blur_Event:
        handler = makeHandler<CTavixEventHandlerBlur>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerBlur* h, const std::string& body, CTavixEventHandlerBlur::State& state) {
                return camera->ParseEventBlur(h, body, state);
            });
        break;
    case Face_Event:
        handler = makeHandler<CTavixEventHandlerFace>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerFace* h, const std::string& body, CTavixEventHandlerFace::State& state,
                     boost::optional<Box>& box) { return camera->ParseEventFace(h, body, state, box); });
        break;
    case Motion_Event:
        handler = makeHandler<CTavixEventHandlerMotion>(
            cameraNumber, type, index,
            [camera](CTavixEventHandlerMotion* h, const std::string& body, CTavixEventHandlerMotion::State& state,
                     boost::optional<Box>& box) { return camera->ParseEventMotion(h, body, state, box); });
        break;
    case Motion_MetaStream:
        handler = makeHandler<CTavixMetaHandlerMotion>(
            cameraNumber, type, index,
            [camera](CTavixMetaHandlerMotion* h, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                     boost::shared_ptr<CMatrix<unsigned char>>& matrix) {
                return camera->ParseMetaMotion(h, body, caps, matrix);
            });
        break;
    case Face_MetaStream:
        handler = makeHandler<CTavixMetaHandlerFace>(
            cameraNumber, type, index,
            [camera](CTavixMetaHandlerFace* h, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                     boost::shared_ptr<CMatrix<unsigned char>>& matrix) {
                return camera->ParseMetaFace(h, body, caps, matrix);
            });
        break;
    default:
        return;
    }
    bindSource(*handler, source);
    AddEventHandler(option, handler);
}

void CTavixEventService::DelEventOrMetadata(const std::string& url, int cameraNumber, TavixEventType type, int index) {
    TAVIX_EVENT_DEBUG("delMultiEventType url[%s], camera[%d] type[%d], index[%d]", tavix_http_utility::v1_0::LoggableUrl(url).c_str(),
                      cameraNumber, static_cast<int>(type), index);
    DelEventHandler(url, cameraNumber, type, index);
}

void CTavixEventService::DelEventOrMetadata(const STavixEventConnectionOption& option, int cameraNumber,
                                            TavixEventType type, int index, const void* source) {
    TAVIX_EVENT_DEBUG("delMultiEventType url[%s], camera[%d] type[%d], index[%d]",
                      tavix_http_utility::v1_0::LoggableUrl(option.Url).c_str(), cameraNumber, static_cast<int>(type),
                      index);
    HandlerPtr key = CTavixEventHandler::Create(cameraNumber, type, index);
    key->m_source = source;
    const SEventConnectionKey connection = SEventConnectionKey::Of(option);
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, connection, key] { self->_delEventHandler(connection, key); });
}

void CTavixEventService::_addEventHandler(const STavixEventConnectionOption& option, const HandlerPtr& handler) {
    _addConnection(option)->AddEventHandler(handler);
}

boost::shared_ptr<CTavixEventConnection> CTavixEventService::_addConnection(const STavixEventConnectionOption& option) {
    const SEventConnectionKey key = SEventConnectionKey::Of(option);
    Connections::iterator it = m_connections.find(key);
    if (it != m_connections.end())
        return it->second;
    boost::shared_ptr<CTavixEventConnection> connection = CTavixEventObjFactory::createC(shared_from_this(), option);
    m_connections[key] = connection;
    connection->Activate();
    return connection;
}

void CTavixEventService::_delEventHandler(const std::string& url, const HandlerPtr& key) {
    bool found = false;
    for (Connections::value_type& entry : m_connections) {
        if (entry.second->GetUrl() == url) {
            entry.second->DelEventHandler(key);
            found = true;
        }
    }
    if (!found)
        return;
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, url] { self->_delConnection(url); });
}

void CTavixEventService::_delConnection(const std::string& url) {
    for (Connections::iterator it = m_connections.begin(); it != m_connections.end();) {
        if (it->second->GetUrl() == url && it->second->IsEmpty())
            it = m_connections.erase(it);
        else
            ++it;
    }
}

void CTavixEventService::_delEventHandler(const SEventConnectionKey& connection, const HandlerPtr& key) {
    Connections::iterator it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    it->second->DelEventHandler(key);
    boost::shared_ptr<CTavixEventService> self = shared_from_this();
    m_curl->post([self, connection] { self->_delConnection(connection); });
}

void CTavixEventService::_delConnection(const SEventConnectionKey& connection) {
    Connections::iterator it = m_connections.find(connection);
    if (it != m_connections.end() && it->second->IsEmpty())
        m_connections.erase(it);
}

boost::shared_ptr<CTavixEventConnection> CTavixEventService::findConnection(
    const STavixEventConnectionOption& option) const {
    Connections::const_iterator it = m_connections.find(SEventConnectionKey::Of(option));
    return it == m_connections.end() ? boost::shared_ptr<CTavixEventConnection>() : it->second;
}

bool SEventConnectionKey::operator<(const SEventConnectionKey& other) const {
    return std::tie(request, user, password) < std::tie(other.request, other.user, other.password);
}

SEventConnectionKey SEventConnectionKey::Of(const STavixEventConnectionOption& option) {
    SEventConnectionKey key;
    const boost::optional<SEventRequestUrl> request = MakeEventRequestUrl(option.Url, option.SecureInUrl, option.Auth);
    key.request = request ? request->url : option.Url;
    key.user = option.Auth.getUserName();
    key.password = option.Auth.getPassword();
    return key;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
