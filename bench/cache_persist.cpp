// The receiver thread's persist step on a real cache file: the event and the cursor, committed
// and synced in one transaction before the event is handed on. Compares the cache's
// add_with_cursor with a bare SQLite loop doing the same insert and cursor upsert per
// transaction on one held connection, measured in the same run. Prints figures; judges nothing.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "state/persist.h"
#include "state/store.h"

namespace {

namespace fs = std::filesystem;
using vorantis::Json;
using vorantis::SignalCache;

Json event(int seq) {
    return Json{{"seq", seq}, {"event_id", "20260904-" + std::to_string(seq)}, {"event_type", "BUY"},
                {"trade_date", "20260904"}, {"occurred_at", "2026-09-04T09:35:12+08:00"}, {"code", "600353"},
                {"name", "旭光电子"}, {"strategy", "32A"}, {"revokes", ""},
                {"extra", Json{{"price", 5.62}, {"sheet", "5MDATA"}}}};
}

double timed(const char* label, int count, const std::function<void(int)>& step) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= count; ++i) step(i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = count / seconds;
    std::printf("  %-52s %8.0f events/s  (%d in %.2f s)\n", label, rate, count, seconds);
    return rate;
}

fs::path fresh(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "cache.sqlite3";
}

double bare_loop(const fs::path& dir, int count) {
    const auto path = fresh(dir);
    { SignalCache schema(path); }  // same file format
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 10000");
    db.exec("PRAGMA journal_mode = WAL");
    SQLite::Statement insert(db,
                             "INSERT OR IGNORE INTO signals (seq, event_id, event_type, trade_date, occurred_at, code, "
                             "name, strategy, revokes, extra) VALUES (?, ?, 'BUY', '20260904', "
                             "'2026-09-04T09:35:12+08:00', '600353', '旭光电子', '32A', '', "
                             "'{\"price\": 5.62, \"sheet\": \"5MDATA\"}')");
    SQLite::Statement cursor(db,
                             "INSERT INTO meta (key, value) VALUES ('last_seq', ?) ON CONFLICT(key) DO UPDATE SET "
                             "value = excluded.value");
    return timed("bare SQLite loop, one held connection", count, [&](int i) {
        SQLite::Transaction tx(db);
        insert.reset();
        insert.bind(1, i);
        insert.bind(2, "20260904-" + std::to_string(i));
        insert.exec();
        cursor.reset();
        cursor.bind(1, std::to_string(i));
        cursor.exec();
        tx.commit();
    });
}

double cache_step(const fs::path& dir, int count) {
    SignalCache cache(fresh(dir));
    const auto now = vorantis::make_local(2026, 9, 4, 10, 0, 0);
    return timed("persist_event (store + cursor, one transaction)", count,
                 [&](int i) { vorantis::persist_event(cache, event(i), i - 1, now); });
}

// A catch-up: the events one read of the stream brings (about 50 of these in 16 KB) stored in
// one transaction each.
double cache_batches(const fs::path& dir, int count, int per_read) {
    SignalCache cache(fresh(dir));
    const auto now = vorantis::make_local(2026, 9, 4, 10, 0, 0);
    std::vector<Json> read;
    return timed("persist_events, 50 per read (catch-up)", count, [&](int i) {
        read.push_back(event(i));
        if (static_cast<int>(read.size()) == per_read || i == count) {
            vorantis::persist_events(cache, read, i - static_cast<int>(read.size()), now);
            read.clear();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) /
                         ("vorantis-bench-" + std::to_string(::getpid()));
    constexpr int COUNT = 2000;
    std::printf("persist step, %d events (WAL, synchronous=FULL), alternating runs\n", COUNT);
    double bare = 0, cache = 0;
    for (int round = 0; round < 2; ++round) {
        bare += bare_loop(dir, COUNT);
        cache += cache_step(dir, COUNT);
    }
    std::printf("ratio cache / bare: %.2f\n", cache / bare);
    cache_batches(dir, 10 * COUNT, 50);
    fs::remove_all(dir);
    return 0;
}
