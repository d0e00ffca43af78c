#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/json.h"

namespace SQLite {
class Database;
}

namespace vorantis {

inline constexpr const char* CACHE_FILE_NAME = "cache.sqlite3";
inline constexpr int BUSY_TIMEOUT_MS = 10000;
inline constexpr const char* META_LAST_SEQ = "last_seq";
inline constexpr const char* META_SERVER_INSTANCE_ID = "server_instance_id";
// The highest cursor a reset or a lowered cursor gave up. The settings file keeps a copy of the
// cursor that a failed save may leave behind: a copy at or below this value may be from the
// discarded data and is not resumed from.
inline constexpr const char* META_DISCARDED_SEQ = "discarded_seq";

// One stored row of events as the file holds it, texts unread; they are valid only during the
// call that hands the row over.
struct StoredRow {
    std::int64_t seq = 0;
    std::string_view event_id, event_type, trade_date, occurred_at, code, name, strategy, revokes, extra;
};

// The five statements run at every construction; harmless on an existing file.
extern const char* const SCHEMA;

// The local SQLite cache: received events, the resume cursor and the data-set identity
// (meta), and the latest candidate snapshot. Each thread that uses the cache gets a
// connection of its own, held for the cache's life and never shared, so the receiver thread
// and the UI thread can use one cache at the same time without paying for a connection (and
// its log handle) per operation; every write is one transaction, rolled back on failure.
// Failures (a lock held past the busy time-out, a full disk, a damaged file) reach the caller.
class SignalCache {
public:
    // Creates the folder, the file and the schema.
    explicit SignalCache(std::optional<std::filesystem::path> path = std::nullopt, int busy_timeout_ms = BUSY_TIMEOUT_MS);
    ~SignalCache();
    SignalCache(const SignalCache&) = delete;
    SignalCache& operator=(const SignalCache&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Rows actually inserted; a row with a known seq or event_id is ignored. A seq that is
    // not a whole number fails the whole call and stores nothing.
    int add(const std::vector<Json>& events);
    // add() and the cursor in meta raised to last_seq, in one transaction: the persist step.
    // With `inserted`, element i says whether events[i] was a new row.
    int add_with_cursor(const std::vector<Json>& events, std::int64_t last_seq,
                        std::vector<bool>* inserted = nullptr);
    // Meta last_seq := the larger of the stored value and seq; it never goes backwards.
    void raise_cursor(std::int64_t seq);
    std::vector<Json> by_date(const std::string& trade_date) const;
    // The same rows one at a time, each handed over as soon as it is read, so that a long day
    // is never held as a whole in parsed form.
    void for_each_by_date(const std::string& trade_date, const std::function<void(Json&&)>& each) const;
    // The same rows in the same order as their columns, before anything is parsed or cut: for a
    // reader that keeps the texts and makes the event object only when it is wanted.
    void for_each_stored_by_date(const std::string& trade_date,
                                 const std::function<void(const StoredRow&)>& each) const;
    // Names nameless rows from any named row of the same code (the most recent one); the
    // database is not written.
    std::vector<Json>& fill_missing_names(std::vector<Json>& rows) const;
    std::vector<std::string> trade_dates() const;
    // The event_ids of the day's events that a stored event withdraws: one whose `revokes` is
    // exactly that event_id (another row, of any day). Bounded as by_date reads them.
    std::vector<std::string> withdrawn_ids(const std::string& trade_date) const;
    std::vector<std::string> strategies() const;
    void replace_candidates(const Json& snapshot);
    Json candidate_snapshot() const;
    std::int64_t max_seq() const;
    std::string get_meta(const std::string& key, const std::string& fallback = "") const;
    void set_meta(const std::string& key, const std::string& value);
    void set_meta(const std::string& key, std::int64_t value) { set_meta(key, std::to_string(value)); }
    // Deletes events whose trade date sorts below the retention floor or above the horizon
    // (retention.h); meta and candidates stay.
    int purge_expired(std::optional<LocalTime> now = std::nullopt);
    // Empties all four tables.
    void reset();
    // The reset of a replaced data set, in one transaction: the four tables emptied, then meta
    // holds the new data set's identity (when not empty), cursor 0 and `discarded_seq`, the
    // cursor given up (the larger of it and an earlier one). Cut short, nothing has changed.
    void reset_data_set(const std::string& identity, std::int64_t discarded_seq);
    // A cursor above the service's highest seq, lowered in one transaction: the events above
    // `highest` are dropped, meta last_seq is set to the highest seq left (0 when none is left),
    // so that the real events the wrong cursor made the receiver drop are fetched again, and
    // `discarded_seq` is recorded as reset_data_set does.
    struct LoweredCursor {
        int dropped = 0;
        std::int64_t cursor = 0;
    };
    LoweredCursor lower_cursor(std::int64_t highest, std::int64_t discarded_seq);
    // Meta discarded_seq; nullopt when none was recorded (or it is not a whole number).
    std::optional<std::int64_t> discarded_seq() const;

    // A stored row as an event object: the ten columns, seq as an integer, extra parsed; texts
    // over the bounds of event_bounds.h come back cut.
    static Json to_dict(std::int64_t seq, const std::string& event_id, const std::string& event_type,
                        const std::string& trade_date, const std::string& occurred_at, const std::string& code,
                        const std::string& name, const std::string& strategy, const std::string& revokes,
                        const std::string& extra);
    static Json to_dict(const StoredRow& row);
    // True when to_dict(row) cuts nothing: every text within its bound and `extra` small enough
    // to be parsed as it is.
    static bool within_bounds(const StoredRow& row);
    // `extra` as stored: ", " and ": " separators, non-ASCII as itself; false-like values give "{}".
    static std::string extra_text(const Json& event);

private:
    struct Connection;
    // This thread's connection, opened on first use, with the persist step's statements.
    Connection& connection() const;
    SQLite::Database& open() const;

    std::filesystem::path path_;
    int busy_timeout_ms_;
    mutable std::mutex connections_mutex_;
    mutable std::map<std::thread::id, std::unique_ptr<Connection>> connections_;
};

}  // namespace vorantis
