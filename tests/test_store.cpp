// The SQLite cache on real files in temporary folders.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "state/store.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorantis::Json;
using vorantis::make_local;
using vorantis::SignalCache;

// Builds a full BUY event from its seq, so event(7) carries the id "e7". The time stamp is cut out
// of trade_date: "20260904" with "09:35:00" gives "2026-09-04T09:35:00+08:00". substr(6, 2) throws
// for a date shorter than six characters, so rows with an empty or odd date are built by hand in
// the purge tests.
Json event(std::int64_t seq, const std::string& trade_date = "20260904", const std::string& time = "09:35:00",
           const std::string& code = "600353", const std::string& name = "旭光电子") {
    return Json{{"seq", seq},
                {"event_id", "e" + std::to_string(seq)},
                {"event_type", "BUY"},
                {"trade_date", trade_date},
                {"occurred_at", trade_date.substr(0, 4) + "-" + trade_date.substr(4, 2) + "-" + trade_date.substr(6, 2) +
                                    "T" + time + "+08:00"},
                {"code", code},
                {"name", name},
                {"strategy", "32A"}};
}

// Keeps the order of the rows, so one comparison against a list of numbers checks both which rows
// came back and how they are sorted.
std::vector<std::int64_t> seqs(const std::vector<Json>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r["seq"].get<std::int64_t>());
    return out;
}

// googletest builds a new fixture for each test, so no rows carry over from one test to the next.
// Members are destroyed in reverse order: the cache closes its file before the temporary folder
// goes.
class CacheTest : public testing::Test {
protected:
    vorantis::test::TempDir temp{"vorantis-cache"};
    // A reference into temp, used by the initialiser of cache below. The declaration order temp,
    // dir, cache has to stay.
    const fs::path& dir = temp.path();
    // The fixture does not create "nested"; the constructor of the cache has to make the missing
    // folder itself.
    std::unique_ptr<SignalCache> cache = std::make_unique<SignalCache>(dir / "nested" / "cache.sqlite3");
};

TEST_F(CacheTest, NewFileIsEmptyAndSchemaIsIdempotent) {
    EXPECT_TRUE(fs::exists(dir / "nested" / "cache.sqlite3"));
    EXPECT_EQ(cache->max_seq(), 0);
    EXPECT_TRUE(cache->trade_dates().empty());
    EXPECT_TRUE(cache->strategies().empty());
    // The second argument comes back when the key is missing. Passing "none" lets a test tell a
    // missing key from a stored empty text, which the one-argument form cannot do.
    EXPECT_EQ(cache->get_meta("last_seq", "none"), "none");
    EXPECT_EQ(cache->get_meta("last_seq"), "");
    // Without a stored snapshot the caller still gets the complete shape, with empty texts,
    // revision 0 and an empty list, so it can read the fields without checking for null.
    EXPECT_EQ(cache->candidate_snapshot(),
              Json::parse(R"({"source_date": "", "generated_at": "", "updated_at": "", "revision": 0, "items": []})"));
    cache->add({event(1)});
    SignalCache again(cache->path());  // a second construction keeps the data
    EXPECT_EQ(again.max_seq(), 1);
}

// Non-ASCII folder names have to survive the way to SQLite. Looking the file up under the same
// path afterwards shows it was not created under a garbled name.
TEST_F(CacheTest, FolderWithAChineseName) {
    SignalCache local(dir / "张三" / "VORANTIS" / "cache.sqlite3");
    EXPECT_EQ(local.add({event(1)}), 1);
    EXPECT_EQ(local.by_date("20260904").size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "张三" / "VORANTIS" / "cache.sqlite3"));
}

