/*
 * Derives from the local clock which trade dates are kept and when the next cleanup is due. The
 * floor date and the cleanup time both turn on CLEAR_AT, so a cleanup run then finds the floor
 * already moved on. A caller that needs several answers to agree should pass the same `now` to
 * each.
 */
#include "state/retention.h"

#include "common/json.h"

namespace vorantis {

using namespace std::chrono;

year_month_day retention_floor_date(std::optional<LocalTime> now) {
    const LocalTime t = now.value_or(local_now());
    const auto day = floor<days>(t);
    // At 08:59 on 10 May the floor is 9 May; from 09:00 it is 10 May.
    return year_month_day{t - day < CLEAR_AT ? day - days{1} : day};
}

std::string retention_floor_trade_date(std::optional<LocalTime> now) {
    return trade_date_of(local_days{retention_floor_date(now)});
}

std::string retention_horizon_trade_date(std::optional<LocalTime> now) {
    return trade_date_of(floor<days>(now.value_or(local_now())) + RETENTION_HORIZON);
}

std::optional<year_month_day> parse_trade_date(const std::string& text) {
    if (text.size() != 8) return std::nullopt;
    // Checked before std::stoi, which would throw on letters and accept a sign or leading spaces.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const year_month_day d{year{std::stoi(text.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(text.substr(4, 2)))},
                           day{static_cast<unsigned>(std::stoi(text.substr(6, 2)))}};
    // ok() refuses dates such as 20250230 but accepts year 0, hence the second test.
    if (!d.ok() || d.year() < year{1}) return std::nullopt;
    return d;
}

bool is_retained_trade_date(const std::string& trade_date, std::optional<LocalTime> now) {
    const auto date = parse_trade_date(trade_date);
    if (!date) return true;  // one bad record must never get valid events deleted
    return sys_days{*date} >= sys_days{retention_floor_date(now)};
}

bool is_retained_signal(const Json& event, std::optional<LocalTime> now) {
    return is_retained_trade_date(read_text(event, "trade_date"), now);
}

LocalTime next_cleanup_at(std::optional<LocalTime> now) {
    const LocalTime t = now.value_or(local_now());
    const LocalTime candidate = floor<days>(t) + CLEAR_AT;
    // At exactly 09:00 the answer is tomorrow, so a cleanup running then is not scheduled again at
    // once.
    return candidate <= t ? candidate + days{1} : candidate;
}

std::int64_t milliseconds_until_cleanup(std::optional<LocalTime> now) {
    const LocalTime t = now.value_or(local_now());
    const auto delay = floor<milliseconds>(next_cleanup_at(t) - t).count();
    // With 600 ms left the wait becomes 1000, which ends just after the boundary and not before
    // it.
    return delay < 1000 ? 1000 : delay;
}

}  // namespace vorantis
