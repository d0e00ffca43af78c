#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"

namespace vorantis {

// The quiet card that says the stream has been down for a while. It comes after
// OUTAGE_CARD_AFTER without a connection, keeps its minutes up to date and goes when the
// stream is back; missed signals then come in as a catch-up.
inline constexpr std::chrono::seconds OUTAGE_CARD_AFTER{60};
inline constexpr int OUTAGE_CARD_HEIGHT = 176;
// The client's own type for the card's record; never stored, listed or sounded.
inline constexpr std::string_view OUTAGE_EVENT_TYPE = "OUTAGE";
inline constexpr std::string_view OUTAGE_TITLE = "连接中断";
inline constexpr std::string_view OUTAGE_HINT = "恢复连接后会自动补收错过的信号";
inline constexpr std::string_view OUTAGE_RECONNECT = "立即重连";
// While an attempt is under way (or none has been scheduled yet).
inline constexpr std::string_view OUTAGE_RETRYING = "正在重新连接…";

// How long, for people, in whole units: "不到 1 分钟", "3 分钟", "1 小时", "2 小时 5 分钟",
// "1 天 3 小时" (a day or more drops the minutes). A negative span reads as none.
std::string outage_duration_text(std::chrono::seconds down);

// "自 09:35 起未连接服务，已 3 分钟", on the market's clock; a start on an earlier market day
// names its date: "自 9月3日 15:02 起未连接服务，已 18 小时 28 分钟".
std::string outage_line(Instant since, Instant now);

// When to look again: until the card is due, then until its minutes change; at most a minute.
std::chrono::milliseconds next_outage_check(Instant since, Instant now);

// When the receiver tries again: "下次重试 00:23", the time left in minutes and seconds on the
// controller's clock, a started second counted whole, so the countdown never shows 00:00 while it
// runs. No attempt due (one is under way) or one whose time has come: OUTAGE_RETRYING.
std::string retry_countdown_text(std::optional<Instant> due, Instant now);

// How long until retry_countdown_text changes (at most a second); nothing while no attempt is due.
std::optional<std::chrono::milliseconds> next_retry_change(std::optional<Instant> due, Instant now);

// The card's record: OUTAGE_EVENT_TYPE, and the moment the connection was lost in +08:00.
Json outage_event(Instant since);

}  // namespace vorantis
