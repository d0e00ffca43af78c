#include "state/store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <stdexcept>

#include "common/json.h"
#include "common/private_file.h"
#include "common/text.h"
#include "state/event_bounds.h"
#include "state/retention.h"
#include "state/settings.h"

namespace vorantis {

// IF NOT EXISTS leaves an existing table as it is, so a column added here does not reach a file
// that already has the table. INSERT_EVENT relies on both the primary key on seq and the UNIQUE
// event_id to recognise a repeated event. The CHECK holds candidate_snapshot to a single row.
const char* const SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS signals (
    seq INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL UNIQUE,
    event_type TEXT NOT NULL,
    trade_date TEXT NOT NULL,
    occurred_at TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    strategy TEXT NOT NULL DEFAULT '',
    revokes TEXT NOT NULL DEFAULT '',
    extra TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_cache_date ON signals(trade_date);
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS candidate_snapshot (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    source_date TEXT NOT NULL DEFAULT '',
    generated_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    revision INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS candidates (
    strategy TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (strategy, code)
);
)SQL";

namespace {

// by_date reads these columns by position and passes them to to_dict in the same order, so a
// change here must be made there too.
constexpr const char* SELECT_COLUMNS =
    "SELECT seq, event_id, event_type, trade_date, occurred_at, code, name, strategy, revokes, extra FROM signals";

// JSON text with ", " between items and ": " after keys, non-ASCII written as itself.
void write_json(const Json& v, std::string& out) {
    // Recurses through objects and arrays to control the separators, and leaves scalars to dump().
    // For example {"a":[1,2]} becomes {"a": [1, 2]}. The replace handler turns invalid UTF-8 into
    // a replacement character, where the default handler would throw and fail the insert.
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            write_json(value, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ", ";
            write_json(v[i], out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// Throws instead of substituting a number, because seq is the primary key: a made-up value could
// collide with a real event, which INSERT OR IGNORE would then drop silently.
std::int64_t seq_of(const Json& event) {
    const auto seq = read_int(event, "seq");
    if (!seq) throw std::invalid_argument("seq is not a whole number: " + read_text(event, "seq"));
    return *seq;
}

// A held statement is reset however its use ends: one left mid-step after a failure (a busy
// lock) would keep its connection from rolling back and from reading.
struct ResetAfterUse {
    // tryReset() is used because reset() throws when the previous step failed, and a throw from
    // the destructor during unwinding would end the program.
    SQLite::Statement& statement;
    explicit ResetAfterUse(SQLite::Statement& s) : statement(s) { statement.tryReset(); }
    ~ResetAfterUse() { statement.tryReset(); }
    ResetAfterUse(const ResetAfterUse&) = delete;
    ResetAfterUse& operator=(const ResetAfterUse&) = delete;
};

constexpr const char* INSERT_EVENT =
    "INSERT OR IGNORE INTO signals (seq, event_id, event_type, trade_date, occurred_at, code, name, strategy, "
    "revokes, extra) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Must run inside the caller's transaction: a bad seq throws partway through, and only the
// rollback removes the rows already inserted. A repeat within the batch counts once, so two new
// events sharing an event_id give 1 and, in `each`, true then false.
int insert_events(SQLite::Statement& insert, const std::vector<Json>& events, std::vector<bool>* each) {
    const ResetAfterUse reset(insert);
    int inserted = 0;
    if (each != nullptr) each->assign(events.size(), false);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Json& event = events[i];
        // SQLite refuses to bind to a statement that has been stepped and not reset. Bindings
        // survive a reset, so they are cleared separately to keep one event's values out of the
        // next row.
        insert.tryReset();
        insert.clearBindings();
        insert.bind(1, static_cast<int64_t>(seq_of(event)));
        int index = 2;
        for (const char* key : {"event_id", "event_type", "trade_date", "occurred_at", "code", "name", "strategy", "revokes"})
            insert.bind(index++, read_text(event, key));
        insert.bind(10, SignalCache::extra_text(event));
        // exec() returns the number of changed rows: 1 for a new event, 0 for one ignored as a
        // repeat.
        const int n = insert.exec();
        inserted += n;
        if (each != nullptr) (*each)[i] = n > 0;
    }
    return inserted;
}

// Overwrites the stored value without comparing, so the resume cursor goes through
// raise_cursor_with instead. Expects the caller to hold the transaction.
void upsert_meta(SQLite::Database& db, const std::string& key, const std::string& value) {
    SQLite::Statement st(db,
                         "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key);
    st.bind(2, value);
    st.exec();
}

// The cursor only ever moves forward: two writers (the receiver thread and the quit-time save)
// may race, and the larger value must win whichever commits last.
constexpr const char* RAISE_CURSOR =
    "INSERT INTO meta (key, value) VALUES (?, CAST(? AS TEXT)) ON CONFLICT(key) DO UPDATE SET "
    "value = CAST(MAX(CAST(excluded.value AS INTEGER), CAST(meta.value AS INTEGER)) AS TEXT)";

// The casts make MAX compare numbers, since as text "9" would beat "10". With "120" stored, a seq
// of 100 leaves "120" and a seq of 130 gives "130". When no row exists yet, seq is stored as
// given.
void raise_cursor_with(SQLite::Statement& st, std::int64_t seq) {
    const ResetAfterUse reset(st);
    st.bind(1, META_LAST_SEQ);
    st.bind(2, static_cast<int64_t>(seq));
    st.exec();
}

// The cache file under its folder's real name. SQLite's no-link open refuses a link anywhere in
// the name, and the settings folder may be the user's own link to a folder of theirs (checked
// as the folder it leads to): so only the file itself must not be a link.
std::filesystem::path real_cache_path(const std::filesystem::path& path) {
    // canonical() throws for a folder that does not exist, so the folder must be created before
    // this is called. The file name is appended unresolved, which leaves a link at that position
    // visible to the no-follow open.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return std::filesystem::canonical(folder) / path.filename();
}

}  // namespace

// The steps depend on their order: the folder must exist before its real path is resolved, and the
// file before open(), which has no create flag.
SignalCache::SignalCache(std::optional<std::filesystem::path> path, int busy_timeout_ms)
    : path_(path ? *path : default_config_dir() / CACHE_FILE_NAME), busy_timeout_ms_(busy_timeout_ms) {
    try {
        // Refused, with the reason, when another user owns the folder or may write to it.
        ensure_private_dir(path_.has_parent_path() ? path_.parent_path() : std::filesystem::path("."));
        const auto file = real_cache_path(path_);
        // Made here, 0600, before SQLite sees it: SQLite would create it 0644 whatever the umask.
        // Its log and shared-memory files take the file's mode; ones left by an older version or
        // a crash are tightened too.
        ensure_private_file(file);
        // SQLite names its side files by appending to the database file's name, hence += and not
        // /, which would start a new path component.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            auto side = file;
            side += suffix;
            tighten_private_file(side);
        }
        // This connection stays with the constructing thread; other threads open theirs on first
        // use. The transaction means a failed start leaves either the whole schema or none of it.
        auto& db = open();
        SQLite::Transaction tx(db);
        db.exec(SCHEMA);
        tx.commit();
    } catch (const std::exception& error) {
        // Shown to the user when the start fails: which file, then the database's own words.
        throw std::runtime_error("无法打开本地信号缓存 " + utf8_path(path_) + "（" + error.what() + "）");
    }
}

// Defined here because the header only declares Connection, and unique_ptr needs the full type to
// delete it. It closes every thread's connection, so other threads must have finished with the
// cache.
SignalCache::~SignalCache() = default;

// A connection of one thread with the statements of the persist step, prepared once: the
// receiver runs them for every event. Members end in reverse order: statements before the database.
struct SignalCache::Connection {
    std::unique_ptr<SQLite::Database> db;
    std::unique_ptr<SQLite::Statement> insert;
    std::unique_ptr<SQLite::Statement> raise_cursor;

    // Prepared on first use, because preparing fails while the signals table is missing. Needs db
    // to be set, which connection() sees to before it returns.
    SQLite::Statement& insert_statement() {
        if (!insert) insert = std::make_unique<SQLite::Statement>(*db, INSERT_EVENT);
        return *insert;
    }
    SQLite::Statement& raise_cursor_statement() {
        if (!raise_cursor) raise_cursor = std::make_unique<SQLite::Statement>(*db, RAISE_CURSOR);
        return *raise_cursor;
    }
};

// Despite the name, this opens a connection only on the thread's first call and afterwards returns
// the same one. Since SQLite does not nest BEGIN, a method holding a transaction must not call
// another method that starts one.
SQLite::Database& SignalCache::open() const { return *connection().db; }

SignalCache::Connection& SignalCache::connection() const {
    std::lock_guard lock(connections_mutex_);
    auto& slot = connections_[std::this_thread::get_id()];
    if (!slot) slot = std::make_unique<Connection>();
    auto& db = slot->db;
    if (!db) {
        // The file exists (the constructor made it, private): never created here, never opened
        // through a link. The connection is this thread's alone, so SQLite need not lock it at
        // every call (a day's read asks for a million column values).
        auto fresh = std::make_unique<SQLite::Database>(
            utf8_path(real_cache_path(path_)),
            SQLite::OPEN_READWRITE | SQLite::OPEN_NOFOLLOW | SQLite::OPEN_NOMUTEX, busy_timeout_ms_);
        fresh->exec("PRAGMA busy_timeout = " + std::to_string(busy_timeout_ms_));
        fresh->exec("PRAGMA journal_mode = WAL");
        db = std::move(fresh);
    }
    return *slot;
}

// The object test comes first, so the iterator is dereferenced only when it points to a real
// member. The "{}" result matches the column's default.
std::string SignalCache::extra_text(const Json& event) {
    const auto it = event.is_object() ? event.find("extra") : event.end();
    if (!event.is_object() || it == event.end() || !truthy(*it)) return "{}";
    std::string out;
    write_json(*it, out);
    return out;
}

Json SignalCache::to_dict(std::int64_t seq, const std::string& event_id, const std::string& event_type,
                          const std::string& trade_date, const std::string& occurred_at, const std::string& code,
                          const std::string& name, const std::string& strategy, const std::string& revokes,
                          const std::string& extra) {
    // The file is outside input too: a row written by anything else (an older version kept
    // texts of any length) is read under the same limits as the stream.
    const auto cut = [](const std::string& text, std::size_t limit) {
        return text.size() <= limit ? text : bounded(text, limit);
    };
    Json parsed = parse_json(extra).value_or(Json::object());
    if (extra.size() > MAX_EXTRA_BYTES) parsed = reduced_extra(parsed);
    return Json{{"seq", seq},
                {"event_id", cut(event_id, MAX_EVENT_ID_LENGTH)},
                {"event_type", cut(event_type, MAX_KEY_TEXT_LENGTH)},
                {"trade_date", cut(trade_date, MAX_KEY_TEXT_LENGTH)},
                {"occurred_at", cut(occurred_at, MAX_TIME_TEXT_LENGTH)},
                {"code", cut(code, MAX_KEY_TEXT_LENGTH)},
                {"name", cut(name, MAX_LABEL_LENGTH)},
                {"strategy", cut(strategy, MAX_LABEL_LENGTH)},
                {"revokes", cut(revokes, MAX_EVENT_ID_LENGTH)},
                {"extra", std::move(parsed)}};
}

Json SignalCache::to_dict(const StoredRow& row) {
    return to_dict(row.seq, std::string(row.event_id), std::string(row.event_type),
                   std::string(row.trade_date), std::string(row.occurred_at), std::string(row.code),
                   std::string(row.name), std::string(row.strategy), std::string(row.revokes),
                   std::string(row.extra));
}

bool SignalCache::within_bounds(const StoredRow& row) {
    return row.event_id.size() <= MAX_EVENT_ID_LENGTH && row.event_type.size() <= MAX_KEY_TEXT_LENGTH &&
           row.trade_date.size() <= MAX_KEY_TEXT_LENGTH && row.occurred_at.size() <= MAX_TIME_TEXT_LENGTH &&
           row.code.size() <= MAX_KEY_TEXT_LENGTH && row.name.size() <= MAX_LABEL_LENGTH &&
           row.strategy.size() <= MAX_LABEL_LENGTH && row.revokes.size() <= MAX_EVENT_ID_LENGTH &&
           row.extra.size() <= MAX_EXTRA_BYTES;
}

// An empty list returns before a connection or transaction is opened. If anything throws before
// commit(), the transaction's destructor rolls the batch back.
int SignalCache::add(const std::vector<Json>& events) {
    if (events.empty()) return 0;
    auto& c = connection();
    SQLite::Transaction tx(*c.db);
    const int inserted = insert_events(c.insert_statement(), events, nullptr);
    tx.commit();
    return inserted;
}

// Unlike add(), this has no early return for an empty list, because the cursor must still move: no
// events and last_seq 42 over a stored 40 returns 0 and stores 42. Use `inserted` only after a
// normal return, since after a throw it may mark rows that were rolled back.
int SignalCache::add_with_cursor(const std::vector<Json>& events, std::int64_t last_seq, std::vector<bool>* inserted) {
    auto& c = connection();
    SQLite::Transaction tx(*c.db);
    const int count = insert_events(c.insert_statement(), events, inserted);
    raise_cursor_with(c.raise_cursor_statement(), last_seq);
    tx.commit();
    return count;
}

std::vector<Json> SignalCache::by_date(const std::string& trade_date) const {
    std::vector<Json> rows;
    for_each_by_date(trade_date, [&rows](Json&& row) { rows.push_back(std::move(row)); });
    return rows;
}

void SignalCache::for_each_by_date(const std::string& trade_date,
                                   const std::function<void(Json&&)>& each) const {
    for_each_stored_by_date(trade_date, [&each](const StoredRow& row) { each(to_dict(row)); });
}

void SignalCache::for_each_stored_by_date(const std::string& trade_date,
                                          const std::function<void(const StoredRow&)>& each) const {
    auto& db = open();
    SQLite::Statement st(db, std::string(SELECT_COLUMNS) + " WHERE trade_date = ? ORDER BY occurred_at, seq");
    st.bind(1, trade_date);
    // Read in place, without a copy of each text: a long day has a million of them.
    const auto text = [&st](int column) {
        const SQLite::Column value = st.getColumn(column);
        const char* data = value.getText();  // before getBytes, which would count another form
        return std::string_view(data, static_cast<std::size_t>(value.getBytes()));
    };
    while (st.executeStep()) {
        StoredRow row;
        row.seq = st.getColumn(0).getInt64();
        row.event_id = text(1);
        row.event_type = text(2);
        row.trade_date = text(3);
        row.occurred_at = text(4);
        row.code = text(5);
        row.name = text(6);
        row.strategy = text(7);
        row.revokes = text(8);
        row.extra = text(9);
        each(row);
    }
}

// Changes the caller's rows in place and returns the same vector. The set asks for each code once,
// and when every row has a name the database is not touched.
std::vector<Json>& SignalCache::fill_missing_names(std::vector<Json>& rows) const {
    const auto nameless = [](const Json& row) { return read_text(row, "name").empty(); };
    std::set<std::string> wanted;
    for (const auto& row : rows)
        if (nameless(row)) wanted.insert(read_text(row, "code"));
    if (wanted.empty()) return rows;

    // A day may hold more nameless codes than one statement takes parameters.
    constexpr std::size_t CODES_PER_QUERY = 500;
    const std::vector<std::string> codes(wanted.begin(), wanted.end());
    std::map<std::string, std::string> names;
    auto& db = open();
    // 1,200 codes, for example, run as queries of 500, 500 and 200. Only placeholders are built
    // into the SQL; the codes are bound, with parameters counted from 1.
    for (std::size_t first = 0; first < codes.size(); first += CODES_PER_QUERY) {
        const std::size_t count = std::min(CODES_PER_QUERY, codes.size() - first);
        std::string sql = "SELECT code, name, MAX(seq) FROM signals WHERE code IN (";
        for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
        sql += ") AND name <> '' GROUP BY code";  // with MAX(seq), the name of the newest named row
        SQLite::Statement st(db, sql);
        for (std::size_t i = 0; i < count; ++i) st.bind(static_cast<int>(i + 1), codes[first + i]);
        while (st.executeStep()) names[st.getColumn(0).getString()] = st.getColumn(1).getString();
    }

    for (auto& row : rows) {
        if (!nameless(row)) continue;
        const auto it = names.find(read_text(row, "code"));
        // A code without any named row gets an empty string, so the key exists on every row that
        // was nameless.
        row["name"] = it != names.end() ? it->second : std::string();
    }
    return rows;
}

std::vector<std::string> SignalCache::trade_dates() const {
    auto& db = open();
    SQLite::Statement st(db, "SELECT DISTINCT trade_date FROM signals ORDER BY trade_date DESC");
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

std::vector<std::string> SignalCache::withdrawn_ids(const std::string& trade_date) const {
    auto& db = open();
    // `revokes` is the service's text: compared as it is, byte for byte, never as a pattern. The
    // withdrawals are few; each finds its target through the event_id's own index.
    SQLite::Statement st(
        db,
        "SELECT DISTINCT target.event_id FROM signals AS withdrawal "
        "JOIN signals AS target ON target.event_id = withdrawal.revokes "
        "WHERE withdrawal.revokes <> '' AND target.trade_date = ? AND target.seq <> withdrawal.seq");
    st.bind(1, trade_date);
    std::vector<std::string> out;
    while (st.executeStep()) {
        const std::string id = st.getColumn(0).getString();
        out.push_back(id.size() <= MAX_EVENT_ID_LENGTH ? id : bounded(id, MAX_EVENT_ID_LENGTH));
    }
    return out;
}

// UNION removes duplicates across both tables, so a strategy that so far has only candidates is
// listed, and one found in both appears once.
std::vector<std::string> SignalCache::strategies() const {
    auto& db = open();
    SQLite::Statement st(db,
                         "SELECT strategy FROM signals WHERE strategy <> '' UNION SELECT strategy FROM candidates "
                         "WHERE strategy <> '' ORDER BY strategy");
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

// A bad item throws after the DELETE, and the rollback then brings the previous candidates back.
// Missing or null items count as an empty list, which clears the candidates but still stores the
// new header.
void SignalCache::replace_candidates(const Json& snapshot) {
    const auto revision = read_int(snapshot, "revision");
    if (!revision) throw std::invalid_argument("revision is not a whole number");
    const Json empty = Json::array();
    const auto items_it = snapshot.is_object() ? snapshot.find("items") : snapshot.end();
    const Json& items = (items_it == snapshot.end() || items_it->is_null()) ? empty : *items_it;
    if (!items.is_array()) throw std::invalid_argument("items is not a list");

    auto& db = open();
    SQLite::Transaction tx(db);
    db.exec("DELETE FROM candidates");
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO candidates (strategy, code, name, sort_order) VALUES (?, ?, ?, ?)");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        if (!item.is_object()) throw std::invalid_argument("candidate item is not an object");
        // The position in the list is the default order, so a third item without sort_order gets
        // 2. Skipped items still use up their position.
        std::int64_t order = static_cast<std::int64_t>(i);
        if (item.contains("sort_order")) {
            const auto given = read_int(item, "sort_order");
            if (!given) throw std::invalid_argument("sort_order is not a whole number");
            order = *given;
        }
        const std::string strategy = read_text(item, "strategy");
        const std::string code = read_text(item, "code");
        // Both fields form the primary key, so an incomplete item is skipped without an error. Its
        // sort_order has been checked by then, and a bad one still fails the whole call. For a
        // repeated pair, the later item replaces the earlier.
        if (strategy.empty() || code.empty()) continue;
        insert.reset();
        insert.bind(1, strategy);
        insert.bind(2, code);
        insert.bind(3, read_text(item, "name"));
        insert.bind(4, static_cast<int64_t>(order));
        insert.exec();
    }
    SQLite::Statement header(db,
                             "INSERT INTO candidate_snapshot (singleton, source_date, generated_at, updated_at, revision) "
                             "VALUES (1, ?, ?, ?, ?) ON CONFLICT(singleton) DO UPDATE SET "
                             "source_date=excluded.source_date, generated_at=excluded.generated_at, "
                             "updated_at=excluded.updated_at, revision=excluded.revision");
    header.bind(1, read_text(snapshot, "source_date"));
    header.bind(2, read_text(snapshot, "generated_at"));
    header.bind(3, read_text(snapshot, "updated_at"));
    header.bind(4, static_cast<int64_t>(*revision));
    header.exec();
    tx.commit();
}

// Before the first snapshot is stored, the result has the same shape, with empty texts, revision 0
// and no items.
Json SignalCache::candidate_snapshot() const {
    auto& db = open();
    Json out{{"source_date", ""}, {"generated_at", ""}, {"updated_at", ""}, {"revision", 0}, {"items", Json::array()}};
    SQLite::Statement head(db,
                           "SELECT source_date, generated_at, updated_at, revision FROM candidate_snapshot WHERE singleton = 1");
    // While head rests on its row, it keeps this connection's read transaction open, so the items
    // below come from the same database state as the header. Resetting it earlier would let
    // another thread's replacement fall between the two reads.
    if (head.executeStep()) {
        out["source_date"] = head.getColumn(0).getString();
        out["generated_at"] = head.getColumn(1).getString();
        out["updated_at"] = head.getColumn(2).getString();
        out["revision"] = head.getColumn(3).getInt64();
    }
    SQLite::Statement items(db, "SELECT strategy, code, name, sort_order FROM candidates ORDER BY sort_order, strategy, code");
    while (items.executeStep()) {
        out["items"].push_back(Json{{"strategy", items.getColumn(0).getString()},
                                    {"code", items.getColumn(1).getString()},
                                    {"name", items.getColumn(2).getString()},
                                    {"sort_order", items.getColumn(3).getInt64()}});
    }
    return out;
}

// MAX over an empty table is NULL, which COALESCE turns into 0. This can fall below the stored
// cursor, because purge_expired deletes events and leaves meta alone.
std::int64_t SignalCache::max_seq() const {
    auto& db = open();
    return db.execAndGet("SELECT COALESCE(MAX(seq), 0) FROM signals").getInt64();
}

// The fallback applies only when the key has no row; a stored empty string is returned as it is.
std::string SignalCache::get_meta(const std::string& key, const std::string& fallback) const {
    auto& db = open();
    SQLite::Statement st(db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, key);
    return st.executeStep() ? st.getColumn(0).getString() : fallback;
}

void SignalCache::raise_cursor(std::int64_t seq) {
    auto& c = connection();
    SQLite::Transaction tx(*c.db);
    raise_cursor_with(c.raise_cursor_statement(), seq);
    tx.commit();
}

void SignalCache::set_meta(const std::string& key, const std::string& value) {
    auto& db = open();
    SQLite::Transaction tx(db);
    upsert_meta(db, key, value);
    tx.commit();
}

int SignalCache::purge_expired(std::optional<LocalTime> now) {
    const LocalTime at = now.value_or(local_now());
    auto& db = open();
    SQLite::Transaction tx(db);
    // Compared as texts, as the index has them: eight-digit dates compare like dates, and any
    // other text leaves the window from one end or the other as the days pass.
    SQLite::Statement st(db, "DELETE FROM signals WHERE trade_date < ? OR trade_date > ?");
    st.bind(1, retention_floor_trade_date(at));
    st.bind(2, retention_horizon_trade_date(at));
    const int deleted = st.exec();
    tx.commit();
    return deleted;
}

namespace {

void empty_tables(SQLite::Database& db) {
    db.exec("DELETE FROM signals");
    db.exec("DELETE FROM meta");
    db.exec("DELETE FROM candidates");
    db.exec("DELETE FROM candidate_snapshot");
}

std::optional<std::int64_t> read_discarded(SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, META_DISCARDED_SEQ);
    if (!st.executeStep()) return std::nullopt;
    return parse_decimal_int(st.getColumn(0).getString());
}

void record_discarded(SQLite::Database& db, std::optional<std::int64_t> earlier, std::int64_t discarded) {
    upsert_meta(db, META_DISCARDED_SEQ, std::to_string(std::max(earlier.value_or(0), discarded)));
}

}  // namespace

void SignalCache::reset() {
    auto& db = open();
    SQLite::Transaction tx(db);
    empty_tables(db);
    tx.commit();
}

void SignalCache::reset_data_set(const std::string& identity, std::int64_t discarded_seq) {
    auto& db = open();
    // The write lock first: a transaction that reads and only then writes fails at once, without
    // the busy wait, when another connection wrote in between (a candidate snapshot stored by
    // the UI thread while the receiver thread resets).
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto earlier = read_discarded(db);
    empty_tables(db);
    if (!identity.empty()) upsert_meta(db, META_SERVER_INSTANCE_ID, identity);
    upsert_meta(db, META_LAST_SEQ, "0");
    record_discarded(db, earlier, discarded_seq);
    tx.commit();
}

SignalCache::LoweredCursor SignalCache::lower_cursor(std::int64_t highest, std::int64_t discarded_seq) {
    auto& db = open();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);  // as reset_data_set
    const auto earlier = read_discarded(db);
    SQLite::Statement drop(db, "DELETE FROM signals WHERE seq > ?");
    drop.bind(1, static_cast<int64_t>(highest));
    LoweredCursor lowered;
    lowered.dropped = drop.exec();
    // From the last event really held (0 when none is left): the receiver dropped every real
    // event that came after the wrong seq as a repeat, and those must come again.
    const std::int64_t kept = db.execAndGet("SELECT COALESCE(MAX(seq), 0) FROM signals").getInt64();
    lowered.cursor = kept;
    upsert_meta(db, META_LAST_SEQ, std::to_string(lowered.cursor));  // set, not raised: it goes down
    record_discarded(db, earlier, discarded_seq);
    tx.commit();
    return lowered;
}

std::optional<std::int64_t> SignalCache::discarded_seq() const {
    return read_discarded(open());
}

}  // namespace vorantis
