// The pieces the running client builds on: the persist step and the cursor sources, the
// start-up reset decision, the candidate revision gate and fetch, the status texts, and
// number texts that do not depend on the process locale.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "common/console.h"
#include "common/text.h"
#include "common/stop_signal.h"
#include "common/text.h"
#include "service/candidates.h"
#include "service/connection_state.h"
#include "service/health.h"
#include "state/alerts.h"
#include "state/event_bounds.h"
#include "state/persist.h"
#include "state/store.h"
#include "support/dev_fixture.h"
#include "support/temp_dir.h"
#include "visual/conditions.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;

// Builds a BUY event whose id follows from its number: seq 5 gives "e5". `occurred_at` is the same
// for every event, so in these tests an event expires through its `trade_date` alone. A test that
// needs a duplicate id overwrites `event_id` afterwards.
Json event(std::int64_t seq, const std::string& trade_date) {
    return Json{{"seq", seq},          {"event_id", "e" + std::to_string(seq)}, {"event_type", "BUY"},
                {"trade_date", trade_date}, {"occurred_at", "2026-09-04T09:35:12+08:00"}, {"code", "600353"}};
}

// Each test gets a cache in a file of its own, not in memory, so that a test can open the same
// file through a second handle. `cache` is declared after `temp` and is therefore destroyed first,
// which closes the file before the directory object goes.
class PersistTest : public testing::Test {
protected:
    vorantis::test::TempDir temp{"vorantis-persist"};
    vorantis::SignalCache cache{temp / "cache.sqlite3"};
    // Fixed, so that 20260904 is the current day and 20260901 counts as expired on whatever day
    // the tests run.
    const vorantis::LocalTime now = vorantis::make_local(2026, 9, 4, 10, 0, 0);
};

TEST_F(PersistTest, RetainedEventIsStoredAndTheCursorMovesForExpiredOnesToo) {
    EXPECT_EQ(vorantis::persist_event(cache, event(5, "20260904"), 0, now).cursor, 5);
    EXPECT_EQ(vorantis::persist_event(cache, event(6, "20260901"), 5, now).cursor, 6);  // expired: cursor only
    // The two numbers part here: max_seq looks at the events held (5), the stored cursor also
    // counts the expired event that was passed over (6).
    EXPECT_EQ(cache.max_seq(), 5);
    EXPECT_EQ(cache.by_date("20260901").size(), 0u);
    EXPECT_EQ(vorantis::stored_cursor(cache), 6);
    // The in-memory cursor ahead of the event (an event without seq) keeps the larger one.
    EXPECT_EQ(vorantis::persist_event(cache, Json{{"event_id", "x"}}, 9, now).cursor, 9);
    EXPECT_EQ(vorantis::stored_cursor(cache), 9);
}

TEST_F(PersistTest, OnlyAnEventTheCacheDidNotHoldCountsAsNew) {
    // Whether an event may be announced: the same event again under another seq must not be.
    Json same_id_new_seq = event(3, "20260904");
    same_id_new_seq["event_id"] = "e1";
    const struct {
        const char* what;
        Json event;
        bool stored_new;
        std::int64_t cursor;
    } cases[] = {
        {"first sight", event(1, "20260904"), true, 1},
        {"another event", event(2, "20260904"), true, 2},
        {"known event_id under a new seq", same_id_new_seq, false, 3},
        {"known seq", event(2, "20260904"), false, 3},
        {"expired: not stored", event(4, "20260901"), false, 4},
    };
    // Each outcome's cursor is the input of the next call, so the rows depend on their order.
    // "known seq" brings seq 2 while the cursor is at 3, and the cursor stays at 3.
    std::int64_t cursor = 0;
    for (const auto& c : cases) {
        const auto outcome = vorantis::persist_event(cache, c.event, cursor, now);
        EXPECT_EQ(outcome.stored_new, c.stored_new) << c.what;
        EXPECT_EQ(outcome.cursor, c.cursor) << c.what;
        cursor = outcome.cursor;
    }
    // Five events leave two rows; the cursor is at 4 because the expired event moved it as well.
    EXPECT_EQ(cache.by_date("20260904").size(), 2u);
    EXPECT_EQ(vorantis::stored_cursor(cache), 4);
}

