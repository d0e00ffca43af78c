#pragma once

#include <array>
#include <string_view>

namespace vorantis {

// Event types the service sends, and the client's own summary card.
namespace event_type {
inline constexpr std::string_view BUY = "BUY";
inline constexpr std::string_view BUY_CANCEL = "BUY_CANCEL";
inline constexpr std::string_view SELL = "SELL";
inline constexpr std::string_view SELL_REVOKE = "SELL_REVOKE";
inline constexpr std::string_view NEAR_LIMIT_UP = "NEAR_LIMIT_UP";
inline constexpr std::string_view ETF_OPEN_LONG = "ETF_OPEN_LONG";
inline constexpr std::string_view ETF_CLOSE_LONG = "ETF_CLOSE_LONG";
inline constexpr std::string_view ETF_OPEN_SHORT = "ETF_OPEN_SHORT";
inline constexpr std::string_view ETF_CLOSE_SHORT = "ETF_CLOSE_SHORT";
inline constexpr std::string_view ETF_REVOKE = "ETF_REVOKE";
inline constexpr std::string_view BACKFILL = "BACKFILL";  // never from the service
}  // namespace event_type

// The ten types of the service, in the order the tables list them.
inline constexpr std::array<std::string_view, 10> SERVICE_EVENT_TYPES{
    event_type::BUY,           event_type::BUY_CANCEL,     event_type::SELL,           event_type::SELL_REVOKE,
    event_type::NEAR_LIMIT_UP, event_type::ETF_OPEN_LONG,  event_type::ETF_CLOSE_LONG, event_type::ETF_OPEN_SHORT,
    event_type::ETF_CLOSE_SHORT, event_type::ETF_REVOKE,
};

}  // namespace vorantis
