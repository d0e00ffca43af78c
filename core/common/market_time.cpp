/*
 * Moves an instant onto the market's fixed +08:00 clock and writes it as text; the Instant
 * overload converts first and then uses the LocalTime one.
 */
#include "common/market_time.h"

#include <cstdio>

namespace vorantis {

LocalTime market_time(Instant instant) {
    using namespace std::chrono;
    // 20:30 UTC becomes 04:30 on the next day.
    const auto at = floor<milliseconds>(instant) + MARKET_UTC_OFFSET;
    return LocalTime{at.time_since_epoch()};
}

std::string market_iso(Instant instant) { return market_iso(market_time(instant)); }

std::string market_iso(LocalTime t) {
    using namespace std::chrono;
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    // Flooring drops the milliseconds: 09:30:00.999 prints as 09:30:00, never a second ahead.
    const hh_mm_ss clock{floor<seconds>(t - day)};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d+08:00", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buf;
}

}  // namespace vorantis
