#pragma once

#include <cstddef>
#include <string>

#include "common/json.h"

namespace vorantis {

// What the cache keeps of an event's texts, in code points. Real values are a few dozen
// characters; a stream line may carry a mebibyte in any field, and every stored byte is read
// again with each day shown.
inline constexpr std::size_t MAX_EVENT_ID_LENGTH = 128;  // and `revokes`, which names an event_id
inline constexpr std::size_t MAX_KEY_TEXT_LENGTH = 32;   // event_type, trade_date, code
inline constexpr std::size_t MAX_TIME_TEXT_LENGTH = 64;  // occurred_at
inline constexpr std::size_t MAX_LABEL_LENGTH = 64;      // name, strategy
// `extra` as stored JSON text, in bytes. A larger one keeps only the keys the client reads,
// each as long as MAX_EXTRA_VALUE_BYTES at most.
inline constexpr std::size_t MAX_EXTRA_BYTES = 4096;
inline constexpr std::size_t MAX_EXTRA_VALUE_BYTES = 256;

struct BoundedEvent {
    // The event within the limits: an over-long text cut (with "…", never inside a UTF-8
    // sequence), an over-large `extra` reduced. The very event when nothing was over.
    Json event;
    bool changed = false;
    // The event_id is over its limit: cut, it could be taken for another event's (the cache
    // keeps event_id unique), so the event cannot be stored as itself.
    bool refused = false;
    // One line for the console saying what was cut or why the event was refused; empty when
    // nothing was. It quotes no text of the event but its seq.
    std::string notice;
};

BoundedEvent bound_event(const Json& event);

// An over-large `extra` (see MAX_EXTRA_BYTES) as it is kept: the known keys with small values.
Json reduced_extra(const Json& extra);

}  // namespace vorantis
