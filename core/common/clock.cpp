/*
 * Reads the local wall clock and turns local times into YYYYMMDD trade dates; the system's time
 * zone rules are applied once, in local_now, and the rest is plain calendar arithmetic.
 */
#include "common/clock.h"

#include <cstdio>
#include <ctime>

namespace vorantis {

LocalTime local_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // The broken-down time has no fraction, so the milliseconds come from the same instant:
    // 1234567 ms since the epoch leaves 567.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
    return make_local(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                      local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms.count() < 0 ? 0 : ms.count()));
}

std::string local_trade_date() { return trade_date_of(local_now()); }

std::string trade_date_of(LocalTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

LocalTime make_local(int year, unsigned month, unsigned day, int hour, int minute, int second, int millisecond) {
    using namespace std::chrono;
    const local_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    // Fields are added, not checked, so any excess carries over: hour 24 on 4 September is
    // midnight on the 5th.
    return d + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
}

}  // namespace vorantis
