/*
 * Words the outage card and its retry countdown, and tells the caller how long each text stays
 * true. Every function works from the instants passed in and reads no clock itself, so a text and
 * its next check agree when they get the same `now`.
 */
#include "visual/outage.h"

#include <algorithm>

#include "common/market_time.h"

namespace vorantis {

namespace {

std::string two(long long n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

std::string outage_duration_text(std::chrono::seconds down) {
    using namespace std::chrono;
    const long long minutes_down = std::max<long long>(0, duration_cast<minutes>(down).count());
    if (minutes_down < 1) return "不到 1 分钟";
    // 1590 minutes split into 1 day, 2 hours and 30 minutes and read "1 天 2 小时", since days drop
    // the minutes.
    const long long days_down = minutes_down / (24 * 60);
    const long long hours_part = minutes_down / 60 % 24;
    const long long minutes_part = minutes_down % 60;
    if (days_down > 0)
        return std::to_string(days_down) + " 天" +
               (hours_part > 0 ? " " + std::to_string(hours_part) + " 小时" : "");
    if (hours_part > 0)
        return std::to_string(hours_part) + " 小时" +
               (minutes_part > 0 ? " " + std::to_string(minutes_part) + " 分钟" : "");
    return std::to_string(minutes_part) + " 分钟";
}

std::string outage_line(Instant since, Instant now) {
    using namespace std::chrono;
    const LocalTime start = market_time(since);
    const auto start_day = floor<days>(start);
    const hh_mm_ss clock{floor<minutes>(start - start_day)};
    std::string when = two(clock.hours().count()) + ":" + two(clock.minutes().count());
    // Compares calendar days on the market's clock, so an outage of a few minutes across midnight
    // already names its date.
    if (start_day != floor<days>(market_time(now))) {
        const year_month_day ymd{start_day};
        when = std::to_string(static_cast<unsigned>(ymd.month())) + "月" +
               std::to_string(static_cast<unsigned>(ymd.day())) + "日 " + when;
    }
    return "自 " + when + " 起未连接服务，已 " + outage_duration_text(duration_cast<seconds>(now - since));
}

std::chrono::milliseconds next_outage_check(Instant since, Instant now) {
    using namespace std::chrono;
    const auto down = std::max(duration_cast<milliseconds>(now - since), milliseconds{0});
    if (down < OUTAGE_CARD_AFTER) return duration_cast<milliseconds>(OUTAGE_CARD_AFTER) - down;
    const milliseconds minute = duration_cast<milliseconds>(minutes{1});
    // After 150 s down the next check is due in 30 s. On a full minute the remainder is 0 and the
    // wait a whole minute, never zero.
    return minute - down % minute;
}

std::string retry_countdown_text(std::optional<Instant> due, Instant now) {
    using namespace std::chrono;
    if (!due || *due <= now) return std::string(OUTAGE_RETRYING);
    // Rounding up shows 22.4 s as "00:23".
    const long long left = duration_cast<seconds>(ceil<seconds>(*due - now)).count();
    // Minutes are not carried into hours: 3600 s read "60:00".
    return "下次重试 " + two(left / 60) + ":" + two(left % 60);
}

std::optional<std::chrono::milliseconds> next_retry_change(std::optional<Instant> due, Instant now) {
    using namespace std::chrono;
    if (!due || *due <= now) return std::nullopt;
    // The shown seconds drop when the time left passes the whole second below it.
    const auto left = ceil<milliseconds>(*due - now);
    // With 22.4 s left the text changes in 400 ms; with exactly 22 s left, in a full second.
    const auto past_whole = left % milliseconds{1000};
    return past_whole == milliseconds{0} ? milliseconds{1000} : past_whole;
}

Json outage_event(Instant since) {
    return Json{{"event_type", std::string(OUTAGE_EVENT_TYPE)}, {"occurred_at", market_iso(since)}};
}

}  // namespace vorantis
