#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "state/store.h"

namespace vorantis {

// An event as a list of the main window holds it, in little memory: the few texts the list
// orders, groups, searches and marks withdrawn by, read out once, and the rest of the event in
// one of two forms. An event as the cache gives it back (every row of a day read from the file,
// and a received event listed as its row) keeps the columns' texts as they are stored, `extra`
// unparsed: a day of 100,000 rows is listed without parsing or building an object per row, and
// the event object is made again from the texts when a row is painted, copied or looked at.
// Any other event is kept packed in a binary form of its JSON (MessagePack), which gives back
// an equal object. Either costs a few hundred bytes an event instead of the kilobyte and more
// of a parsed JSON object.
class ListedEvent {
public:
    enum class Field : std::uint8_t { occurred_at, event_type, code, name, strategy, event_id };

    ListedEvent() = default;
    // Any event object; fields that are not text are read as read_text reads them.
    explicit ListedEvent(const Json& event);
    // A stored row; event() is what SignalCache::to_dict makes of it.
    explicit ListedEvent(const StoredRow& row);

    std::int64_t seq() const { return seq_; }  // 0 when the event has none (or not a whole number)
    std::string_view field(Field f) const;
    // The event as it was given.
    Json event() const;

    // Bytes the record holds beyond its own size.
    std::size_t heap_bytes() const { return text_.capacity(); }

    friend bool operator==(const ListedEvent& a, const ListedEvent& b) {
        // The ends too: a character moved from one text to the next changes no byte of text_.
        return a.seq_ == b.seq_ && a.stored_ == b.stored_ && a.ends_ == b.ends_ && a.text_ == b.text_;
    }

private:
    static constexpr std::size_t FIELDS = 6;
    // The rest of a stored row's texts, after the fields: trade_date, revokes, then extra.
    static constexpr std::size_t TEXTS = FIELDS + 2;
    std::string_view text_at(std::size_t i) const;

    std::int64_t seq_ = 0;
    // The texts' ends in text_; the packed event (or a stored row's extra) follows the last one.
    // A packed event has only the fields, and the last two ends are the sixth's.
    std::array<std::uint32_t, TEXTS> ends_{};
    bool stored_ = false;
    std::string text_;
};

// read_text's reading of the fields a list holds apart, for code that reads events and records
// alike; any other key reads the event.
std::string read_text(const ListedEvent& record, std::string_view key);

}  // namespace vorantis
