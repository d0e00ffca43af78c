// The sleep detector: two clocks, one of which stops while the machine sleeps. Clocks the
// test moves stand in for the machine's; the receiver's reaction is in test_receiver.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "service/wake_watch.h"
#include "support/dev_fixture.h"

namespace {

using namespace std::chrono_literals;
using vorantis::WakeWatch;

// The awake clock and the time slept, in milliseconds; the sleep-counting clock is their sum.
struct FakeClocks {
    std::atomic<long long> awake_ms{1'000'000};
    std::atomic<long long> slept_ms{0};

    WakeWatch::Clocks clocks() {
        return {[this] { return std::chrono::nanoseconds(awake_ms.load() * 1'000'000); },
                [this] { return std::chrono::nanoseconds((awake_ms.load() + slept_ms.load()) * 1'000'000); }};
    }
};

TEST(WakeWatch, ReportsOnlyASleepLongerThanTheThreshold) {
    struct Step {
        long long run_ms;    // the machine awake meanwhile
        long long sleep_ms;  // and asleep
        std::optional<double> reported;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"awake only", {{5'000, 0, std::nullopt}, {60'000, 0, std::nullopt}}},
        {"a nap under the threshold", {{5'000, 4'000, std::nullopt}}},
        {"just over it", {{5'000, 5'500, 5.5}}},
        {"a night", {{1'000, 8 * 3'600'000LL, 8 * 3600.0}, {5'000, 0, std::nullopt}}},
        {"each sleep once", {{5'000, 30'000, 30.0}, {5'000, 0, std::nullopt}, {5'000, 20'000, 20.0}}},
        // Small gaps between checks never add up to a sleep.
        {"slow drift", std::vector<Step>(30, Step{5'000, 1'000, std::nullopt})},
        {"a clock stepping back", {{5'000, -60'000, std::nullopt}, {5'000, 0, std::nullopt}}},
    };
    for (const auto& c : cases) {
        FakeClocks fake;
        WakeWatch watch(fake.clocks());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            fake.awake_ms += c.steps[i].run_ms;
            fake.slept_ms += c.steps[i].sleep_ms;
            const auto reported = watch.check();
            ASSERT_EQ(reported.has_value(), c.steps[i].reported.has_value()) << c.name << ", check " << i;
            if (reported) EXPECT_NEAR(*reported, *c.steps[i].reported, 1e-9) << c.name << ", check " << i;
        }
    }
}

TEST(WakeWatch, MachineClocksShowNoSleepWhileAwake) {
    const auto clocks = WakeWatch::system_clocks();
    const auto awake = clocks.awake();
    const auto with_sleep = clocks.with_sleep();
    // Both count from start-up; the sleep-counting one is never behind.
#ifdef _WIN32
    // Except by its resolution there: GetTickCount64 counts whole milliseconds, advanced at the
    // timer's tick (up to 16 ms).
    EXPECT_GE(with_sleep.count(), (awake - 16ms).count());
#else
    EXPECT_GE(with_sleep.count(), awake.count());
#endif
    WakeWatch watch;
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(watch.check());
    EXPECT_GT(clocks.awake(), awake);
}

TEST(WakeWatcher, CallsOnceForASleepAndStopsWhenAsked) {
    FakeClocks fake;
    std::atomic<int> calls{0};
    std::atomic<double> slept{0};
    {
        vorantis::WakeWatcher watcher(
            [&](double seconds) {
                slept = seconds;
                ++calls;
            },
            WakeWatch(fake.clocks()), 0.005);
        fake.awake_ms += 10'000;
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(calls.load(), 0);
        fake.slept_ms += 120'000;
        ASSERT_TRUE(vorantis::test::eventually([&] { return calls.load() >= 1; }, 2s));
        std::this_thread::sleep_for(30ms);  // later checks see no new sleep
        EXPECT_EQ(calls.load(), 1);
        EXPECT_DOUBLE_EQ(slept.load(), 120.0);
        watcher.stop();
        std::this_thread::sleep_for(20ms);
        fake.slept_ms += 120'000;
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(calls.load(), 1) << "checked after stop()";
    }
}

}  // namespace