// add returns the number of rows newly stored, not the number passed in. A row whose seq or
// event_id is already known is skipped without an error.
TEST_F(CacheTest, AddIgnoresKnownSeqAndEventId) {
    EXPECT_EQ(cache->add({event(1)}), 1);
    Json changed = event(1);
    changed["name"] = "别的名字";
    EXPECT_EQ(cache->add({changed}), 0);
    // A fresh seq with a known id: the clash is on event_id alone, and max_seq staying at 1 below
    // shows that seq 2 was not stored.
    Json same_id = event(2);
    same_id["event_id"] = "e1";
    EXPECT_EQ(cache->add({same_id}), 0);
    EXPECT_EQ(cache->add({}), 0);
    const auto rows = cache->by_date("20260904");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], "旭光电子");  // the first one stays
    EXPECT_EQ(cache->max_seq(), 1);
}

TEST_F(CacheTest, FailedAddStoresNothingOfThatCall) {
    Json bad = event(3);
    // Text that is not a number makes the row unusable. It stands last in the list, behind good
    // events, so a partial store would show up in max_seq.
    bad["seq"] = "three";
    EXPECT_THROW(cache->add({event(1), event(2), bad}), std::exception);
    EXPECT_EQ(cache->max_seq(), 0);
    // Rows and cursor go in together or not at all. A cursor of 3 without its rows would claim
    // events the cache does not hold.
    EXPECT_THROW(cache->add_with_cursor({event(1), bad}, 3), std::exception);
    EXPECT_EQ(cache->get_meta("last_seq", "none"), "none");
    // A result of 1 shows that neither failed call left event 1 behind; otherwise it would count
    // as a duplicate and give 0.
    EXPECT_EQ(cache->add({event(1)}), 1);
}

TEST_F(CacheTest, RowsReadBackAsStored) {
    Json full = event(5);
    // A seq sent as the text "5" is accepted and reads back as the number 5.
    full["seq"] = "5";
    full["extra"] = Json::parse(R"({"price": 5.62, "sheet": "五分钟", "valid_time_range": {"op": ">=", "value": "09:35:00"}})");
    // Leaves out most fields and sets name to null, to show that a sparse row is stored and that
    // its missing occurred_at reads back as an empty text.
    Json bare = Json{{"seq", 6}, {"event_id", "e6"}, {"trade_date", "20260904"}, {"name", nullptr}};
    cache->add({full, bare});
    const auto rows = cache->by_date("20260904");
    ASSERT_EQ(rows.size(), 2u);
    // Seq 5 is the second row because seq 6 has no time and sorts before it. The field revokes
    // appears as "" although the event did not set it.
    EXPECT_EQ(rows[1], Json::parse(R"({"seq": 5, "event_id": "e5", "event_type": "BUY", "trade_date": "20260904",
        "occurred_at": "2026-09-04T09:35:00+08:00", "code": "600353", "name": "旭光电子", "strategy": "32A",
        "revokes": "", "extra": {"price": 5.62, "sheet": "五分钟", "valid_time_range": {"op": ">=", "value": "09:35:00"}}})"));
    EXPECT_EQ(rows[0]["extra"], Json::object());
    EXPECT_EQ(rows[0]["occurred_at"], "");  // sorts first as text
    // The stored text of extra, as other tools reading the file see it.
    SQLite::Database db(cache->path().string(), SQLite::OPEN_READWRITE);
    // Compared as text, not as parsed JSON, so key order, the blank after each comma and colon,
    // and unescaped Chinese characters are all part of what is checked.
    EXPECT_EQ(db.execAndGet("SELECT extra FROM signals WHERE seq = 5").getString(),
              R"({"price": 5.62, "sheet": "五分钟", "valid_time_range": {"op": ">=", "value": "09:35:00"}})");
    EXPECT_EQ(db.execAndGet("SELECT extra FROM signals WHERE seq = 6").getString(), "{}");
    // Written past the cache through a second connection. Extra text that does not parse reads
    // back as an empty object, and the rest of the day stays readable.
    db.exec("UPDATE signals SET extra = 'not json' WHERE seq = 5");
    EXPECT_EQ(cache->by_date("20260904")[1]["extra"], Json::object());
}

