// The record a list keeps of an event: the event comes back equal, numbers keeping their kind,
// and the fields the list orders, groups and searches by read as read_text reads the event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/event_bounds.h"
#include "state/listed_event.h"
#include "state/store.h"

namespace vorantis {
namespace {

TEST(ListedEvent, GivesTheEventBackEqualAndItsFieldsAsReadTextReadsThem) {
    const std::vector<Json> events = {
        // As the cache gives a row back, with the near-limit-up conditions.
        Json{{"seq", 7},
             {"event_id", "e7"},
             {"event_type", "NEAR_LIMIT_UP"},
             {"trade_date", "20260904"},
             {"occurred_at", "2026-09-04T09:35:12+08:00"},
             {"code", "001229"},
             {"name", "魅视科技"},
             {"strategy", "44A"},
             {"revokes", ""},
             {"extra",
              {{"current_pct", 17.62},
               {"limit_pct", 20},
               {"max_seal_condition", {{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}}}},
        // Keys in another order, some missing, a number where a text belongs, a negative seq.
        Json{{"code", 600353}, {"seq", -3}, {"strategy", nullptr}, {"name", "旭光\n电子"}},
        // A seq that is no whole number, an empty object, a value that is no object.
        Json{{"seq", "x"}},
        Json::object(),
        Json("not an object"),
    };
    for (const Json& e : events) {
        SCOPED_TRACE(e.dump());
        const ListedEvent record(e);
        const Json back = record.event();
        EXPECT_EQ(back, e);
        EXPECT_EQ(back.dump(), e.dump());  // the same keys in the same order, 5000.0 still a float
        EXPECT_EQ(record.seq(), read_int(e, "seq").value_or(0));
        for (const char* key : {"occurred_at", "event_type", "code", "name", "strategy", "event_id", "extra"})
            EXPECT_EQ(read_text(record, key), read_text(e, key)) << key;
        EXPECT_EQ(record, ListedEvent(e));
    }
    EXPECT_NE(ListedEvent(events[0]), ListedEvent(events[1]));
    Json renamed = events[0];
    renamed["name"] = "新名称";
    EXPECT_NE(ListedEvent(renamed), ListedEvent(events[0]));
    EXPECT_EQ(ListedEvent().event(), Json());
}

// The columns of a stored row, owned, and the view of them a read of the day hands over.
struct Columns {
    std::int64_t seq = 7;
    std::string event_id = "e7", event_type = "NEAR_LIMIT_UP", trade_date = "20260904",
                occurred_at = "2026-09-04T09:35:12+08:00", code = "001229", name = "魅视科技",
                strategy = "44A", revokes = "",
                extra = R"({"current_pct": 17.62, "limit_pct": 20, "value": 5000.0, "unit": "万元"})";
    StoredRow row() const {
        return {seq, event_id, event_type, trade_date, occurred_at, code, name, strategy, revokes, extra};
    }
};

// A day read from the file keeps the rows' texts; what a row shows, copies and orders by is
// what the event object the cache makes of the row says.
TEST(ListedEvent, AStoredRowGivesBackWhatTheCacheMakesOfIt) {
    struct Case {
        const char* what;
        Columns columns;
        bool written_here = true;  // extra as this program writes it: the JSON of the event's extra
    };
    std::vector<Case> cases = {{"a near-limit-up row", {}}};
    const auto with = [](auto change) {
        Columns c;
        change(c);
        return c;
    };
    cases.push_back({"a withdrawal, no name, no strategy", with([](Columns& c) {
                         c.event_type = "BUY_CANCEL";
                         c.revokes = "e3";
                         c.name.clear();
                         c.strategy.clear();
                         c.extra = "{}";
                     })});
    cases.push_back({"extra that is not JSON", with([](Columns& c) { c.extra = "{not json"; }), false});
    cases.push_back({"extra empty", with([](Columns& c) { c.extra.clear(); }), false});
    cases.push_back(
        {"a name over its bound", with([](Columns& c) { c.name = std::string(MAX_LABEL_LENGTH + 9, 'x'); })});
    cases.push_back({"an event_id over its bound",
                     with([](Columns& c) { c.event_id = std::string(MAX_EVENT_ID_LENGTH + 1, 'e'); })});
    cases.push_back({"an over-large extra", with([](Columns& c) {
                         c.extra =
                             R"({"price": 5.62, "note": ")" + std::string(MAX_EXTRA_BYTES, 'n') + R"("})";
                     })});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredRow row = c.columns.row();
        const Json expected = SignalCache::to_dict(row);
        const ListedEvent record(row);
        EXPECT_EQ(record.event().dump(), expected.dump());
        EXPECT_EQ(record.seq(), 7);
        for (const char* key : {"occurred_at", "event_type", "code", "name", "strategy", "event_id",
                                "trade_date", "revokes", "extra"})
            EXPECT_EQ(read_text(record, key), read_text(expected, key)) << key;
        EXPECT_EQ(record, ListedEvent(row));
        // A received event is listed as its row: the record a later read of the day makes of
        // the row stored for it must equal it, or every list would repaint every row at each
        // read. (A row another program wrote with an unreadable extra was never received here.)
        if (c.written_here) {
            EXPECT_EQ(ListedEvent(expected), record);
        }
    }
}

// Records of rows that differ in one text, or only where one text ends and the next begins,
// are different events.
TEST(ListedEvent, RowsThatDifferAnywhereAreUnequal) {
    const Columns base;
    const ListedEvent record(base.row());
    std::vector<std::pair<const char*, Columns>> changed;
    const auto add = [&](const char* what, auto change) {
        Columns c;
        change(c);
        changed.emplace_back(what, c);
    };
    add("seq", [](Columns& c) { c.seq = 8; });
    add("event_id", [](Columns& c) { c.event_id = "e8"; });
    add("event_type", [](Columns& c) { c.event_type = "BUY"; });
    add("trade_date", [](Columns& c) { c.trade_date = "20260903"; });
    add("occurred_at", [](Columns& c) { c.occurred_at = "2026-09-04T09:35:13+08:00"; });
    add("code", [](Columns& c) { c.code = "001230"; });
    add("name", [](Columns& c) { c.name = "新名称"; });
    add("strategy", [](Columns& c) { c.strategy = "32A"; });
    add("revokes", [](Columns& c) { c.revokes = "e1"; });
    add("extra", [](Columns& c) { c.extra = R"({"current_pct": 17.63})"; });
    add("a character moved from trade_date to revokes", [](Columns& c) {
        c.trade_date = "2026090";
        c.revokes = "4";
    });
    add("a character moved from occurred_at to event_type", [](Columns& c) {
        c.occurred_at = "2026-09-04T09:35:12+08:0";
        c.event_type = "0NEAR_LIMIT_UP";
    });
    for (const auto& [what, columns] : changed) {
        SCOPED_TRACE(what);
        EXPECT_NE(ListedEvent(columns.row()), record);
        EXPECT_NE(ListedEvent(columns.row()).event(), record.event());
    }
}

// A received event that is not exactly what the cache would give back (a float written as a
// whole number, a key more, extra that is no object) comes back as it was given.
TEST(ListedEvent, AnEventUnlikeAStoredRowComesBackAsGiven) {
    const Json row = SignalCache::to_dict(Columns().row());
    std::vector<Json> events;
    Json whole = row;
    whole["extra"]["value"] = 5000;
    events.push_back(whole);
    Json more = row;
    more["received_at"] = "10:00:00";
    events.push_back(more);
    Json null_extra = row;
    null_extra["extra"] = nullptr;
    events.push_back(null_extra);
    Json text_seq = row;
    text_seq["seq"] = "7";
    events.push_back(text_seq);
    for (const Json& e : events) {
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(ListedEvent(e).event().dump(), e.dump());
    }
}

}  // namespace
}  // namespace vorantis
