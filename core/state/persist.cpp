#include "state/persist.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/text.h"
#include "state/retention.h"

namespace vorantis {

PersistOutcome persist_event(SignalCache& cache, const Json& event, std::int64_t memory_cursor,
                             LocalTime now) {
    const auto seq = read_int(event, "seq");
    if (!seq) throw std::invalid_argument("seq is not a whole number");
    const std::int64_t cursor = std::max(memory_cursor, *seq);
    std::vector<Json> stored;
    if (is_retained_signal(event, now)) stored.push_back(event);
    const int inserted = cache.add_with_cursor(stored, cursor);
    return {cursor, inserted > 0};
}

std::int64_t stored_cursor(const SignalCache& cache) {
    const std::string text = cache.get_meta(META_LAST_SEQ);
    if (trim(text).empty()) return 0;
    const auto value = parse_decimal_int(text);
    if (!value) throw std::runtime_error("缓存中的 last_seq 不是整数：" + printable(bounded(text, 40)));
    return *value;
}

std::int64_t resume_cursor(std::int64_t settings_seq, std::int64_t stored_seq, std::int64_t max_cached_seq) {
    return std::max({settings_seq, stored_seq, max_cached_seq, std::int64_t{0}});
}

}  // namespace vorantis