TEST_F(CacheTest, ExtraTextForFalseLikeValues) {
    // Null, false, zero and the empty containers and text all end up as the same "{}", just like a
    // missing extra.
    for (const char* extra : {"null", "false", "0", "{}", "[]", "\"\""})
        EXPECT_EQ(SignalCache::extra_text(Json{{"extra", Json::parse(extra)}}), "{}") << extra;
    EXPECT_EQ(SignalCache::extra_text(Json::object()), "{}");
    // A list that is not empty is kept as it is; extra does not have to be an object.
    EXPECT_EQ(SignalCache::extra_text(Json{{"extra", Json::parse("[1, [2, 3]]")}}), "[1, [2, 3]]");
}

// Rows are sorted by occurred_at, and seq decides between equal times. 09:35 puts 4 first, 10:05
// is shared by 3 and 6, then 13:00 gives 1 and 13:05 gives 2.
TEST_F(CacheTest, DayListIsInOccurrenceOrderThenSeq) {
    cache->add({event(1, "20260904", "13:00:00"), event(2, "20260904", "13:05:00"), event(3, "20260904", "10:05:00"),
                event(4, "20260904", "09:35:00"), event(5, "20260905", "09:31:00")});
    // Has the same time as seq 3 but is added in a later call, so it tests the tie between equal
    // times.
    Json revoke = event(6, "20260904", "10:05:00");
    revoke["event_type"] = "BUY_CANCEL";
    cache->add({revoke});
    EXPECT_EQ(seqs(cache->by_date("20260904")), (std::vector<std::int64_t>{4, 3, 6, 1, 2}));
    // Trade dates come newest first, the opposite direction to the rows within a day.
    EXPECT_EQ(cache->trade_dates(), (std::vector<std::string>{"20260905", "20260904"}));
    // The date is matched as exact text; the form with dashes is not converted.
    EXPECT_TRUE(cache->by_date("2026-09-04").empty());
}

TEST_F(CacheTest, FillMissingNamesForDisplayOnly) {
    cache->add({event(1, "20260903", "09:35:00", "600865", "百大集团"), event(2, "20260904", "09:40:00", "600865", ""),
                event(3, "20260904", "09:41:00", "000001", "")});
    auto rows = cache->by_date("20260904");
    // The vector is changed in place and returned by reference, which the address comparison
    // confirms. The names come from the cache, but the stored rows are not updated.
    auto& same = cache->fill_missing_names(rows);
    EXPECT_EQ(&same, &rows);
    EXPECT_EQ(rows[0]["name"], "百大集团");  // from another trade date
    EXPECT_EQ(rows[1]["name"], "");          // no named row anywhere
    EXPECT_EQ(cache->by_date("20260904")[0]["name"], "");  // the stored row stays nameless

#ifndef _WIN32  // Windows cannot remove a file the cache holds open
    std::vector<Json> named{event(9)};
    fs::remove(cache->path());  // all named: no connection is opened, so no file appears
    cache->fill_missing_names(named);
    EXPECT_FALSE(fs::exists(cache->path()));
#endif
}

