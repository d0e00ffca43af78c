// Retention, clean-up timing and freshness, at chosen instants.
#include <gtest/gtest.h>

#include "state/freshness.h"
#include "state/quiet.h"
#include "state/retention.h"

namespace {

using namespace std::chrono;
using vorantis::Json;
using vorantis::make_local;

// Before nine the floor is the previous calendar day, from nine on it is today: 08:59:59.999 on 4
// September still gives 20260903, 09:00:00 gives 20260904.
TEST(Retention, FloorMovesAtNine) {
    // The last three rows step back over a month end, a leap day and a year end, where subtracting
    // one from the number 20260301 would give no date at all.
    const std::pair<vorantis::LocalTime, const char*> cases[] = {
        {make_local(2026, 9, 4, 8, 59, 59, 999), "20260903"},
        {make_local(2026, 9, 4, 9, 0, 0), "20260904"},
        {make_local(2026, 9, 4, 0, 0, 0), "20260903"},
        {make_local(2026, 3, 1, 8, 0, 0), "20260228"},
        {make_local(2024, 3, 1, 8, 0, 0), "20240229"},
        {make_local(2027, 1, 1, 8, 0, 0), "20261231"},
    };
    for (const auto& [now, floor] : cases) EXPECT_EQ(vorantis::retention_floor_trade_date(now), floor) << floor;
}

// Seven calendar days are added whatever the hour, so the step at nine that moves the floor does
// not move the horizon: 08:59:59 and 23:59:59 both give 20260911.
TEST(Retention, HorizonIsAWeekAheadOnTheCalendar) {
    // 28 December plus seven days lands in the next year. 25 February 2024 plus seven is 3 March
    // because that February has 29 days.
    const std::pair<vorantis::LocalTime, const char*> cases[] = {
        {make_local(2026, 9, 4, 8, 59, 59), "20260911"},
        {make_local(2026, 9, 4, 23, 59, 59), "20260911"},
        {make_local(2026, 12, 28, 9, 0), "20270104"},
        {make_local(2024, 2, 25, 9, 0), "20240303"},
    };
    for (const auto& [now, horizon] : cases)
        EXPECT_EQ(vorantis::retention_horizon_trade_date(now), horizon) << horizon;
}

// A date is kept until the floor passes it. Friday's date equals the floor on Saturday at 08:30
// and is kept; at 09:00 the floor becomes 20260905 and it goes. Text that is no real eight-digit
// date is kept however late it is, so an unreadable date never causes a deletion.
TEST(Retention, TradeDates) {
    const auto friday = "20260904";
    const std::tuple<const char*, vorantis::LocalTime, bool> cases[] = {
        {friday, make_local(2026, 9, 5, 8, 30), true},    // Saturday morning
        {friday, make_local(2026, 9, 5, 9, 0), false},    // gone at nine on Saturday
        {friday, make_local(2026, 9, 7, 8, 0), false},    // Monday morning
        {"20260905", make_local(2026, 9, 5, 9, 0), true},
        {"20261231", make_local(2026, 9, 5, 9, 0), true}, // future dates are kept
        {"", make_local(2026, 9, 5, 9, 0), true},
        {"2026-09-04", make_local(2030, 1, 1), true},
        {"yesterday", make_local(2030, 1, 1), true},
        {"20260230", make_local(2030, 1, 1), true},
        {"2026090", make_local(2030, 1, 1), true},
        {"20261304", make_local(2030, 1, 1), true},
    };
    for (const auto& [date, now, kept] : cases) EXPECT_EQ(vorantis::is_retained_trade_date(date, now), kept) << date;
    // A signal without a trade date follows the rule for unreadable dates and is kept, even years
    // later.
    EXPECT_TRUE(vorantis::is_retained_signal(Json::object(), make_local(2030, 1, 1)));
    EXPECT_FALSE(vorantis::is_retained_signal(Json{{"trade_date", friday}}, make_local(2026, 9, 5, 9, 0)));
}

// The next clean-up lies strictly after the given time. At exactly nine it is tomorrow's, so a
// clean-up that runs on time does not find itself due again at once.
TEST(Retention, NextCleanUp) {
    EXPECT_EQ(vorantis::next_cleanup_at(make_local(2026, 9, 4, 9, 0)), make_local(2026, 9, 5, 9, 0));
    EXPECT_EQ(vorantis::next_cleanup_at(make_local(2026, 9, 4, 8, 0)), make_local(2026, 9, 4, 9, 0));
    EXPECT_EQ(vorantis::next_cleanup_at(make_local(2026, 12, 31, 23, 0)), make_local(2027, 1, 1, 9, 0));
    // The wait has a lower bound of one second: at 08:59:59.500 only 500 ms remain, yet 1000 is
    // expected. The last row shows that longer waits are exact and not rounded to whole seconds:
    // 1001 ms stays 1001.
    const std::pair<vorantis::LocalTime, std::int64_t> delays[] = {
        {make_local(2026, 9, 4, 9, 0), 86'400'000},
        {make_local(2026, 9, 4, 8, 59, 59, 500), 1000},
        {make_local(2026, 9, 4, 8, 0), 3'600'000},
        {make_local(2026, 9, 4, 8, 59, 58, 999), 1001},
    };
    for (const auto& [now, ms] : delays) EXPECT_EQ(vorantis::milliseconds_until_cleanup(now), ms);
}

// For literals known to be good: value() throws on text that does not parse, so a mistyped literal
// fails the test instead of comparing a wrong instant.
vorantis::Instant at(const char* iso) { return vorantis::parse_occurred_at(std::string(iso)).value().instant; }

// Text without an offset is read as UTC+8, a date alone as midnight there. Digits beyond
// microseconds are cut, not rounded: .123456789 gives 123456 µs. Impossible dates and hours,
// trailing text and a time without a date give nullopt.
TEST(ParseOccurredAt, Forms) {
    const auto base = at("2026-09-04T09:35:00+08:00");
    // An offset changes the instant, not just its label: 04:35 at -05:00 is 09:35 UTC, which is
    // 17:35 at +08:00.
    const std::pair<const char*, std::optional<vorantis::Instant>> cases[] = {
        {"2026-09-04T09:35:00+08:00", base},
        {"2026-09-04T09:35:00", base},
        {" 2026-09-04T09:35:00 ", base},
        {"2026-09-04T01:35:00Z", base},
        {"2026-09-04T01:35:00+00:00", base},
        {"2026-09-04T09:35:00+0800", base},
        {"2026-09-04 09:35:00+08", base},
        {"2026-09-04T09:35", base},
        {"2026-09-04T09:35:00.250+08:00", base + milliseconds(250)},
        {"2026-09-04T09:35:00.123456789+08:00", base + microseconds(123456)},
        {"2026-09-04", at("2026-09-04T00:00:00+08:00")},
        {"2026-09-04T04:35:00-05:00", at("2026-09-04T17:35:00+08:00")},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-02-30T09:35:00", std::nullopt},
        {"2026-09-04T25:00:00", std::nullopt},
        {"2026-09-04T09:35:00+08:00 extra", std::nullopt},
        {"09:35:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = vorantis::parse_occurred_at(std::string(text));
        // ASSERT rather than EXPECT: past this line both sides hold a value or neither does, which
        // the dereference of expected below relies on.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->instant, *expected) << text;
        }
    }
    // The offset is returned beside the instant: Z gives 0 minutes, and text without an offset
    // reports the assumed 480, eight hours.
    EXPECT_EQ(vorantis::parse_occurred_at(std::string("2026-09-04T09:35:00Z"))->offset, minutes(0));
    EXPECT_EQ(vorantis::parse_occurred_at(std::string("2026-09-04T09:35:00"))->offset, minutes(480));
}

// The default window is 180 seconds with its edge included: at 09:38:00 an event of 09:35:00 is
// fresh, one of 09:34:59 is not. Future times pass without limit, and a missing or unreadable time
// counts as fresh.
TEST(Freshness, WindowAroundNow) {
    const auto now = at("2026-09-04T09:38:00+08:00");
    const std::pair<Json, bool> cases[] = {
        {Json{{"occurred_at", "2026-09-04T09:35:00+08:00"}}, true},   // exactly 180 s
        {Json{{"occurred_at", "2026-09-04T09:34:59+08:00"}}, false},
        {Json{{"occurred_at", "2026-09-04T09:35:00"}}, true},
        {Json{{"occurred_at", "2026-09-04T01:35:00Z"}}, true},
        {Json{{"occurred_at", "2026-09-04T09:35:00Z"}}, true},        // in the future
        {Json{{"occurred_at", "2030-01-01T00:00:00+08:00"}}, true},
        {Json{{"occurred_at", ""}}, true},
        {Json{{"occurred_at", "   "}}, true},
        {Json{{"occurred_at", "soon"}}, true},
        {Json::object(), true},
        {Json{{"occurred_at", "2026-09-04T08:00:00+08:00"}}, false},
    };
    for (const auto& [event, fresh] : cases) EXPECT_EQ(vorantis::is_fresh(event, now), fresh) << event.dump();
    // A caller's own window replaces the default: 60 seconds old is too old for 30.
    EXPECT_FALSE(vorantis::is_fresh(Json{{"occurred_at", "2026-09-04T09:37:00+08:00"}}, now, seconds(30)));
}

}  // namespace

