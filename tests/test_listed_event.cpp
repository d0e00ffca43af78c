// The record a list keeps of an event: the event comes back equal, numbers keeping their kind,
// and the fields the list orders, groups and searches by read as read_text reads the event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/listed_event.h"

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

}  // namespace
}  // namespace vorantis