TEST_F(CacheTest, FillMissingNamesTakesTheNewestNamedRowOfEachCode) {
    // The code was renamed twice; a nameless row after it, and a newer nameless row, change nothing.
    cache->add({event(1, "20260901", "09:35:00", "600865", "百大股份"), event(2, "20260902", "09:35:00", "000001", "平安银行"),
                event(3, "20260902", "09:36:00", "600865", "百大集团"), event(4, "20260903", "09:35:00", "600865", "*ST百大"),
                event(5, "20260904", "09:35:00", "600865", ""), event(6, "20260904", "09:36:00", "000001", ""),
                event(7, "20260905", "09:35:00", "600865", "")});
    // Code 600865 has named rows 1, 3 and 4, so row 5 gets the name from 4; the nameless row 7 is
    // newer but offers nothing. Row 6 gets its name from 2. Seq and date rise together here, so
    // the test does not tell which of them decides what is newest.
    auto rows = cache->by_date("20260904");
    cache->fill_missing_names(rows);
    ASSERT_EQ(seqs(rows), (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(rows[0]["name"], "*ST百大");
    EXPECT_EQ(rows[1]["name"], "平安银行");
}

TEST_F(CacheTest, FillMissingNamesForMoreCodesThanOneStatementTakes) {
    // Far beyond the parameters one SQLite statement may bind (32,766 by default).
    constexpr int CODES = 33000;
    std::vector<Json> day;
    // Gives codes 100000 to 132999, one per row and without names. The times are equal, so by_date
    // returns the rows in seq order and the first and last codes sit at the two ends.
    for (int i = 0; i < CODES; ++i) day.push_back(event(100 + i, "20260904", "10:00:00", std::to_string(100000 + i), ""));
    // Names exist just for the first and the last code. If the lookup is split into several
    // statements, losing either the first or the final part shows up here.
    cache->add({event(1, "20260903", "09:35:00", "100000", "首只"), event(2, "20260903", "09:35:00", "132999", "末只")});
    cache->add(day);
    auto rows = cache->by_date("20260904");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(CODES));
    cache->fill_missing_names(rows);
    EXPECT_EQ(rows.front()["name"], "首只");
    EXPECT_EQ(rows.back()["name"], "末只");
    // Row 16500 has code 116500, for which no named row exists, so it must stay empty and not pick
    // up a neighbour's name.
    EXPECT_EQ(rows[CODES / 2]["name"], "");
}

// Which of a day's events later ones withdrew: `revokes` equal to the event_id, byte for byte,
// from a withdrawal of any day, stored before or after its target.
TEST_F(CacheTest, WithdrawnIdsOfADayAreTheEventIdsThatRevokesNamesExactly) {
    // Takes the event by value and returns the changed copy, so it can wrap either a plain event
    // or a withdrawal.
    auto named = [](Json e, const std::string& id) {
        e["event_id"] = id;
        return e;
    };
    // The withdrawal gets its own id from its seq, such as "e20", while revokes holds the id of
    // its target.
    auto withdrawing = [](std::int64_t seq, const std::string& trade_date, const std::string& revokes) {
        Json e = event(seq, trade_date, "09:40:00");
        e["event_type"] = "BUY_CANCEL";
        e["revokes"] = revokes;
        return e;
    };
    // One letter plus 127 more makes 128 characters, a length that must pass uncut.
    const std::string long_id = "L" + std::string(127, 'x');  // at the limit: stored and shown as it is
    cache->add({event(1), event(2), event(3), event(4), named(event(5), "E5"), named(event(6), "e6 "),
                named(event(7), ""), event(8), event(9), named(event(12), long_id), named(event(13), "a%b"),
                event(10, "20260903"), event(11, "20260903")});
    // Four targets of 20260904 are hit: e1, e2, e40 and the long id. Treated as patterns, "e%"
    // would match many ids and "a_b" would match "a%b", so a lookup with LIKE instead of plain
    // equality would return too much.
    cache->add({
        withdrawing(20, "20260904", "e1"),   // the same day
        withdrawing(21, "20260904", "e10"),  // an event of the day before
        withdrawing(14, "20260903", "e2"),   // from another day
        withdrawing(15, "20260904", "e40"),  // stored before its target
        withdrawing(22, "20260904", "e1"),   // the same event withdrawn twice: listed once
        withdrawing(23, "20260904", "e5"),   // "E5": case counts
        withdrawing(24, "20260904", "e6"),   // "e6 ": blanks count
        withdrawing(25, "20260904", ""),     // names nothing, not the event without an id
        withdrawing(26, "20260904", "e%"),   // a pattern is a text like any other
        withdrawing(27, "20260904", "a_b"),
        withdrawing(28, "20260904", "e8" + std::string(200, 'y')),  // begins with an id: not that id
        withdrawing(29, "20260904", long_id),
        named(withdrawing(30, "20260904", "e30"), "e30"),  // names only itself
    });
    // The target of seq 15, added after the withdrawal that names it. The match therefore cannot
    // depend on what was stored when the withdrawal arrived.
    cache->add({event(40)});
    // The order of the returned ids is not part of the contract tested here, so they are sorted
    // before comparing. Capitals sort before small letters, which puts the "L" id first.
    auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sorted(cache->withdrawn_ids("20260904")),
              (std::vector<std::string>{long_id, "e1", "e2", "e40"}));
    // The id is listed under the day of the target, not the day of the withdrawal: e10 belongs to
    // 20260903, though seq 21 withdrew it on 20260904.
    EXPECT_EQ(cache->withdrawn_ids("20260903"), (std::vector<std::string>{"e10"}));
    EXPECT_TRUE(cache->withdrawn_ids("20260905").empty());
}

