/*
 * Turns arriving events into cache rows and keeps the cursor that marks how far the stream has
 * been taken. persist_events sorts out expired and refused events, then hands the rest to the
 * cache in one call together with the highest seq. stored_cursor reads the saved position back,
 * and resume_cursor weighs it against the other known ones.
 */
#include "state/persist.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/text.h"
#include "state/event_bounds.h"
#include "state/retention.h"

namespace vorantis {

PersistOutcome persist_event(SignalCache& cache, const Json& event, std::int64_t memory_cursor,
                             LocalTime now) {
    return persist_events(cache, {event}, memory_cursor, now).front();
}

std::vector<PersistOutcome> persist_events(SignalCache& cache, const std::vector<Json>& events,
                                           std::int64_t memory_cursor, LocalTime now) {
    std::vector<PersistOutcome> outcomes(events.size());
    std::vector<Json> stored;
    std::vector<std::size_t> stored_index;  // position in `events` of each stored one
    std::int64_t cursor = memory_cursor;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto seq = read_int(events[i], "seq");
        // Thrown before the cache is touched, so one bad seq stores nothing of the batch.
        if (!seq) throw std::invalid_argument("seq is not a whole number");
        // Expired and refused events advance it too, and it never falls: from 10, seqs 12, 9, 13
        // give 12, 12, 13.
        cursor = std::max(cursor, *seq);
        outcomes[i].cursor = cursor;
        if (!is_retained_signal(events[i], now)) continue;  // expired: passed without a word
        BoundedEvent bounded = bound_event(events[i]);
        outcomes[i].notice = std::move(bounded.notice);
        if (bounded.refused) continue;
        // Copied before the next line moves the event away.
        if (bounded.changed) outcomes[i].bounded = bounded.event;
        stored.push_back(std::move(bounded.event));
        stored_index.push_back(i);
    }
    std::vector<bool> inserted;
    cache.add_with_cursor(stored, cursor, &inserted);
    // `inserted` follows `stored`, not `events`: if the second of three expired, inserted[1]
    // belongs to outcomes[2].
    for (std::size_t k = 0; k < stored_index.size(); ++k) outcomes[stored_index[k]].stored_new = inserted[k];
    return outcomes;
}

std::int64_t stored_cursor(const SignalCache& cache) {
    const std::string text = cache.get_meta(META_LAST_SEQ);
    if (trim(text).empty()) return 0;
    const auto value = parse_decimal_int(text);
    if (!value) throw std::runtime_error("缓存中的 last_seq 不是整数：" + printable(bounded(text, 40)));
    return *value;
}

std::int64_t resume_cursor(std::int64_t settings_seq, std::int64_t stored_seq, std::int64_t max_cached_seq,
                           std::optional<std::int64_t> discarded_seq) {
    // With 500 discarded, a settings value of 480 or 500 counts as 0, while 501 stands.
    if (discarded_seq && settings_seq <= *discarded_seq) settings_seq = 0;
    return std::max({settings_seq, stored_seq, max_cached_seq, std::int64_t{0}});
}

}  // namespace vorantis
