#pragma once

#include <chrono>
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

// A local date and time, for tests and callers that build one.
LocalTime make_local(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0);

}  // namespace vorantis