// The file is outside input: an over-long event_id an older version stored (and the withdrawal
// that names it) comes back cut exactly as by_date reads the row, so the two still match.
TEST_F(CacheTest, WithdrawnIdsAreBoundedAsTheRowsAre) {
    // Far longer than an id that passes uncut, and used in both the target and the withdrawal, so
    // both texts are shortened in the same way.
    const std::string huge(5000, 'h');
    Json target = event(1);
    target["event_id"] = huge;
    Json withdrawal = event(2);
    withdrawal["revokes"] = huge;
    cache->add({target, withdrawal});
    const auto ids = cache->withdrawn_ids("20260904");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_LT(ids[0].size(), 200u);
    // Both rows have the same time, so seq 1, the target, is row 0. A caller compares these two
    // texts to mark a row as withdrawn, so they must be cut at the same length.
    EXPECT_EQ(ids[0], cache->by_date("20260904")[0]["event_id"]);
}

// An item without a code is dropped. One without sort_order takes its position in the incoming
// list, counted with the dropped item: 600865 is at index 1 and 301396 at index 2. The explicit 0
// moves ZQ from last to first.
TEST_F(CacheTest, CandidatesReplaceAsAWhole) {
    cache->replace_candidates(Json::parse(R"({"revision": 3, "source_date": "20260904", "generated_at": "g",
        "items": [{"strategy": "32A", "name": "无代码"}, {"strategy": "32A", "code": "600865", "name": "百大集团"},
                  {"strategy": "二波首板", "code": "301396"}, {"strategy": "ZQ", "code": "1", "sort_order": 0}]})"));
    EXPECT_EQ(cache->candidate_snapshot(), Json::parse(R"({"source_date": "20260904", "generated_at": "g",
        "updated_at": "", "revision": 3, "items": [
        {"strategy": "ZQ", "code": "1", "name": "", "sort_order": 0},
        {"strategy": "32A", "code": "600865", "name": "百大集团", "sort_order": 1},
        {"strategy": "二波首板", "code": "301396", "name": "", "sort_order": 2}]})"));
    cache->add({event(1)});
    // Strategies come from events and candidates together. 32A occurs in both but is listed once,
    // and the names are in text order.
    EXPECT_EQ(cache->strategies(), (std::vector<std::string>{"32A", "ZQ", "二波首板"}));

    // A bad item keeps the previous snapshot whole.
    EXPECT_THROW(cache->replace_candidates(Json::parse(R"({"revision": 4, "items": [{"strategy": "A", "code": "1"}, 7]})")),
                 std::exception);
    // Here the sort_order has the wrong type. The item is otherwise complete, so the whole
    // replacement must fail on that one field.
    EXPECT_THROW(cache->replace_candidates(Json::parse(R"({"revision": 4, "items": [{"strategy": "A", "code": "1", "sort_order": "x"}]})")),
                 std::exception);
    EXPECT_THROW(cache->replace_candidates(Json::parse(R"({"revision": "four"})")), std::exception);
    // Revision and items are checked separately, because a replacement that was half undone could
    // keep one and lose the other.
    EXPECT_EQ(cache->candidate_snapshot()["revision"], 3);
    EXPECT_EQ(cache->candidate_snapshot()["items"].size(), 3u);

    // A snapshot without items is valid and means an empty list; the three earlier candidates must
    // not stay.
    cache->replace_candidates(Json::parse(R"({"revision": 5, "source_date": "20260905"})"));
    EXPECT_EQ(cache->candidate_snapshot()["items"], Json::array());
    EXPECT_EQ(cache->candidate_snapshot()["source_date"], "20260905");
}

