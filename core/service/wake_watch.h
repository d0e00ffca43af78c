#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "common/stop_signal.h"

namespace vorantis {

// How often the clocks are compared, and how much sleep counts: a connection that was open
// across a sleep this long is most likely dead, and its read time-out (which does not count
// the sleep) would keep the client waiting.
inline constexpr double WAKE_CHECK_SECONDS = 5.0;
inline constexpr double WAKE_MIN_SLEEP_SECONDS = 5.0;

// Tells that the machine slept: a clock that runs on during sleep pulls ahead of one that
// stops, by the time slept (Linux: CLOCK_BOOTTIME and CLOCK_MONOTONIC; Windows: the tick count
// and the unbiased interrupt time). Where no such pair exists both readings are the same clock
// and nothing is ever reported.
class WakeWatch {
public:
    using Reading = std::function<std::chrono::nanoseconds()>;
    struct Clocks {
        Reading awake;       // stops while the machine sleeps
        Reading with_sleep;  // runs on while it sleeps
    };
    static Clocks system_clocks();

    explicit WakeWatch(Clocks clocks = system_clocks());

    // Seconds slept since the previous check (or since construction) when more than
    // WAKE_MIN_SLEEP_SECONDS; nullopt otherwise.
    std::optional<double> check();

private:
    std::chrono::nanoseconds offset() const;

    Clocks clocks_;
    std::chrono::nanoseconds offset_;  // with_sleep - awake at the previous check
};

// Runs a WakeWatch on a thread of its own, one check per period, and calls `on_wake` (on that
// thread) with the seconds slept. Stops and joins its thread when destroyed.
class WakeWatcher {
public:
    using WakeHandler = std::function<void(double slept_seconds)>;

    explicit WakeWatcher(WakeHandler on_wake, WakeWatch watch = WakeWatch{},
                         double period_seconds = WAKE_CHECK_SECONDS);
    ~WakeWatcher();
    WakeWatcher(const WakeWatcher&) = delete;
    WakeWatcher& operator=(const WakeWatcher&) = delete;

    void stop();

private:
    WakeHandler on_wake_;
    WakeWatch watch_;
    double period_;
    StopSignal stop_;
    std::thread thread_;  // last: starts once everything above is built
};

}  // namespace vorantis
