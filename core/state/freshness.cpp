/*
 * Turns the text of an occurrence time into an instant and judges an event's age by it. The parser
 * walks the text once with a shared position that the two small helpers move forward, and it must
 * end exactly at the end of the text. A malformed part gives nullopt, which the freshness check
 * takes as fresh.
 */
#include "state/freshness.h"

#include <cctype>

#include "common/text.h"
#include "common/json.h"

namespace vorantis {

using namespace std::chrono;

namespace {

// Reads exactly n digits at pos.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // The position moves only on success, but `out` may be left holding a partial number on
    // failure.
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Leaves the position alone on a mismatch, so a caller that ignores the result treats the
// character as optional.
bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<OccurredAt> parse_occurred_at(const std::string& raw) {
    const std::string_view s = trim(raw);
    if (s.empty()) return std::nullopt;
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) || !expect(s, pos, '-') ||
        !digits(s, pos, 2, d))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses days the calendar lacks, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    microseconds fraction{0};
    minutes offset = CST_OFFSET;
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
        ++pos;
        if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi)) return std::nullopt;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!digits(s, pos, 2, sec)) return std::nullopt;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                std::int64_t us = 0;
                int count = 0;
                while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
                    // Digits past the sixth are read but dropped, which also keeps the number from
                    // overflowing.
                    if (count < 6) us = us * 10 + (s[pos] - '0');
                    ++count;
                    ++pos;
                }
                if (count == 0) return std::nullopt;
                // Scales a short fraction up to microseconds: ".5" gives 5, then 500000.
                for (int i = count; i < 6; ++i) us *= 10;
                fraction = microseconds{us};
            }
        }
        // 24:00 and a leap second written as :60 are unreadable here.
        if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] == 'Z' || s[pos] == 'z') {
                ++pos;
                offset = minutes{0};
            } else if (s[pos] == '+' || s[pos] == '-') {
                const int sign = s[pos] == '-' ? -1 : 1;
                ++pos;
                int oh = 0, om = 0;
                if (!digits(s, pos, 2, oh)) return std::nullopt;
                if (pos < s.size()) {
                    // The colon may be absent: "+08", "+0800" and "+08:00" all give 480 minutes,
                    // while "+08:" fails for want of minutes.
                    expect(s, pos, ':');
                    if (!digits(s, pos, 2, om)) return std::nullopt;
                }
                if (oh > 23 || om > 59) return std::nullopt;
                offset = minutes{sign * (oh * 60 + om)};
            }
        }
        if (pos != s.size()) return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 09:30 at +08:00 becomes 01:30.
    const auto local = sys_days{date} + hours{h} + minutes{mi} + seconds{sec} + fraction;
    return OccurredAt{Instant{local - offset}, offset};
}

std::optional<OccurredAt> parse_occurred_at(const Json& value) {
    // Null becomes empty text and so nullopt; a number such as 20240105 fails at the missing dash.
    return parse_occurred_at(value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump());
}

bool is_fresh(const Json& event, std::optional<Instant> now, seconds window) {
    const auto occurred = parse_occurred_at(read_text(event, "occurred_at"));
    if (!occurred) return true;  // never silence an alert over an unreadable time
    const Instant current = now.value_or(time_point_cast<microseconds>(system_clock::now()));
    return current - occurred->instant <= window;
}

}  // namespace vorantis