// The results follow text order, not calendar dates. "2026-09-04" sorts below "20260904" because a
// dash comes before the digits, "x-bad" sorts above the upper end, and "202609041" falls between
// "20260904" and "20260911", so it stays.
TEST_F(CacheTest, PurgeKeepsAWindowAroundTodayAndNothingForEver) {
    // On 2026-09-04 at 10:00 the cache keeps the trade dates 20260904 to 20260911.
    const struct {
        const char* trade_date;
        bool kept;
    } cases[] = {
        {"20260903", false},   {"20260904", true},  {"20260905", true},  {"20260911", true},
        {"20260912", false},   {"20261231", false}, {"99991231", false}, {"", false},
        {"2026-09-04", false}, {"x-bad", false},    {"202609041", true},  // leaves the window tomorrow
    };
    std::vector<Json> rows;
    // Seq and event_id differ for each case, so no row is dropped as a duplicate.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.push_back(
            Json{{"seq", i + 1}, {"event_id", "e" + std::to_string(i)}, {"trade_date", cases[i].trade_date}});
    // Stops the test unless all eleven rows went in; otherwise the cases that expect no row would
    // pass without testing the purge.
    ASSERT_EQ(cache->add(rows), static_cast<int>(std::size(cases)));
    cache->purge_expired(make_local(2026, 9, 4, 10, 0));
    for (const auto& c : cases)
        EXPECT_EQ(cache->by_date(c.trade_date).size(), c.kept ? 1u : 0u) << c.trade_date;
    // Whatever a row's text, it does not outlast its window: a week on, the cache is empty.
    cache->purge_expired(make_local(2026, 9, 12, 10, 0));
    // The lower end is now 20260912, and the four rows that survived the first purge, "202609041"
    // among them, sort below it.
    EXPECT_EQ(cache->max_seq(), 0);
}

TEST_F(CacheTest, PurgeKeepsMetaAndCandidatesResetEmptiesAll) {
    cache->add({event(1, "20260903"), event(2, "20260904"), Json{{"seq", 3}, {"event_id", "e3"}, {"trade_date", ""}},
                Json{{"seq", 4}, {"event_id", "e4"}, {"trade_date", "x-bad"}}});
    // Given as a number, read back below as the text "4".
    cache->set_meta("last_seq", 4);
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, "ds-1");
    cache->replace_candidates(Json::parse(R"({"revision": 1, "items": [{"strategy": "A", "code": "1"}]})"));
    // The empty trade date below every floor, letters above every horizon.
    EXPECT_EQ(cache->purge_expired(make_local(2026, 9, 4, 8, 59, 59)), 2);
    EXPECT_EQ(cache->by_date("x-bad").size(), 0u);
    // The trade day turns over at 09:00, not at midnight. One second earlier 20260903 was still
    // inside the window and the purge took just the empty date and "x-bad"; now the row of the 3rd
    // goes as well.
    EXPECT_EQ(cache->purge_expired(make_local(2026, 9, 4, 9, 0)), 1);  // the 3rd
    EXPECT_EQ(seqs(cache->by_date("20260904")), std::vector<std::int64_t>{2});
    // The cursor still says 4 although row 4 is gone. Purging old rows must not move it back, or
    // the purged events would count as not yet received.
    EXPECT_EQ(cache->get_meta("last_seq"), "4");
    EXPECT_EQ(cache->candidate_snapshot()["revision"], 1);

    // Unlike the purge, reset also clears meta and candidates, so both the server id and the
    // cursor read as missing afterwards.
    cache->reset();
    EXPECT_EQ(cache->max_seq(), 0);
    EXPECT_EQ(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), "");
    EXPECT_EQ(cache->get_meta("last_seq"), "");
    EXPECT_EQ(cache->candidate_snapshot()["revision"], 0);
    EXPECT_TRUE(cache->strategies().empty());
}

