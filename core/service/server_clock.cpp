/*
 * Reads and writes HTTP dates, and turns readings of the service's time into an offset, a verdict
 * and Chinese wording for the user. A parsed date goes through clock_sample to become one offset,
 * which ServerClock::add folds into a short window of samples. The median of that window and the
 * previous verdict together decide the next verdict, so the order of readings matters. The text
 * functions keep no state and word whatever verdict and estimate they are given.
 */
#include "service/server_clock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace vorantis {

using namespace std::chrono;

namespace {

constexpr std::array<std::string_view, 7> WEEKDAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Does no bounds check: the caller must have made sure that pos + 1 lies inside the text.
bool two_digits(std::string_view s, std::size_t pos, int& out) {
    if (s[pos] < '0' || s[pos] > '9' || s[pos + 1] < '0' || s[pos + 1] > '9') return false;
    out = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
    return true;
}

template <std::size_t N>
int index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

microseconds magnitude(microseconds d) {
    return d < microseconds::zero() ? -d : d;
}

}  // namespace

std::optional<Instant> parse_http_date(std::string_view s) {
    // "Sun, 03 Jan 2027 01:02:03 GMT": fixed positions, fixed length.
    if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
        s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT")
        return std::nullopt;
    // Names are matched exactly, case included, so "sun" or "JAN" fails.
    const int weekday_index = index_of(WEEKDAYS, s.substr(0, 3));
    const int month_index = index_of(MONTHS, s.substr(8, 3));
    int d = 0, y_hi = 0, y_lo = 0, h = 0, mi = 0, sec = 0;
    if (weekday_index < 0 || month_index < 0 || !two_digits(s, 5, d) || !two_digits(s, 12, y_hi) ||
        !two_digits(s, 14, y_lo) || !two_digits(s, 17, h) || !two_digits(s, 20, mi) ||
        !two_digits(s, 23, sec))
        return std::nullopt;
    // 60 is a leap second.
    if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
    const year_month_day date{year{y_hi * 100 + y_lo}, month{static_cast<unsigned>(month_index + 1)},
                              day{static_cast<unsigned>(d)}};
    // Must come before the conversion to days, which would roll 30 Feb over into March instead of
    // failing.
    if (!date.ok()) return std::nullopt;
    const sys_days days_since_epoch{date};
    // c_encoding counts from Sunday = 0, the order of WEEKDAYS.
    if (weekday{days_since_epoch}.c_encoding() != static_cast<unsigned>(weekday_index)) return std::nullopt;
    // A second of 60 carries over: 23:59:60 becomes 00:00:00 of the next day.
    return Instant{days_since_epoch + hours{h} + minutes{mi} + seconds{sec}};
}