TEST_F(PersistTest, ABatchIsStoredWholeOrNotAtAll) {
    Json repeat = event(3, "20260904");
    repeat["event_id"] = "e1";
    const auto outcomes =
        vorantis::persist_events(cache, {event(1, "20260904"), event(2, "20260901"), repeat}, 0, now);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].stored_new);
    EXPECT_FALSE(outcomes[1].stored_new);  // expired
    EXPECT_FALSE(outcomes[2].stored_new);  // the first one again, in the same read
    EXPECT_EQ(outcomes[1].cursor, 2);
    EXPECT_EQ(outcomes[2].cursor, 3);
    EXPECT_EQ(vorantis::stored_cursor(cache), 3);

    // One event that cannot be stored refuses the read: nothing of it, cursor unchanged.
    Json broken = event(5, "20260904");
    broken["seq"] = "five";
    // Event 4 is sound and comes first, so it would be in the cache if the events were committed
    // one by one.
    EXPECT_ANY_THROW(vorantis::persist_events(cache, {event(4, "20260904"), broken}, 3, now));
    // 1 and not 3: of the first batch seq 2 was expired and seq 3 repeated the id of event 1, so
    // only event 1 is held.
    EXPECT_EQ(cache.max_seq(), 1);
    EXPECT_EQ(vorantis::stored_cursor(cache), 3);
}

TEST_F(PersistTest, StoredCursorNeverGoesBackwards) {
    // With an empty list of events only the cursor is written.
    cache.add_with_cursor({}, 10);
    cache.add_with_cursor({}, 5);  // a late writer with an older value
    EXPECT_EQ(cache.get_meta(vorantis::META_LAST_SEQ), "10");
    cache.raise_cursor(3);
    EXPECT_EQ(vorantis::stored_cursor(cache), 10);
    cache.raise_cursor(12);
    EXPECT_EQ(vorantis::stored_cursor(cache), 12);
    // A reset is the way back to a lower value: after it the 12 no longer holds the cursor up, and
    // raising to 0 leaves it at 0.
    cache.reset();
    cache.raise_cursor(0);
    EXPECT_EQ(vorantis::stored_cursor(cache), 0);
}

TEST_F(PersistTest, StoredCursorReadingAndResume) {
    EXPECT_EQ(vorantis::stored_cursor(cache), 0);  // missing
    cache.set_meta(vorantis::META_LAST_SEQ, "");
    EXPECT_EQ(vorantis::stored_cursor(cache), 0);
    cache.set_meta(vorantis::META_LAST_SEQ, " 118 ");
    EXPECT_EQ(vorantis::stored_cursor(cache), 118);
    // Blanks around the number are accepted, anything else after the digits is an error. Reading
    // it as 11 or as 0 would silently resume from the wrong place.
    cache.set_meta(vorantis::META_LAST_SEQ, "11x");
    EXPECT_THROW(vorantis::stored_cursor(cache), std::runtime_error);
    // The largest of the first three arguments wins, whichever of them it is. The optional fourth
    // is the cursor given up by a reset: 57 and 40 are not above 57 and are ignored, leaving 2,
    // while 60 is above it and counts.
    EXPECT_EQ(vorantis::resume_cursor(120, 118, 121), 121);
    EXPECT_EQ(vorantis::resume_cursor(120, 0, 0), 120);
    EXPECT_EQ(vorantis::resume_cursor(0, 7, 3), 7);
    // A settings cursor at or below the one a reset gave up may be a stale copy of it.
    EXPECT_EQ(vorantis::resume_cursor(57, 2, 2, 57), 2);
    EXPECT_EQ(vorantis::resume_cursor(40, 2, 2, 57), 2);
    EXPECT_EQ(vorantis::resume_cursor(60, 2, 2, 57), 60);  // written after the reset
    EXPECT_EQ(vorantis::resume_cursor(57, 2, 2, std::nullopt), 57);
}

