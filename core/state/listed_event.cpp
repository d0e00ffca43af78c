#include "state/listed_event.h"

#include <stdexcept>
#include <vector>

namespace vorantis {

namespace {

constexpr std::string_view FIELD_KEYS[] = {"occurred_at", "event_type", "code", "name", "strategy", "event_id"};

}  // namespace

ListedEvent::ListedEvent(const Json& event) : seq_(read_int(event, "seq").value_or(0)) {
    std::vector<std::uint8_t> packed;
    Json::to_msgpack(event, packed);
    std::size_t size = packed.size();
    std::array<std::string, FIELDS> texts;
    for (std::size_t i = 0; i < FIELDS; ++i) {
        texts[i] = read_text(event, FIELD_KEYS[i]);
        size += texts[i].size();
    }
    // Offsets are 32 bits: an event is bounded long before that, this is the last guard.
    if (size > UINT32_MAX) throw std::length_error("事件过大，无法列出");
    text_.reserve(size);
    for (std::size_t i = 0; i < FIELDS; ++i) {
        text_ += texts[i];
        ends_[i] = static_cast<std::uint32_t>(text_.size());
    }
    text_.append(packed.begin(), packed.end());
}

std::string_view ListedEvent::field(Field f) const {
    const auto i = static_cast<std::size_t>(f);
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

Json ListedEvent::event() const {
    if (text_.empty()) return Json();
    const std::string_view packed = std::string_view(text_).substr(ends_[FIELDS - 1]);
    return Json::from_msgpack(packed.begin(), packed.end());
}

std::string read_text(const ListedEvent& record, std::string_view key) {
    for (std::size_t i = 0; i < std::size(FIELD_KEYS); ++i)
        if (key == FIELD_KEYS[i]) return std::string(record.field(static_cast<ListedEvent::Field>(i)));
    return read_text(record.event(), key);
}

}  // namespace vorantis
