#pragma once

#include <chrono>
#include <string>

#include "common/clock.h"

namespace vorantis {

// The market keeps China Standard Time (+08:00, no daylight saving), whatever zone the
// machine is set to; every time a card shows is on this clock.
inline constexpr std::chrono::minutes MARKET_UTC_OFFSET{8 * 60};

// The market's wall-clock date and time at an instant.
LocalTime market_time(Instant instant);
// The instant as YYYY-MM-DDTHH:MM:SS+08:00, the form the service writes its times in.
std::string market_iso(Instant instant);
// A wall-clock time of the market in that form.
std::string market_iso(LocalTime market_wall_clock);

}  // namespace vorantis