TEST_F(PersistTest, DataSetResetAndLoweredCursorAreWholeOrNothing) {
    vorantis::persist_events(cache, {event(1, "20260904"), event(2, "20260904"), event(9, "20260904")}, 0,
                             now);
    cache.set_meta(vorantis::META_SERVER_INSTANCE_ID, "X");
    EXPECT_FALSE(cache.discarded_seq().has_value());

    // Events above the service's highest (5) go; the cursor is the last event held, not 5.
    const auto lowered = cache.lower_cursor(5, 9);
    EXPECT_EQ(lowered.dropped, 1);
    EXPECT_EQ(lowered.cursor, 2);
    EXPECT_EQ(vorantis::stored_cursor(cache), 2);
    EXPECT_EQ(cache.max_seq(), 2);
    EXPECT_EQ(cache.discarded_seq(), 9);
    EXPECT_EQ(cache.get_meta(vorantis::META_SERVER_INSTANCE_ID), "X");

    // A reset keeps the largest cursor ever given up and records the new identity with cursor 0.
    cache.reset_data_set("Y", 4);
    EXPECT_EQ(cache.max_seq(), 0);
    EXPECT_EQ(cache.get_meta(vorantis::META_LAST_SEQ), "0");
    EXPECT_EQ(cache.get_meta(vorantis::META_SERVER_INSTANCE_ID), "Y");
    EXPECT_EQ(cache.discarded_seq(), 9);

    // Nothing is left: everything the service holds comes again.
    EXPECT_EQ(cache.lower_cursor(3, 8).cursor, 0);

    // Cut short by a lock held elsewhere: nothing changed.
    vorantis::persist_events(cache, {event(2, "20260904")}, 3, now);
    vorantis::SignalCache blocked(temp / "cache.sqlite3", 100);
    SQLite::Database locker((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the other
    // handle cannot write until the ROLLBACK.
    locker.exec("BEGIN IMMEDIATE");
    EXPECT_ANY_THROW(blocked.reset_data_set("Z", 50));
    locker.exec("ROLLBACK");
    // Had any step of the reset gone through, the identity would be "Z", the event gone or the
    // given-up cursor 50.
    EXPECT_EQ(cache.get_meta(vorantis::META_SERVER_INSTANCE_ID), "Y");
    EXPECT_EQ(cache.max_seq(), 2);
    EXPECT_EQ(cache.discarded_seq(), 9);
}

TEST_F(PersistTest, EachThreadHasItsOwnConnection) {
    // The receiver thread writes while the UI thread reads; neither waits on a shared handle.
    std::thread writer([&] {
        for (int i = 1; i <= 200; ++i) vorantis::persist_event(cache, event(i, "20260904"), i - 1, now);
    });
    // Reads while the writer is still working, until all 200 events are visible. A failing read or
    // a lost event would show here.
    std::size_t seen = 0;
    while (seen < 200) seen = cache.by_date("20260904").size();
    // The writer's last call must have returned before the final state is compared, and a
    // std::thread may not be destroyed while it is joinable.
    writer.join();
    EXPECT_EQ(cache.max_seq(), 200);
    EXPECT_EQ(vorantis::stored_cursor(cache), 200);
}

TEST_F(PersistTest, DeepExtraInTheFileReadsAsEmpty) {
    // A row written by anything else is outside input too.
    cache.add({event(1, "20260904")});
    {
        // Written past the cache's own checks, through a handle that is closed at the end of the
        // block. The text is well-formed JSON, but nested 100,000 levels deep.
        SQLite::Database db((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE signals SET extra = '" + std::string(100000, '[') + std::string(100000, ']') + "'");
    }
    const auto rows = cache.by_date("20260904");
    // The row itself must survive: only its `extra` is replaced by an empty object.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["extra"], Json::object());
}

TEST(EventBounds, EachFieldIsCutOrTheEventRefused) {
    using vorantis::bound_event;
    // 1,048,576 bytes, far above the length of any cut result in the table.
    const std::string mib(1 << 20, 'A');
    const std::string han = "旭光电子";  // three bytes a character: a cut must not split one
    std::string long_han;
    for (int i = 0; i < 100; ++i) long_han += han;
    const struct {
        const char* what;
        const char* key;
        Json value;
        // A cut text ends in an ellipsis that counts towards the limit: limit - 1 characters and
        // "…". The list is first written out as JSON text, so its two opening characters [" count
        // too, which leaves limit - 3 of its letters.
        Json stored;  // the field as kept; null: the event is refused
        bool changed;
    } cases[] = {
        {"ordinary name", "name", "旭光电子", "旭光电子", false},
        {"name at its limit", "name", std::string(vorantis::MAX_LABEL_LENGTH, 'N'),
         std::string(vorantis::MAX_LABEL_LENGTH, 'N'), false},
        {"1 MiB name", "name", mib, std::string(vorantis::MAX_LABEL_LENGTH - 1, 'A') + "…", true},
        {"long name of Han characters", "name", long_han,
         vorantis::code_point_slice(long_han, 0, vorantis::MAX_LABEL_LENGTH - 1) + "…", true},
        {"strategy", "strategy", mib, std::string(vorantis::MAX_LABEL_LENGTH - 1, 'A') + "…", true},
        {"code", "code", mib, std::string(vorantis::MAX_KEY_TEXT_LENGTH - 1, 'A') + "…", true},
        {"event_type", "event_type", mib, std::string(vorantis::MAX_KEY_TEXT_LENGTH - 1, 'A') + "…", true},
        {"trade_date", "trade_date", mib, std::string(vorantis::MAX_KEY_TEXT_LENGTH - 1, 'A') + "…", true},
        {"occurred_at", "occurred_at", mib, std::string(vorantis::MAX_TIME_TEXT_LENGTH - 1, 'A') + "…", true},
        {"revokes", "revokes", mib, std::string(vorantis::MAX_EVENT_ID_LENGTH - 1, 'A') + "…", true},
        {"a name that is a large list", "name", Json::array({mib}),
         "[\"" + std::string(vorantis::MAX_LABEL_LENGTH - 3, 'A') + "…", true},
        {"a number stays a number", "name", 12345, 12345, false},
        {"event_id at its limit", "event_id", std::string(vorantis::MAX_EVENT_ID_LENGTH, 'i'),
         std::string(vorantis::MAX_EVENT_ID_LENGTH, 'i'), false},
        {"over-long event_id", "event_id", std::string(vorantis::MAX_EVENT_ID_LENGTH + 1, 'i'), nullptr,
         false},
    };
    for (const auto& c : cases) {
        Json in = event(7, "20260904");
        in[c.key] = c.value;
        const auto out = bound_event(in);
        // The over-long event_id is the one refused and not cut. A shortened id could equal that
        // of another event, and an event with a known id is not stored as new.
        EXPECT_EQ(out.refused, c.stored.is_null()) << c.what;
        EXPECT_EQ(out.changed, c.changed) << c.what;
        // There is a notice exactly when something was cut or refused. A refused event counts as
        // unchanged, so `changed` alone does not tell that all went well.
        EXPECT_EQ(out.notice.empty(), !c.changed && !out.refused) << c.what;
        EXPECT_LT(out.notice.size(), 300u) << c.what;  // says what, quotes nothing
        if (c.stored.is_null()) {
            EXPECT_NE(out.notice.find("seq=7"), std::string::npos) << out.notice;
            continue;
        }
        EXPECT_EQ(out.event[c.key], c.stored) << c.what;
        // Takes the tested key out of both sides, so that what remains must be equal field by
        // field.
        Json others = out.event;
        others.erase(c.key);
        Json want = in;
        want.erase(c.key);
        EXPECT_EQ(others, want) << c.what;  // the other fields untouched
    }
}

TEST(EventBounds, AnOverLargeExtraKeepsItsShortKnownKeys) {
    const Json seal{
        {"field", "maxSeal"}, {"op", ">="}, {"value", 5000.0}, {"unit", "万元"}, {"value_yuan", 5.0e7}};
    Json small = event(1, "20260904");
    small["extra"] =
        Json{{"current_pct", 17.62}, {"limit_pct", 19.99}, {"max_seal_condition", seal}, {"note", "x"}};
    // The bound applies to the size of `extra` as a whole; below it no key is looked at, not even
    // "note".
    EXPECT_FALSE(vorantis::bound_event(small).changed);  // unknown keys of a small extra are kept

    Json large = small;
    // The long note is what makes `extra` too large. Both added keys then go, for different
    // reasons: "note" is not a known key, and "sheet" is known but has 1,000 characters.
    large["extra"]["note"] = std::string(100000, 'x');
    large["extra"]["sheet"] = std::string(1000, 's');  // known, but too long to be kept
    const auto out = vorantis::bound_event(large);
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(out.event["extra"],
              (Json{{"current_pct", 17.62}, {"limit_pct", 19.99}, {"max_seal_condition", seal}}));
    EXPECT_NE(out.notice.find("extra"), std::string::npos) << out.notice;

    // An over-large `extra` that is not an object has no keys to keep, so an empty object takes
    // its place.
    Json list = event(2, "20260904");
    list["extra"] = Json::array({std::string(100000, 'x')});
    EXPECT_EQ(vorantis::bound_event(list).event["extra"], Json::object());
    // Measures the text form that the cache makes of `extra`, since the limit is in bytes.
    EXPECT_LE(vorantis::SignalCache::extra_text(vorantis::bound_event(list).event).size(),
              vorantis::MAX_EXTRA_BYTES);
}

TEST_F(PersistTest, AnOverLongEventIsStoredCutOrPassedNeverRefused) {
    Json huge = event(1, "20260904");
    huge["name"] = std::string(1 << 20, 'A');
    Json bad_id = event(2, "20260904");
    bad_id["event_id"] = std::string(1000, 'i');
    // One batch with a field to cut, an event to refuse and an ordinary one. Unlike an unreadable
    // seq, neither of the first two makes the call throw or holds back the event behind it.
    const auto outcomes = vorantis::persist_events(cache, {huge, bad_id, event(3, "20260904")}, 0, now);
    ASSERT_EQ(outcomes.size(), 3u);

    // Cut and stored: the outcome carries the stored form, to be shown instead.
    EXPECT_TRUE(outcomes[0].stored_new);
    // `bounded` is filled only where the stored event differs from the one received, so it has to
    // be checked before it is dereferenced.
    ASSERT_TRUE(outcomes[0].bounded.has_value());
    EXPECT_EQ((*outcomes[0].bounded)["name"], std::string(vorantis::MAX_LABEL_LENGTH - 1, 'A') + "…");
    EXPECT_NE(outcomes[0].notice.find("name"), std::string::npos) << outcomes[0].notice;
    // Passed: not stored, the cursor past it, so that the next connection does not bring it again.
    EXPECT_FALSE(outcomes[1].stored_new);
    EXPECT_FALSE(outcomes[1].bounded.has_value());
    EXPECT_EQ(outcomes[1].cursor, 2);
    EXPECT_NE(outcomes[1].notice.find("event_id"), std::string::npos) << outcomes[1].notice;
    // The next event as ever.
    EXPECT_TRUE(outcomes[2].stored_new);
    EXPECT_FALSE(outcomes[2].bounded.has_value());
    EXPECT_TRUE(outcomes[2].notice.empty());

    const auto rows = cache.by_date("20260904");
    // Events 1 and 3, in this order; the refused event 2 left no row and no gap in the cursor.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], (*outcomes[0].bounded)["name"]);
    EXPECT_EQ(rows[1]["seq"], 3);
    EXPECT_EQ(vorantis::stored_cursor(cache), 3);
    // An expired event is passed without a word, whatever its length.
    Json old = event(4, "20260901");
    old["name"] = std::string(1 << 20, 'A');
    // Expiry decides first: the same name in a current event is cut and produces a notice.
    EXPECT_TRUE(vorantis::persist_event(cache, old, 3, now).notice.empty());
}

TEST_F(PersistTest, LongTextsInTheFileReadBackCut) {
    // A cache written before the bounds (or by anything else) is read under them.
    cache.add({event(1, "20260904")});
    {
        SQLite::Database db((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
        // Goes straight to the table, so that no bound is applied on writing and the cut must come
        // from reading. There is no WHERE because the table holds a single row.
        SQLite::Statement st(db, "UPDATE signals SET name = ?, extra = ?");
        st.bind(1, std::string(1 << 20, 'A'));
        st.bind(2, Json{{"price", 5.62}, {"junk", std::string(100000, 'x')}}.dump());
        st.exec();
    }
    const auto rows = cache.by_date("20260904");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], std::string(vorantis::MAX_LABEL_LENGTH - 1, 'A') + "…");
    // The same rule as for an incoming event: the short known key stays, the large unknown one
    // goes.
    EXPECT_EQ(rows[0]["extra"], (Json{{"price", 5.62}}));
    EXPECT_EQ(rows[0]["code"], "600353");
}

TEST(ResetDecision, Table) {
    // `health` is the service's answer; `recorded` and `cursor` are what the client holds. Equal
    // identities never reset here: with the cursor at 57 and the service's highest at 4, the
    // cursor is lowered to 4. With no identity from the service, a highest number below the cursor
    // does reset: 40 < 57.
    const struct {
        const char* what;
        Json health;
        std::string recorded;
        std::int64_t cursor;
        bool reset;
        std::string reason;
        // The identity to write down afterwards. Empty means nothing to write: the identity is
        // unchanged or the service gave none.
        std::string record;
        // Has a default so that most rows can leave it out. A stated max_seq of 0 lowers the
        // cursor to 0, while an empty text counts as not stated and lowers nothing.
        std::optional<std::int64_t> lower_to = std::nullopt;
    } cases[] = {
        {"fresh install", {{"instance_id", "X"}, {"max_seq", 10}}, "", 0, false, "", "X"},
        {"data without identity",
         {{"instance_id", "X"}},
         "",
         57,
         true,
         "本地已有数据但未记录服务端身份",
         "X"},
        {"same identity", {{"instance_id", "X"}}, "X", 57, false, "", ""},
        {"changed identity",
         {{"instance_id", "bbbbbbbbbbbb"}},
         "aaaaaaaaaaaa",
         57,
         true,
         "服务端身份已变（aaaaaaaa… → bbbbbbbb…）",
         "bbbbbbbbbbbb"},
        {"no identity, service ahead", {{"max_seq", 100}}, "K", 57, false, "", ""},
        {"no identity, service behind",
         {{"max_seq", 40}},
         "K",
         57,
         true,
         "服务端 max_seq=40 < 本地 last_seq=57",
         ""},
        {"nothing at all", Json::object(), "", 57, true, "服务端 max_seq=0 < 本地 last_seq=57", ""},
        {"nothing at all, fresh", Json::object(), "", 0, false, "", ""},
        {"same identity, cursor above the service's highest",
         {{"instance_id", "X"}, {"max_seq", 4}},
         "X",
         57,
         false,
         "",
         "",
         4},
        {"same identity, service ahead", {{"instance_id", "X"}, {"max_seq", 60}}, "X", 57, false, "", ""},
        {"same identity, no max_seq stated", {{"instance_id", "X"}, {"max_seq", ""}}, "X", 57, false, "", ""},
        {"same identity, empty data set", {{"instance_id", "X"}, {"max_seq", 0}}, "X", 57, false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = vorantis::decide_reset(c.health, c.recorded, c.cursor);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->reset, c.reset);
        EXPECT_EQ(d->reason, c.reason);
        EXPECT_EQ(d->record_identity, c.record);
        EXPECT_EQ(d->lower_to, c.lower_to);
    }
    // An unreadable max_seq gives no decision at all, which is different from a decision not to
    // reset. A caller has to test the optional before using it.
    EXPECT_FALSE(vorantis::decide_reset(Json{{"max_seq", "abc"}}, "", 5).has_value());
    EXPECT_EQ(vorantis::reset_notice("x"), "检测到服务端数据集已更换（x），清空本地缓存重新同步");
}

TEST(RevisionGate, FirstAlwaysThenOnlyChanges) {
    vorantis::RevisionGate gate;
    EXPECT_TRUE(gate.admit(Json::object()));               // no revision: 0, handed on
    EXPECT_FALSE(gate.admit(Json{{"revision", 0}}));
    EXPECT_TRUE(gate.admit(Json{{"revision", 4}}));
    // The revision is compared as a number, so the text "4" equals the 4 admitted before.
    EXPECT_FALSE(gate.admit(Json{{"revision", "4"}}));
    EXPECT_TRUE(gate.admit(Json{{"revision", 3}}));        // lower counts as a change
    EXPECT_THROW(gate.admit(Json{{"revision", "abc"}}), std::invalid_argument);
    // The gate still holds 3 from before the exception; had the failed call cleared or changed it,
    // this would be admitted.
    EXPECT_FALSE(gate.admit(Json{{"revision", 3}}));       // a failed poll remembers nothing
}

using FetchTest = vorantis::test::DevServiceTest;

TEST_F(FetchTest, CandidatesAndHealth) {
    service->set_candidates(Json::array({{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}}}));
    vorantis::HttpClient client;
    // The slash at the end of the address is deliberate: with or without it the request must reach
    // the same path.
    const Json snapshot = vorantis::fetch_candidates(service->base_url() + "/", vorantis::test::TOKEN, client);
    EXPECT_EQ(snapshot["items"][0]["code"], "600865");
    // Written as try and catch because the status is needed, not just the fact that it throws.
    // FAIL covers the case where no exception comes.
    try {
        vorantis::fetch_candidates(service->base_url(), "wrong", client);
        FAIL() << "a refused token must fail the poll";
    } catch (const vorantis::HttpError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    // Takes no token, unlike the candidates.
    const Json health = vorantis::fetch_health(service->base_url(), client);
    EXPECT_FALSE(vorantis::read_text(health, "instance_id").empty());
}

TEST(StatusTexts, WindowTrayAndHeartbeat) {
    const std::string long_detail(100, 'x');
    // The whole text goes to the status line's tooltip; the line shows it cut.
    EXPECT_EQ(vorantis::window_status_text("reconnecting", long_detail), "重连中 · " + long_detail);
    // 59 characters and the ellipsis make 60, the most that tray_detail returns.
    EXPECT_EQ(vorantis::tray_detail(long_detail), std::string(59, 'x') + "…");
    // A connected state drops the detail. An unknown state is shown under its own name, and
    // display_state treats it as Offline.
    EXPECT_EQ(vorantis::window_status_text("connected", "detail"), "已连接");
    EXPECT_EQ(vorantis::window_status_text("unauthorized", ""), "授权无效");
    EXPECT_EQ(vorantis::window_status_text("weird", "d"), "weird · d");
    EXPECT_EQ(vorantis::display_state("weird"), vorantis::DisplayState::Offline);
    EXPECT_EQ(vorantis::display_state("limited"), vorantis::DisplayState::Offline);
    EXPECT_EQ(vorantis::display_state("reconnecting"), vorantis::DisplayState::Reconnecting);
    EXPECT_EQ(vorantis::heartbeat_clock("2026-09-04T10:15:30+08:00"), "10:15:30");
    EXPECT_EQ(vorantis::heartbeat_clock("10:15"), "10:15");
    EXPECT_EQ(vorantis::heartbeat_clock(""), "");
    // A detail is cut between characters, never inside one.
    EXPECT_EQ(vorantis::tray_detail(std::string(58, 'x') + "旭光电"), std::string(58, 'x') + "旭…");
    EXPECT_EQ(vorantis::tray_detail(std::string(58, 'x') + "旭光"), std::string(58, 'x') + "旭光");
    EXPECT_EQ(vorantis::log_stamp(9, 5, 7), "[09:05:07] ");
}

TEST(StatusTexts, StatusLineCutsTheDetailAtFortyCharactersWithAnEllipsis) {
    const std::string forty = std::string(27, 'x') + "无法连接服务器（拒绝连接）";  // 27 + 13 characters
    ASSERT_EQ(vorantis::code_point_count(forty), 40u);
    // The detail may have 40 characters. One more makes 41, of which 39 are kept and followed by
    // "…", so the last two disappear. A text without the separator is measured as a whole, as with
    // the 41 times "y".
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"重连中 · " + forty, "重连中 · " + forty},
        {"重连中 · " + forty + "旭", "重连中 · " + std::string(27, 'x') + "无法连接服务器（拒绝连接…"},
        // Only the part after the label counts; a later separator is part of the detail.
        {"已连接 · 最后心跳 10:15:30 · 未加密连接", "已连接 · 最后心跳 10:15:30 · 未加密连接"},
        {"正在连接…", "正在连接…"},
        {std::string(41, 'y'), std::string(39, 'y') + "…"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::status_line_shown(c.text), c.shown) << c.text;
}

TEST(AlertKinds, SwitchThenStrategyThenFreshness) {
    using vorantis::AlertKind;
    // 02:00 UTC is 10:00 at +08:00, the offset used in the events. A fixed time keeps the ages in
    // the table exact: 09:57:00 is 180 s old and still fresh, 09:56:59 is 181 s old and late.
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::sys_days{std::chrono::year{2026} / 9 / 4} + std::chrono::hours{2});  // 10:00 +08:00
    vorantis::Settings settings;
    // The event's strategy is compared without the blanks around it, so " 32A " is hidden too. As
    // this comes before the age check, an old hidden event is None and not Late.
    settings.hidden_strategies = {"32A"};
    const auto make = [](const char* type, const char* strategy, const char* at) {
        return Json{{"event_type", type}, {"strategy", strategy}, {"occurred_at", at}};
    };
    const struct {
        Json event;
        AlertKind kind;
    } cases[] = {
        {make("BUY", "44A", "2026-09-04T09:58:00+08:00"), AlertKind::Card},
        {make("BUY", "44A", "2026-09-04T09:56:59+08:00"), AlertKind::Late},      // 181 s old
        {make("BUY", "44A", "2026-09-04T09:57:00+08:00"), AlertKind::Card},      // exactly 180 s
        {make("BUY", "32A", "2026-09-04T09:59:00+08:00"), AlertKind::None},      // hidden strategy
        {make("BUY", " 32A ", "2026-09-04T08:00:00+08:00"), AlertKind::None},    // hidden, late: not counted
        {make("BUY_CANCEL", "", "2026-09-04T09:59:00+08:00"), AlertKind::None},  // notify_revoke off
        {make("WEIRD", "", "2026-09-04T09:59:00+08:00"), AlertKind::None},       // never alerts
        {make("SELL", "", "not a time"), AlertKind::Card},                       // unreadable: fresh
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::alert_kind(settings, c.event, now), c.kind) << c.event.dump();
}

TEST(AlertRecords, SummaryAndTestSamples) {
    const auto at = vorantis::make_local(2026, 9, 4, 9, 5, 7);
    // Compares the whole text, so the order of the keys counts as well as their values. The number
    // of events received is carried in `code`.
    EXPECT_EQ(vorantis::backfill_event(30, at).dump(),
              R"({"event_type":"BACKFILL","occurred_at":"2026-09-04T09:05:07+08:00","code":"补收 30 条",)"
              R"("name":"点击查看列表","strategy":"历史信号","extra":{}})");
    const Json near = vorantis::test_alert_event("NEAR_LIMIT_UP", at);
    EXPECT_EQ(near["code"], "001229");
    EXPECT_EQ(near["extra"]["max_seal_condition"]["unit"], "万元");
    EXPECT_EQ(vorantis::test_alert_event("ETF_OPEN_LONG", at)["extra"]["price"], 3.626);
    // A type without a sample of its own gets neutral values but keeps the type asked for.
    const Json other = vorantis::test_alert_event("ETF_REVOKE", at);
    EXPECT_EQ(other["event_type"], "ETF_REVOKE");
    EXPECT_EQ(other["code"], "000000");
    EXPECT_EQ(other["strategy"], "TEST");
    EXPECT_FALSE(other.contains("seq"));  // never stored, never moves the cursor
}

TEST(StopSignal, WaitEndsWhenRequested) {
    vorantis::StopSignal stop;
    // Nobody has requested a stop yet, so the wait runs out and returns false.
    EXPECT_FALSE(stop.wait_for(0.01));
    std::thread t([&] { stop.request(); });
    // The request may come before or during the wait. It is remembered, so both orders return
    // true.
    EXPECT_TRUE(stop.wait_for(60.0));  // would take a minute if the request were missed
    t.join();
    EXPECT_TRUE(stop.requested());
}

// Qt sets the process locale from the environment; number texts must not follow it.
class CommaLocale : public testing::Test {
protected:
    void SetUp() override {
        // Called with nullptr, setlocale only reports the current locale. The result is copied
        // because a later call may overwrite the buffer it points to.
        saved_ = std::setlocale(LC_ALL, nullptr);
#ifdef _WIN32
        // The C runtime's names for German (Germany); every Windows has it.
        bool set = false;
        for (const char* name : {"de-DE", "German_Germany.1252", "German"})
            set = set || std::setlocale(LC_ALL, name) != nullptr;
        ASSERT_TRUE(set) << "no German locale in the C runtime";
#else
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing (scripts/setup-debian.sh generates it)";
#endif
    }
    // The locale belongs to the whole process, so later tests would otherwise run with the decimal
    // comma. GoogleTest calls this even when the ASSERT in SetUp has failed.
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(CommaLocale, NumbersAreWrittenAndReadWithAPoint) {
    char probe[16];
    // snprintf follows the process locale, which makes it a check that the comma is in use.
    // Without it the test could pass under a locale with a point.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale is really in force
    EXPECT_EQ(vorantis::format_number(Json(17.62)), "17.62");
    EXPECT_EQ(vorantis::format_number(Json(1e-5)), "1e-05");
    EXPECT_EQ(vorantis::fixed2(17.62), "17.62");
    EXPECT_EQ(vorantis::general(0.5), "0.5");
    EXPECT_EQ(vorantis::amount(Json("5000.5"), "万元"), "5000.5万");
    // Too small for a double becomes 0, too large gives an empty text, so no "inf" is ever shown
    // for these inputs.
    EXPECT_EQ(vorantis::amount(Json("1e-400"), "元"), "0");
    EXPECT_EQ(vorantis::amount(Json("1e400"), "元"), "");
    // Reading is checked too: a parser that follows the locale would stop at the point and return
    // 2.
    EXPECT_EQ(vorantis::parse_json("{\"a\": 2.5}")->at("a").get<double>(), 2.5);
}

}  // namespace
