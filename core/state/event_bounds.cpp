/*
 * Brings an event within the size limits before it is cached and words the notice of what was cut.
 * bound_event works on a copy: an over-long event_id ends the work at once with a refusal,
 * otherwise the texts in TEXT_LIMITS are cut one by one and an over-large `extra` is reduced last.
 * Lengths are measured on the event as given, so the notice reports the original sizes.
 */
#include "state/event_bounds.h"

#include <optional>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "state/store.h"

namespace vorantis {

namespace {

struct TextLimit {
    const char* key;
    std::size_t limit;
};

// `revokes` shares the event_id limit: a longer one could only name an event that bound_event
// refuses, so cutting it loses no link to an accepted event.
constexpr TextLimit TEXT_LIMITS[] = {
    {"event_type", MAX_KEY_TEXT_LENGTH},
    {"trade_date", MAX_KEY_TEXT_LENGTH},
    {"occurred_at", MAX_TIME_TEXT_LENGTH},
    {"code", MAX_KEY_TEXT_LENGTH},
    {"name", MAX_LABEL_LENGTH},
    {"strategy", MAX_LABEL_LENGTH},
    {"revokes", MAX_EVENT_ID_LENGTH},
};

// The keys of `extra` that the client reads or that the service documents.
constexpr std::string_view KNOWN_EXTRA_KEYS[] = {
    "current_pct", "limit_pct",        "trigger_pct",       "price", "sheet", "mark",
    "generation",  "valid_time_range", "max_seal_condition"};

bool is_known_extra_key(std::string_view key) {
    for (const auto known : KNOWN_EXTRA_KEYS)
        if (key == known) return true;
    return false;
}

// The field's length in code points when it is over `limit`; nullopt when it is within (or
// absent). A text never has more code points than bytes, so a short one is not counted.
std::optional<std::size_t> length_over(const Json& event, const char* key, std::size_t limit,
                                       std::string& text) {
    const auto it = event.find(key);
    if (it == event.end()) return std::nullopt;
    if (it->is_string()) {
        const auto& value = it->get_ref<const std::string&>();
        // Thirty Chinese characters in `name` are 90 bytes, over 64, so they are counted and found
        // within. `text` is filled by then, so callers may use it only when a length is returned.
        if (value.size() <= limit) return std::nullopt;
        text = value;
    } else {
        text = text_of(*it);
        if (text.size() <= limit) return std::nullopt;
    }
    const std::size_t length = code_point_count(text);
    if (length <= limit) return std::nullopt;
    return length;
}

std::string seq_text(const Json& event) {
    const auto seq = read_int(event, "seq");
    return seq ? std::to_string(*seq) : std::string("?");
}

}  // namespace

// Anything that is not an object reads as an empty one anyway.
Json reduced_extra(const Json& extra) {
    Json kept = Json::object();
    if (!extra.is_object()) return kept;
    for (const auto& [key, value] : extra.items()) {
        if (!is_known_extra_key(key)) continue;
        // The size is that of the compact JSON, quotes included: 254 plain ASCII letters make 256
        // bytes and stay, 255 are dropped whole, not cut. The replace handler keeps dump from
        // throwing on invalid UTF-8.
        if (value.dump(-1, ' ', false, Json::error_handler_t::replace).size() <= MAX_EXTRA_VALUE_BYTES)
            kept[key] = value;
    }
    return kept;
}

BoundedEvent bound_event(const Json& event) {
    BoundedEvent out;
    out.event = event;
    if (!event.is_object()) return out;
    std::string text;
    if (const auto length = length_over(event, "event_id", MAX_EVENT_ID_LENGTH, text)) {
        // `changed` stays false and the event whole, so a caller has to look at `refused` before
        // storing.
        out.refused = true;
        out.notice = "信号 seq=" + seq_text(event) + " 的 event_id 过长（" + std::to_string(*length) +
                     " 字），无法作为唯一标识保存，已跳过";
        return out;
    }

    std::vector<std::string> cuts;
    for (const auto& [key, limit] : TEXT_LIMITS) {
        const auto length = length_over(event, key, limit, text);
        if (!length) continue;
        out.event[key] = bounded(text, limit);
        cuts.push_back(std::string(key) + "（" + std::to_string(*length) + " 字）");
    }
    if (const std::size_t size = SignalCache::extra_text(event).size(); size > MAX_EXTRA_BYTES) {
        out.event["extra"] = reduced_extra(event["extra"]);
        cuts.push_back("extra（" + std::to_string(size) + " 字节，只保留已知的短字段）");
    }
    if (cuts.empty()) return out;
    out.changed = true;
    out.notice = "信号 seq=" + seq_text(event) + " 的内容过长，已截断后保存：";
    for (std::size_t i = 0; i < cuts.size(); ++i) out.notice += (i == 0 ? "" : "、") + cuts[i];
    return out;
}

}  // namespace vorantis
