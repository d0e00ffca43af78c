#include "service/wake_watch.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace vorantis {

namespace {

#ifdef _WIN32

// 100 ns units of interrupt time without the time spent asleep or hibernating.
std::chrono::nanoseconds unbiased_interrupt_time() {
    ULONGLONG units = 0;
    if (!QueryUnbiasedInterruptTime(&units)) return std::chrono::milliseconds(GetTickCount64());
    return std::chrono::nanoseconds(static_cast<long long>(units) * 100);
}

// Milliseconds since start-up, sleep included.
std::chrono::nanoseconds tick_count() {
    return std::chrono::milliseconds(GetTickCount64());
}

#else

std::chrono::nanoseconds read_clock(clockid_t id) {
    timespec now{};
    if (clock_gettime(id, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

#endif

}  // namespace

WakeWatch::Clocks WakeWatch::system_clocks() {
#ifdef _WIN32
    return Clocks{unbiased_interrupt_time, tick_count};
#elif defined(CLOCK_BOOTTIME)
    return Clocks{[] { return read_clock(CLOCK_MONOTONIC); }, [] { return read_clock(CLOCK_BOOTTIME); }};
#else
    return Clocks{[] { return read_clock(CLOCK_MONOTONIC); }, [] { return read_clock(CLOCK_MONOTONIC); }};
#endif
}

WakeWatch::WakeWatch(Clocks clocks) : clocks_(std::move(clocks)), offset_(offset()) {}

std::chrono::nanoseconds WakeWatch::offset() const {
    // The sleep-counting clock first: a pause between the two readings makes this offset
    // smaller, never like a sleep.
    const auto with_sleep = clocks_.with_sleep();
    return with_sleep - clocks_.awake();
}

std::optional<double> WakeWatch::check() {
    const auto now = offset();
    const double grown = std::chrono::duration<double>(now - offset_).count();
    // The offset is taken anew each time: the two clocks' slow drift never adds up to a sleep.
    offset_ = now;
    if (grown > WAKE_MIN_SLEEP_SECONDS) return grown;
    return std::nullopt;
}

WakeWatcher::WakeWatcher(WakeHandler on_wake, WakeWatch watch, double period_seconds)
    : on_wake_(std::move(on_wake)), watch_(std::move(watch)), period_(period_seconds), thread_([this] {
          while (!stop_.wait_for(period_)) {
              if (const auto slept = watch_.check()) on_wake_(*slept);
          }
      }) {}

WakeWatcher::~WakeWatcher() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void WakeWatcher::stop() {
    stop_.request();
}

}  // namespace vorantis
