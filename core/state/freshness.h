#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/clock.h"

namespace vorantis {

// An event older than this raises no card and no sound of its own.
inline constexpr std::chrono::seconds FRESH_WINDOW{180};
// Zone of timestamps without an offset.
inline constexpr std::chrono::minutes CST_OFFSET{8 * 60};

// An occurrence time: the instant, and the offset it was written with.
struct OccurredAt {
    Instant instant;
    std::chrono::minutes offset;
};

// ISO 8601 date or date-time (fractional seconds, "Z", offsets with or without a colon,
// a date alone meaning midnight); no offset means +08:00. nullopt for empty or unreadable text.
std::optional<OccurredAt> parse_occurred_at(const std::string& text);
std::optional<OccurredAt> parse_occurred_at(const Json& value);

// Fresh when the age is at most `window`; an unreadable or future time is fresh.
bool is_fresh(const Json& event, std::optional<Instant> now = std::nullopt,
              std::chrono::seconds window = FRESH_WINDOW);

}  // namespace vorantis