TEST_F(CacheTest, ReceiverAndUiThreadsAtOnceLoseNothing) {
    constexpr int N = 400;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    // An exception that leaves a thread function ends the whole process. The reader stores it
    // here, and the main thread looks at it after join, when the reader can no longer write to it.
    std::exception_ptr reader_error;
    std::thread reader([&] {
        try {
            while (writing) {
                const auto rows = cache->by_date("20260904");
                // The events share one time, so seq must rise strictly. A repeated or misplaced
                // row in a read taken between two writes would break that.
                for (std::size_t i = 1; i < rows.size(); ++i)
                    if (rows[i]["seq"] <= rows[i - 1]["seq"]) throw std::runtime_error("rows out of order");
                cache->trade_dates();
                cache->max_seq();
                ++reads;
            }
        } catch (...) {
            reader_error = std::current_exception();
        }
    });
    for (int i = 1; i <= N; ++i) {
        // Alternates the two ways of writing: even numbers store row and cursor in one call, odd
        // numbers in two, so the reader runs against both.
        if (i % 2 == 0) {
            cache->add_with_cursor({event(i)}, i);
        } else {
            cache->add({event(i)});
            cache->set_meta("last_seq", i);
        }
    }
    // Has to come before join, because the reader loops until this flag turns false.
    writing = false;
    reader.join();
    if (reader_error) std::rethrow_exception(reader_error);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(cache->by_date("20260904").size(), static_cast<std::size_t>(N));
    // The last number, 400, is even, so this value was written by add_with_cursor.
    EXPECT_EQ(cache->get_meta("last_seq"), std::to_string(N));
}

TEST_F(CacheTest, LockHeldPastTheBusyTimeoutReachesTheCaller) {
    // The second argument is the busy timeout in milliseconds, kept short so the test does not
    // wait long for the lock.
    SignalCache quick(cache->path(), 300);
    SQLite::Database other(cache->path().string(), SQLite::OPEN_READWRITE);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take it no earlier than the
    // first write.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO meta (key, value) VALUES ('x', 'y')");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(quick.add({event(1)}), SQLite::Exception);
    // Slightly below the 300 set above, to leave room for the granularity of the wait. An add that
    // failed at once would not reach it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));  // it did wait
    EXPECT_EQ(quick.by_date("20260904").size(), 0u);  // readers go on meanwhile
    other.exec("ROLLBACK");
    // The same object works again once the lock is gone, and the result 1 shows that the failed
    // add had stored nothing.
    EXPECT_EQ(quick.add({event(1)}), 1);
}

// File modes, links and owners: POSIX only (Windows keeps the profile private with its ACLs).
#ifndef _WIN32
// The cache holds the user's signals: only they may read it, whatever the umask, and it is
// never opened through a link someone put in its place.
TEST(CacheFiles, PrivateWhateverTheUmask) {
    using vorantis::test::mode_of;
    vorantis::test::TempDir temp{"vorantis-cache-modes"};
    // With a umask of 0 the system takes no permission bits away, so the modes checked below have
    // to come from the cache itself.
    const vorantis::test::ScopedUmask umask(0);
    const fs::path folder = temp / "VORANTIS";
    const fs::path file = folder / "cache.sqlite3";
    {
        // Lives in its own block so that the file is closed before its mode is changed and it is
        // opened again.
        SignalCache cache(file);
        cache.add({event(1)});  // the log and the shared memory exist while the cache is open
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(mode_of(fs::path(file.string() + "-wal")), 0600u);
        EXPECT_EQ(mode_of(fs::path(file.string() + "-shm")), 0600u);
    }
    // Files an older version left readable by everyone are private at the next start.
    fs::permissions(file, fs::perms(0644));
    // An empty journal file, made here by hand, to check that the files beside the database are
    // made private too, not just the database.
    std::ofstream(file.string() + "-journal").close();
    fs::permissions(file.string() + "-journal", fs::perms(0644));
    SignalCache again(file);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(fs::path(file.string() + "-journal")), 0600u);
    EXPECT_EQ(again.max_seq(), 1);
}

