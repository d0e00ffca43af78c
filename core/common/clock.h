#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vorantis {

// A plain local wall-clock date and time, with no zone attached.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;
// An absolute instant.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The machine's local wall clock now.
LocalTime local_now();
// Today's trade date on the local clock, YYYYMMDD.
std::string local_trade_date();
// The trade date (YYYYMMDD) of a local time.
std::string trade_date_of(LocalTime time);

// Where "now" comes from for the rules that depend on it (today's trade date, retention,
// the 09:00 clean-up, freshness): the machine's clocks, or any clock a test sets.
struct TimeSource {
    std::function<LocalTime()> local = local_now;
    std::function<Instant()> instant = [] {
        return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    };

    std::string today() const { return trade_date_of(local()); }
};

// A local date and time, for tests and callers that build one.
LocalTime make_local(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0);

}  // namespace vorantis
