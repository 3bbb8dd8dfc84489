// The event timers of one service, which share one asio timer: each runs once, on the curl
// strand, never before its time and within its slack; the latest request wins; cancelled and
// released timers stay silent.
#include <events/tavixEventService.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace orvane::tavix_utility::v1_0;
namespace pt = boost::posix_time;

namespace {

pt::ptime Now() { return pt::microsec_clock::universal_time(); }

struct Record {
    std::mutex mutex;
    std::vector<pt::ptime> runs;
    std::atomic<int> offStrand{0};

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return runs.size();
    }
};

boost::shared_ptr<CTavixEventTimer> MakeTimer(const boost::shared_ptr<CTavixEventService>& service, Record& record) {
    return CTavixEventTimer::Create(service, [&record, service] {
        if (!service->getCurl().runningInThisThread())
            ++record.offStrand;
        std::lock_guard<std::mutex> lock(record.mutex);
        record.runs.push_back(Now());
    });
}

// Schedules on the strand, as connections do; returns the time asked for.
pt::ptime ScheduleOnStrand(const boost::shared_ptr<CTavixEventService>& service,
                           const boost::shared_ptr<CTavixEventTimer>& timer, int ms) {
    const pt::ptime when = Now() + pt::milliseconds(ms);
    service->getCurl().post([timer, when] { timer->schedule(when); });
    return when;
}

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(EventTimerTest, ManyTimersRunOnceOnTheStrandNeverEarlyAndWithinTheirSlack) {
    auto service = CTavixEventService::GetService();
    const int n = 60;
    std::vector<std::unique_ptr<Record>> records;
    std::vector<boost::shared_ptr<CTavixEventTimer>> timers;
    std::vector<pt::ptime> asked;
    for (int i = 0; i < n; ++i) {
        records.emplace_back(new Record);
        timers.push_back(MakeTimer(service, *records.back()));
        // Spread over 120 ms, some at the same time, one already past.
        asked.push_back(ScheduleOnStrand(service, timers.back(), i == 0 ? -5 : 20 + (i % 30) * 4));
    }
    Settle(400);
    for (int i = 0; i < n; ++i) {
        Record& r = *records[i];
        ASSERT_EQ(r.count(), 1u) << "timer " << i;
        EXPECT_EQ(r.offStrand.load(), 0);
        EXPECT_GE(r.runs[0], asked[i]) << "timer " << i << " ran early";
        const pt::time_duration lead = pt::milliseconds(i == 0 ? 0 : 20 + (i % 30) * 4);
        // The slack, plus room for a loaded machine's scheduling.
        EXPECT_LE(r.runs[0], asked[i] + CTavixEventTimerQueue::Slack(lead) + pt::milliseconds(100)) << "timer " << i;
    }
}

TEST(EventTimerTest, LatestRequestWinsAndCancelledOrReleasedTimersStaySilent) {
    auto service = CTavixEventService::GetService();
    Record later, earlier, cancelled, released, pastThenLater;
    auto tLater = MakeTimer(service, later);
    auto tEarlier = MakeTimer(service, earlier);
    auto tCancelled = MakeTimer(service, cancelled);
    auto tReleased = MakeTimer(service, released);
    auto tPastThenLater = MakeTimer(service, pastThenLater);

    ScheduleOnStrand(service, tLater, 20);
    const pt::ptime laterTime = ScheduleOnStrand(service, tLater, 200);
    ScheduleOnStrand(service, tEarlier, 2000);
    const pt::ptime earlierTime = ScheduleOnStrand(service, tEarlier, 30);
    // Due after every other: they wait in the queue's in-order list, not in its sets.
    ScheduleOnStrand(service, tCancelled, 250);
    service->getCurl().post([tCancelled] { tCancelled->cancel(); });
    ScheduleOnStrand(service, tReleased, 260);
    service->getCurl().post([t = std::move(tReleased)]() mutable { t.reset(); });
    // Both requests are made in one strand visit: the past one never runs.
    const pt::ptime pastThenLaterTime = Now() + pt::milliseconds(200);
    service->getCurl().post([tPastThenLater, pastThenLaterTime] {
        tPastThenLater->schedule(Now() - pt::milliseconds(10));
        tPastThenLater->schedule(pastThenLaterTime);
    });

    Settle(120);
    EXPECT_EQ(later.count(), 0u) << "the replaced, earlier time still ran";
    ASSERT_EQ(earlier.count(), 1u) << "an earlier request must re-arm the shared timer";
    EXPECT_GE(earlier.runs[0], earlierTime);
    Settle(300);
    ASSERT_EQ(later.count(), 1u);
    EXPECT_GE(later.runs[0], laterTime);
    EXPECT_EQ(earlier.count(), 1u);
    EXPECT_EQ(cancelled.count(), 0u);
    EXPECT_EQ(released.count(), 0u);
    ASSERT_EQ(pastThenLater.count(), 1u);
    EXPECT_GE(pastThenLater.runs[0], pastThenLaterTime);
}

TEST(EventTimerTest, TimersHoldTheServiceOnlyWeakly) {
    auto service = CTavixEventService::GetService();
    const long before = service.use_count();
    auto a = CTavixEventTimer::Create(service, [] {});
    auto b = CTavixEventTimer::Create(service, [] {});
    a->schedule(Now() + pt::seconds(30));
    b->schedule(Now() + pt::seconds(40));
    EXPECT_EQ(service.use_count(), before);
}

} // namespace