TEST(QuietRules, MuteEndsThrottleAndTexts) {
    using namespace std::chrono;
    // Takes September 2026 day, hour and minute in UTC+8. For hours before eight, h - 8 is
    // negative and the instant falls on the previous UTC day.
    const auto at = [](int d, int h, int m) {
        return time_point_cast<microseconds>(sys_days{year{2026} / 9 / d} + hours{h - 8} + minutes{m});
    };
    EXPECT_EQ(vorantis::mute_end(vorantis::MuteChoice::QuarterHour, at(4, 14, 50)), at(4, 15, 5));
    EXPECT_EQ(vorantis::mute_end(vorantis::MuteChoice::Hour, at(4, 9, 30)), at(4, 10, 30));
    EXPECT_EQ(vorantis::mute_end(vorantis::MuteChoice::UntilClose, at(4, 9, 30)), at(4, 15, 0));
    // At the close itself nothing is left to mute, hence nullopt and not a mute of zero length.
    EXPECT_EQ(vorantis::mute_end(vorantis::MuteChoice::UntilClose, at(4, 15, 0)), std::nullopt);
    // 07:59 on the 4th is still the 3rd in UTC. The close must come from the market's day, or the
    // mute would end a day early.
    EXPECT_EQ(vorantis::mute_end(vorantis::MuteChoice::UntilClose, at(4, 7, 59)),
              at(4, 15, 0));  // 23:59 UTC before
    // The end is shown in market time, with month and day added once it falls on another day than
    // now.
    EXPECT_EQ(vorantis::muted_text(at(4, 15, 0), at(4, 9, 30)), "已静音，至 15:00");
    EXPECT_EQ(vorantis::muted_text(at(5, 0, 15), at(4, 23, 30)), "已静音，至 09-05 00:15");

    const auto until = at(4, 11, 0);
    EXPECT_EQ(vorantis::parse_mute_meta(vorantis::mute_meta_text(until)), until);
    EXPECT_EQ(vorantis::parse_mute_meta(""), std::nullopt);
    EXPECT_EQ(vorantis::parse_mute_meta("soon"), std::nullopt);

    // One second is counted per sound name, so sell.wav passes 10 ms after buy.wav. The refusal at
    // 999 ms does not restart the count, or the call at 1000 ms would be refused too.
    vorantis::SoundThrottle throttle;
    const auto t = at(4, 10, 0);
    EXPECT_TRUE(throttle.admit("buy.wav", t));
    EXPECT_FALSE(throttle.admit("buy.wav", t + milliseconds(999)));
    EXPECT_TRUE(throttle.admit("sell.wav", t + milliseconds(10)));
    EXPECT_TRUE(throttle.admit("buy.wav", t + milliseconds(1000)));
    // The last admission is now 31 seconds ahead of this time. Were the negative gap read as "too
    // soon", the sound would stay silent until the clock caught up.
    EXPECT_TRUE(throttle.admit("buy.wav", t - seconds(30)));  // a clock set back
}
