#include "state/listed_event.h"

#include <stdexcept>
#include <vector>

namespace vorantis {

namespace {

constexpr std::string_view FIELD_KEYS[] = {"occurred_at", "event_type", "code", "name", "strategy", "event_id"};

// The texts of a stored row in the record's order: the fields, trade_date, revokes, extra.
std::array<std::string_view, 9> row_texts(const StoredRow& row) {
    return {row.occurred_at, row.event_type, row.code,    row.name, row.strategy,
            row.event_id,    row.trade_date, row.revokes, row.extra};
}

// Equal and of the same kinds throughout: 5000.0 is not 5000 here, as a row read again would
// not give it back so (a whole number is one kind, signed or not).
bool same_json(const Json& a, const Json& b) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !same_json(*i, *j)) return false;
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Offsets are 32 bits: an event is bounded long before that, this is the last guard.
void check_size(std::size_t size) {
    if (size > UINT32_MAX) throw std::length_error("事件过大，无法列出");
}

}  // namespace

ListedEvent::ListedEvent(const StoredRow& row) : seq_(row.seq) {
    if (!SignalCache::within_bounds(row)) {
        // Rare (a file written by something else): to_dict cuts, and the cut event is kept.
        *this = ListedEvent(SignalCache::to_dict(row));
        return;
    }
    const auto texts = row_texts(row);
    std::size_t size = 0;
    for (const auto text : texts) size += text.size();
    check_size(size);
    text_.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        text_ += texts[i];
        if (i < TEXTS) ends_[i] = static_cast<std::uint32_t>(text_.size());
    }
    stored_ = true;
}

ListedEvent::ListedEvent(const Json& event) : seq_(read_int(event, "seq").value_or(0)) {
    // An event exactly as the cache gives it back (the row of a received event) is kept as that
    // row, so that it equals the record a later read of the day makes of the same row.
    const auto seq =
        event.is_object() && event.size() == 10 && event.contains("seq") && event["seq"].is_number_integer()
            ? read_int(event, "seq")
            : std::nullopt;
    if (seq) {
        const std::string texts[] = {
            read_text(event, "event_id"),    read_text(event, "event_type"), read_text(event, "trade_date"),
            read_text(event, "occurred_at"), read_text(event, "code"),       read_text(event, "name"),
            read_text(event, "strategy"),    read_text(event, "revokes"),    SignalCache::extra_text(event)};
        const StoredRow row{*seq,     texts[0], texts[1], texts[2], texts[3],
                            texts[4], texts[5], texts[6], texts[7], texts[8]};
        if (SignalCache::within_bounds(row) && same_json(SignalCache::to_dict(row), event)) {
            *this = ListedEvent(row);
            return;
        }
    }
    std::vector<std::uint8_t> packed;
    Json::to_msgpack(event, packed);
    std::size_t size = packed.size();
    std::array<std::string, FIELDS> texts;
    for (std::size_t i = 0; i < FIELDS; ++i) {
        texts[i] = read_text(event, FIELD_KEYS[i]);
        size += texts[i].size();
    }
    check_size(size);
    text_.reserve(size);
    for (std::size_t i = 0; i < FIELDS; ++i) {
        text_ += texts[i];
        ends_[i] = static_cast<std::uint32_t>(text_.size());
    }
    for (std::size_t i = FIELDS; i < TEXTS; ++i) ends_[i] = ends_[FIELDS - 1];
    text_.append(packed.begin(), packed.end());
}

std::string_view ListedEvent::text_at(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    if (i == TEXTS) return std::string_view(text_).substr(begin);
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::string_view ListedEvent::field(Field f) const {
    return text_at(static_cast<std::size_t>(f));
}

Json ListedEvent::event() const {
    if (stored_) {
        const auto text = [this](std::size_t i) { return std::string(text_at(i)); };
        return SignalCache::to_dict(seq_, text(5), text(1), text(6), text(0), text(2), text(3), text(4),
                                    text(7), text(8));
    }
    if (text_.empty()) return Json();
    const std::string_view packed = text_at(TEXTS);
    return Json::from_msgpack(packed.begin(), packed.end());
}

std::string read_text(const ListedEvent& record, std::string_view key) {
    for (std::size_t i = 0; i < std::size(FIELD_KEYS); ++i)
        if (key == FIELD_KEYS[i]) return std::string(record.field(static_cast<ListedEvent::Field>(i)));
    return read_text(record.event(), key);
}

}  // namespace vorantis
