#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "state/store.h"

namespace vorantis {

// The receiver thread's persist step for one accepted event, in one transaction: the event is
// stored when its trade date is retained, its texts within the cache's bounds (event_bounds.h),
// and meta last_seq is raised to the larger of the in-memory cursor and the event's seq (the
// cursor passes events that are not stored, too). An event whose event_id is over its bound is
// passed the same way, never stored: refusing it would stop the stream for good, since every
// connection would bring it again. Throws when the event cannot be stored: the receiver then
// refuses the event and the service sends it again.
struct PersistOutcome {
    std::int64_t cursor = 0;  // the cursor written
    // The cache did not hold the event before: within retention and neither its seq nor its
    // event_id known. Only such an event may be announced or counted as late.
    bool stored_new = false;
    // The event as stored, when a text of it had to be cut: what is shown instead of it.
    std::optional<Json> bounded;
    // What was cut or why the event was passed, for the console; empty when nothing was.
    std::string notice;
};
PersistOutcome persist_event(SignalCache& cache, const Json& event, std::int64_t memory_cursor,
                             LocalTime now);
// The same for the events one read of the stream brought, in their order and in one transaction
// (a synced commit per event would bound a catch-up): all are stored or none, and the cursor
// written is that of the last. Element i is the outcome of events[i] as if persisted alone.
std::vector<PersistOutcome> persist_events(SignalCache& cache, const std::vector<Json>& events,
                                           std::int64_t memory_cursor, LocalTime now);

// Meta last_seq as a whole number: missing or empty give 0; any other text that is not a whole
// number throws std::runtime_error (a damaged cache must not silently restart the stream at 0).
std::int64_t stored_cursor(const SignalCache& cache);

// Where the stream resumes: the largest of the settings' cursor, the stored cursor and the
// highest cached seq; each can be ahead of the others after an interrupted run. A settings
// cursor at or below the cursor a reset or a lowering gave up (`discarded_seq`) is not counted:
// it may be a copy of that cursor left by a failed save, and the cache's own cursor is never
// below a settings cursor written after it.
std::int64_t resume_cursor(std::int64_t settings_seq, std::int64_t stored_seq, std::int64_t max_cached_seq,
                           std::optional<std::int64_t> discarded_seq = std::nullopt);

}  // namespace vorantis
