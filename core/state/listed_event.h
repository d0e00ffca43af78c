#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

namespace vorantis {

// An event as a list of the main window holds it, in little memory: the few texts the list
// orders, groups, searches and marks withdrawn by, read out once, and the whole event packed in a binary form of
// its JSON (MessagePack), which gives back an equal object when a row is painted, copied or
// looked at. A day of 100,000 events costs a few hundred bytes an event instead of the
// kilobyte and more of a parsed JSON object.
class ListedEvent {
public:
    enum class Field : std::uint8_t { occurred_at, event_type, code, name, strategy, event_id };

    ListedEvent() = default;
    // Any event object; fields that are not text are read as read_text reads them.
    explicit ListedEvent(const Json& event);

    std::int64_t seq() const { return seq_; }  // 0 when the event has none (or not a whole number)
    std::string_view field(Field f) const;
    // The event as it was given.
    Json event() const;

    // Bytes the record holds beyond its own size.
    std::size_t heap_bytes() const { return text_.capacity(); }

    friend bool operator==(const ListedEvent& a, const ListedEvent& b) {
        return a.seq_ == b.seq_ && a.text_ == b.text_;
    }

private:
    static constexpr std::size_t FIELDS = 6;
    std::int64_t seq_ = 0;
    // The fields' ends in text_; the packed event follows the last one.
    std::array<std::uint32_t, FIELDS> ends_{};
    std::string text_;
};

// read_text's reading of the fields a list holds apart, for code that reads events and records
// alike; any other key reads the packed event.
std::string read_text(const ListedEvent& record, std::string_view key);

}  // namespace vorantis
