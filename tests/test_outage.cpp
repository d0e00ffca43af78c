// The outage card's texts and timing, and the market's clock they are written on.
#include <gtest/gtest.h>

#include "common/market_time.h"
#include "visual/outage.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// An instant given in UTC.
vorantis::Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
    return time_point_cast<microseconds>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s}) +
           microseconds{us};
}

TEST(MarketTime, IsPlusEightWhateverTheInstant) {
    const struct {
        vorantis::Instant at;
        const char* iso;
    } cases[] = {
        {utc(2026, 9, 4, 1, 35, 12), "2026-09-04T09:35:12+08:00"},
        {utc(2026, 9, 3, 16, 30, 0), "2026-09-04T00:30:00+08:00"},  // the market's day is already the next
        {utc(2026, 12, 31, 15, 59, 59, 999'999), "2026-12-31T23:59:59+08:00"},  // never rounded up
        {utc(2026, 12, 31, 16, 0, 0), "2027-01-01T00:00:00+08:00"},
        {utc(2026, 3, 8, 7, 0, 0), "2026-03-08T15:00:00+08:00"},  // a daylight-saving day elsewhere
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::market_iso(c.at), c.iso);
    EXPECT_EQ(vorantis::market_time(utc(2026, 9, 3, 16, 30, 0)), vorantis::make_local(2026, 9, 4, 0, 30, 0));
}

TEST(OutageTexts, DurationInWholeUnits) {
    const std::pair<seconds, const char*> cases[] = {
        {-5s, "不到 1 分钟"},
        {0s, "不到 1 分钟"},
        {59s, "不到 1 分钟"},
        {60s, "1 分钟"},
        {179s, "2 分钟"},
        {59min + 59s, "59 分钟"},
        {60min, "1 小时"},
        {65min, "1 小时 5 分钟"},
        {23h + 59min + 59s, "23 小时 59 分钟"},
        {24h, "1 天"},
        {27h + 30min, "1 天 3 小时"},
        {49h + 59min, "2 天 1 小时"},
    };
    for (const auto& [down, text] : cases)
        EXPECT_EQ(vorantis::outage_duration_text(down), text) << down.count();
}

TEST(OutageTexts, LineOnTheMarketsClock) {
    const struct {
        const char* what;
        vorantis::Instant since;
        vorantis::Instant now;
        const char* line;
    } cases[] = {
        {"minutes", utc(2026, 9, 4, 1, 35, 40), utc(2026, 9, 4, 1, 38, 50),
         "自 09:35 起未连接服务，已 3 分钟"},
        {"just due", utc(2026, 9, 4, 1, 35, 40), utc(2026, 9, 4, 1, 36, 40),
         "自 09:35 起未连接服务，已 1 分钟"},
        {"an earlier market day names its date", utc(2026, 9, 3, 7, 2, 0), utc(2026, 9, 4, 1, 30, 0),
         "自 9月3日 15:02 起未连接服务，已 18 小时 28 分钟"},
        {"an earlier UTC day but the same market day", utc(2026, 9, 3, 16, 10, 0), utc(2026, 9, 4, 1, 0, 0),
         "自 00:10 起未连接服务，已 8 小时 50 分钟"},
        {"days", utc(2026, 9, 4, 1, 35, 0), utc(2026, 9, 7, 1, 36, 0),
         "自 9月4日 09:35 起未连接服务，已 3 天"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::outage_line(c.since, c.now), c.line) << c.what;
}

TEST(OutageTexts, NextLookIsWhenTheCardIsDueThenEachNewMinute) {
    const auto since = utc(2026, 9, 4, 1, 35, 40);
    const std::pair<microseconds, milliseconds> cases[] = {
        {0s, 60'000ms},       {59'500ms, 500ms},
        {60s, 60'000ms},  // shown now; next at 2 minutes
        {61'250ms, 58'750ms}, {3min + 20s, 40'000ms},
        {-2h, 60'000ms},  // the clock went back: a whole minute from now
    };
    for (const auto& [down, next] : cases)
        EXPECT_EQ(vorantis::next_outage_check(since, since + down), next) << down.count();
}

TEST(OutageTexts, RetryCountdownAndWhenItNextChanges) {
    const auto now = utc(2026, 9, 4, 1, 40, 0);
    const struct {
        std::optional<microseconds> left;  // due - now; none: no attempt due
        const char* text;
        std::optional<milliseconds> next;
    } cases[] = {
        {22'300ms, "下次重试 00:23", 300ms},  // a started second counts whole
        {23s, "下次重试 00:23", 1000ms},
        {1ms, "下次重试 00:01", 1ms},
        {microseconds{500}, "下次重试 00:01", 1ms},
        {60s, "下次重试 01:00", 1000ms},  // the longest back-off
        {61'500ms, "下次重试 01:02", 500ms},
        {100min, "下次重试 100:00", 1000ms},
        {0s, "正在重新连接…", std::nullopt},            // its time has come: the attempt is under way
        {-3s, "正在重新连接…", std::nullopt},           // passed
        {std::nullopt, "正在重新连接…", std::nullopt},  // none scheduled
    };
    for (const auto& c : cases) {
        const std::optional<vorantis::Instant> due =
            c.left ? std::optional<vorantis::Instant>(now + *c.left) : std::nullopt;
        const std::string what = c.left ? std::to_string(c.left->count()) + " us" : "none";
        EXPECT_EQ(vorantis::retry_countdown_text(due, now), c.text) << what;
        EXPECT_EQ(vorantis::next_retry_change(due, now), c.next) << what;
        // A millisecond before the change the text is still the old one; at the change it is not.
        if (c.next) {
            EXPECT_EQ(vorantis::retry_countdown_text(due, now + *c.next - 1ms), c.text) << what;
            EXPECT_NE(vorantis::retry_countdown_text(due, now + *c.next), c.text) << what;
        }
    }
}

TEST(OutageTexts, RecordHasTheTypeAndTheMomentInMarketTime) {
    EXPECT_EQ(vorantis::outage_event(utc(2026, 9, 4, 1, 35, 40)).dump(),
              R"({"event_type":"OUTAGE","occurred_at":"2026-09-04T09:35:40+08:00"})");
}

}  // namespace
