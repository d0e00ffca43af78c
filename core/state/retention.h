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

std::chrono::year_month_day retention_floor_date(std::optional<LocalTime> now = std::nullopt);
std::string retention_floor_trade_date(std::optional<LocalTime> now = std::nullopt);
// A trade date that is not a valid YYYYMMDD date is always kept.
bool is_retained_trade_date(const std::string& trade_date, std::optional<LocalTime> now = std::nullopt);
bool is_retained_signal(const Json& event, std::optional<LocalTime> now = std::nullopt);
LocalTime next_cleanup_at(std::optional<LocalTime> now = std::nullopt);
// At least 1000.
std::int64_t milliseconds_until_cleanup(std::optional<LocalTime> now = std::nullopt);

// YYYYMMDD as a valid calendar date, or nullopt.
std::optional<std::chrono::year_month_day> parse_trade_date(const std::string& text);

}  // namespace vorantis
