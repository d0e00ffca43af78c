/*
 * Limits how often alert sounds repeat and carries a mute from the tray's choice to an end
 * instant, its label and its stored text. Callers pass in `now`, so no clock is read here and one
 * reading can serve several calls. Market time serves to find the close and to write the label.
 */
#include "state/quiet.h"

#include <cstdio>

#include "common/market_time.h"
#include "common/text.h"

namespace vorantis {

bool SoundThrottle::admit(const std::string& kind, Instant now) {
    const auto it = last_.find(kind);
    // A refused call leaves last_ alone, so the gap runs from the last admitted start: of calls at
    // 0, 600 and 1100 ms, the first and third pass. Without the `now >= it->second` test, a clock
    // set back would silence the kind until it caught up.
    if (it != last_.end() && now >= it->second && now - it->second < SOUND_REPEAT_GAP) return false;
    last_[kind] = now;
    return true;
}

std::optional<Instant> mute_end(MuteChoice choice, Instant now) {
    using namespace std::chrono;
    switch (choice) {
        case MuteChoice::QuarterHour:
            return now + minutes(15);
        case MuteChoice::Hour:
            return now + hours(1);
        case MuteChoice::UntilClose: {
            const LocalTime market = market_time(now);
            const LocalTime close = floor<days>(market) + hours(MARKET_CLOSE_HOUR);
            if (market >= close) return std::nullopt;
            // The time left on the market's clock is added to the instant: at 14:20 there, 40
            // minutes.
            return now + duration_cast<microseconds>(close - market);
        }
    }
    return std::nullopt;
}

std::string muted_text(Instant until, Instant now) {
    using namespace std::chrono;
    const LocalTime end = market_time(until);
    const auto day = floor<days>(end);
    const hh_mm_ss clock{floor<minutes>(end - day)};
    char text[32];
    // Both days are taken on the market's clock: a quarter hour chosen at 23:50 ends at 00:05 and
    // shows the date.
    if (day == floor<days>(market_time(now))) {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count()));
    } else {
        const year_month_day date{day};
        std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d", static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count()));
    }
    return std::string("已静音，至 ") + text;
}

std::string mute_meta_text(Instant until) {
    return std::to_string(until.time_since_epoch().count());
}

std::optional<Instant> parse_mute_meta(const std::string& text) {
    const auto value = parse_decimal_int(text);
    if (!value) return std::nullopt;
    return Instant(std::chrono::microseconds(*value));
}

}  // namespace vorantis