std::string http_date(Instant instant) {
    // floor, unlike a truncating cast, goes down for instants before 1970 too, so the time of day
    // below is never negative.
    const auto whole = floor<seconds>(instant);
    const auto day_start = floor<days>(whole);
    const year_month_day date{day_start};
    const hh_mm_ss clock{whole - day_start};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3s, %02u %.3s %04d %02d:%02d:%02d GMT",
                  WEEKDAYS[weekday{day_start}.c_encoding()].data(), static_cast<unsigned>(date.day()),
                  MONTHS[static_cast<unsigned>(date.month()) - 1].data(), static_cast<int>(date.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buf;
}

microseconds clock_sample(Instant service_time, Instant machine_time) {
    // Service 12:00:10 read at machine 12:00:05.2 gives 4.8 s, plus the half second 5.3 s.
    const bool whole_second = service_time == floor<seconds>(service_time);
    return service_time - machine_time + (whole_second ? microseconds{500'000} : microseconds::zero());
}

microseconds ServerClock::correction() const {
    return verdict_ == ClockVerdict::Off ? estimate_ : microseconds::zero();
}

// True reports a change of verdict only; the estimate can move while this returns false.
bool ServerClock::add(microseconds sample) {
    samples_.push_back(sample);
    if (samples_.size() > CLOCK_SAMPLES) samples_.erase(samples_.begin());
    std::vector<microseconds> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) {
        estimate_ = sorted[n / 2];
    } else {
        // Read before estimate_ and verdict_ are overwritten, as it depends on both. With 40 s
        // then 10 s, the first reading sets Off, so 40 s is in force and stays the estimate; in
        // the opposite order nothing is in force and 10 s is kept. A tie takes the lower.
        const microseconds in_force = correction();
        const microseconds lower = sorted[n / 2 - 1], upper = sorted[n / 2];
        estimate_ = magnitude(lower - in_force) <= magnitude(upper - in_force) ? lower : upper;
    }
    const microseconds off_by = magnitude(estimate_);
    ClockVerdict next = ClockVerdict::Agree;
    if (off_by > CLOCK_OFFSET_LIMIT) {
        // The limit itself still counts as Off: exactly 24 h is used. Below it the threshold
        // depends on the old verdict: 25 s stays Off after Off, but gives Agree after Agree or
        // Beyond.
        next = ClockVerdict::Beyond;
    } else if (off_by > (verdict_ == ClockVerdict::Off ? microseconds{CLOCK_BACK_WITHIN}
                                                       : microseconds{CLOCK_OFF_ABOVE})) {
        next = ClockVerdict::Off;
    }
    const bool changed = next != verdict_;
    verdict_ = next;
    return changed;
}

// Drops the sign; callers word the direction themselves. Each unit is rounded before the next is
// chosen, so 3599 s becomes 60 minutes and reads "1 小时".
std::string offset_duration_text(microseconds offset) {
    const std::int64_t secs = (magnitude(offset).count() + 500'000) / 1'000'000;
    if (secs < 120) return std::to_string(secs) + " 秒";
    const std::int64_t mins = (secs + 30) / 60;
    if (mins < 60) return std::to_string(mins) + " 分钟";
    if (mins < 24 * 60) {
        const std::string text = std::to_string(mins / 60) + " 小时";
        return mins % 60 == 0 ? text : text + " " + std::to_string(mins % 60) + " 分钟";
    }
    // From a day up, minutes are rounded into hours: 1470 minutes give 25 hours, "1 天 1 小时".
    const std::int64_t hrs = (mins + 30) / 60;
    const std::string text = std::to_string(hrs / 24) + " 天";
    return hrs % 24 == 0 ? text : text + " " + std::to_string(hrs % 24) + " 小时";
}

std::string clock_offset_text(microseconds offset) {
    // The offset is the service's clock ahead of the machine's: a negative one is a fast machine.
    return std::string("本机时钟比服务器") + (offset < microseconds::zero() ? "快 " : "慢 ") +
           offset_duration_text(offset);
}

std::string clock_note(ClockVerdict verdict, microseconds estimate) {
    switch (verdict) {
        case ClockVerdict::Agree:
            return {};
        case ClockVerdict::Off:
            return clock_offset_text(estimate);
        case ClockVerdict::Beyond:
            return "服务器时间与本机时钟相差 " + offset_duration_text(estimate) + "，未采用";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string clock_console_line(ClockVerdict verdict, microseconds estimate) {
    switch (verdict) {
        case ClockVerdict::Agree:
            // Worded as a return to agreement: a ServerClock starts at Agree, so a change to it
            // follows Off or Beyond.
            return "本机时钟与服务器时间已一致：信号是否及时按本机时钟判断。";
        case ClockVerdict::Off:
            return clock_offset_text(estimate) + "：信号是否及时按服务器时间判断。";
        case ClockVerdict::Beyond:
            return "服务器时间与本机时钟相差 " + offset_duration_text(estimate) +
                   "，超过一天，未采用：信号是否及时仍按本机时钟判断。";
    }
    return {};
}

}  // namespace vorantis
