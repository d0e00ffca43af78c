#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/clock.h"

namespace vorantis {

// Events of a calendar day are kept until 09:00 of the next day, on the local clock.
inline constexpr std::chrono::hours CLEAR_AT{9};

// Days after today up to which the cache keeps a trade date. The service dates an event by its
// own trading day, which is today's; a date further ahead is a broken record (or this machine's
// clock is that far behind) and would otherwise stay in the cache for ever.
inline constexpr std::chrono::days RETENTION_HORIZON{7};

std::chrono::year_month_day retention_floor_date(std::optional<LocalTime> now = std::nullopt);
std::string retention_floor_trade_date(std::optional<LocalTime> now = std::nullopt);
// The last date the cache keeps: today + RETENTION_HORIZON, as YYYYMMDD.
std::string retention_horizon_trade_date(std::optional<LocalTime> now = std::nullopt);
// A trade date that is not a valid YYYYMMDD date is always kept.
bool is_retained_trade_date(const std::string& trade_date, std::optional<LocalTime> now = std::nullopt);
bool is_retained_signal(const Json& event, std::optional<LocalTime> now = std::nullopt);
LocalTime next_cleanup_at(std::optional<LocalTime> now = std::nullopt);
// At least 1000.
std::int64_t milliseconds_until_cleanup(std::optional<LocalTime> now = std::nullopt);

// YYYYMMDD as a valid calendar date, or nullopt.
std::optional<std::chrono::year_month_day> parse_trade_date(const std::string& text);

}  // namespace vorantis
