#pragma once

#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "state/settings.h"

namespace vorantis {

// What an arriving, listed event raises.
enum class AlertKind {
    None,  // type switched off, strategy hidden, or a type that never alerts
    Card,  // fresh: a card and its sound now
    Late,  // wanted but old: counted into the summary card
};

// The user's switch for the type, then the strategy filter, then freshness (180 s).
AlertKind alert_kind(const Settings& settings, const Json& event, Instant now);


// The summary card's record for `count` late events; it is never stored and plays no sound.
Json backfill_event(int count, LocalTime now);

// The sample record a test button shows: BUY, SELL, NEAR_LIMIT_UP, ETF_OPEN_LONG, or the
// generic sample for any other type.
Json test_alert_event(std::string_view event_type, LocalTime now);

}  // namespace vorantis