TEST(CacheFiles, ALinkAtTheCacheIsNotFollowed) {
    vorantis::test::TempDir temp{"vorantis-cache-link"};
    const fs::path folder = temp / "VORANTIS";
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);
    {
        // Closed at the end of the block, before its bytes are read, so the copy used for
        // comparison is the final content of the file.
        SignalCache victim(elsewhere / "victim.sqlite3");
        victim.add({event(7)});
    }
    const std::string victim_bytes = vorantis::test::file_bytes(elsewhere / "victim.sqlite3");
    const struct {
        const char* what;
        fs::path target;
    } cases[] = {
        {"a link to another database", elsewhere / "victim.sqlite3"},
        {"a link to nothing", elsewhere / "made-through-link.sqlite3"},
    };
    for (const auto& c : cases) {
        // Starts each case with a new folder holding nothing but the link.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_symlink(c.target, folder / "cache.sqlite3");
        try {
            SignalCache cache(folder / "cache.sqlite3");
            ADD_FAILURE() << c.what << ": opened";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // The message must name the path as the user gave it, not the target of the link, and
            // the next check looks for the word for "link", so a different failure does not pass
            // for this refusal.
            EXPECT_NE(text.find((folder / "cache.sqlite3").string()), std::string::npos) << text;
            EXPECT_NE(text.find("链接"), std::string::npos) << text;
        }
        // SQLite can create a missing file when it opens one, and through the dangling link that
        // file would appear here.
        EXPECT_FALSE(fs::exists(elsewhere / "made-through-link.sqlite3")) << c.what;
        EXPECT_EQ(vorantis::test::file_bytes(elsewhere / "victim.sqlite3"), victim_bytes) << c.what;
        // A log beside the target would show that the database had been opened through the link,
        // even if its bytes stayed the same.
        EXPECT_FALSE(fs::exists(elsewhere / "victim.sqlite3-wal")) << c.what;
    }
}

TEST(CacheFiles, AFolderOthersMayWriteToIsRefused) {
    vorantis::test::TempDir temp{"vorantis-cache-shared"};
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"group may write", [](const fs::path& d) { fs::permissions(d, fs::perms(0775)); }, "允许其他用户写入"},
        {"others may write", [](const fs::path& d) { fs::permissions(d, fs::perms(01777)); }, "允许其他用户写入"},
        {"another user's",
         [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), vorantis::test::OTHER_UID, -1), 0); },
         "属于其他用户"},
    };
    for (const auto& c : cases) {
        // Giving a folder to another user needs special rights. Without them this one case is
        // skipped and the two permission cases still run.
        if (std::string(c.reason) == "属于其他用户" && !vorantis::test::can_chown()) continue;
        const fs::path folder = temp / "VORANTIS";
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(folder);
        try {
            SignalCache cache(folder / "cache.sqlite3");
            ADD_FAILURE() << c.what << ": opened";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // rfind with position 0 tests whether the text starts with this prefix. The reason may
            // follow anywhere after it, so it is searched separately.
            EXPECT_EQ(text.rfind("无法打开本地信号缓存 " + (folder / "cache.sqlite3").string(), 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        // The folder must be checked before the database is created; a refusal that came later
        // would leave an empty file behind.
        EXPECT_FALSE(fs::exists(folder / "cache.sqlite3")) << c.what;
    }
}

TEST(CacheFiles, TheUsersOwnLinkToTheFolderIsFollowed) {
    vorantis::test::TempDir temp{"vorantis-cache-folder-link"};
    fs::create_directories(temp / "real");
    // Private and owned by the user, so the folder behind the link meets the conditions the
    // previous test checks and the link itself is the one thing being tested.
    fs::permissions(temp / "real", fs::perms(0700));
    fs::create_symlink(temp / "real", temp / "link");
    SignalCache cache(temp / "link" / "cache.sqlite3");
    EXPECT_EQ(cache.add({event(3)}), 1);
    std::thread([&] { EXPECT_EQ(cache.max_seq(), 3); }).join();  // a connection of another thread
    // symlink_status does not follow a link at the end of the path, so this shows a real file in
    // the real folder.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / "real" / "cache.sqlite3")));
}

#endif

}  // namespace
