// The receiver thread's persist step on a real cache file: the event stored, then the
// cursor written to meta, each committed and synced before the event is handed on.
// Prints events per second for each way of doing it; judges nothing.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "state/store.h"

namespace {

namespace fs = std::filesystem;
using vorantis::Json;
using vorantis::SignalCache;

Json event(int seq, const std::string& trade_date) {
    return Json{{"seq", seq}, {"event_id", trade_date + "-" + std::to_string(seq)}, {"event_type", "BUY"},
                {"trade_date", trade_date}, {"occurred_at", "2026-09-04T09:35:12+08:00"}, {"code", "600353"},
                {"name", "旭光电子"}, {"strategy", "32A"}, {"revokes", ""},
                {"extra", Json{{"price", 5.62}, {"sheet", "5MDATA"}}}};
}

double run(const fs::path& dir, const char* label, bool keep_idle, int count,
           const std::function<void(SignalCache&, int)>& persist) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    SignalCache cache(dir / "cache.sqlite3", vorantis::BUSY_TIMEOUT_MS, keep_idle);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= count; ++i) persist(cache, i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = count / seconds;
    std::printf("  %-58s %8.0f events/s  (%d in %.2f s)\n", label, rate, count, seconds);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) /
                         ("vorantis-bench-" + std::to_string(::getpid()));
    const auto store_then_cursor = [](SignalCache& c, int i) {
        c.add({event(i, "20260904")});
        c.set_meta(vorantis::META_LAST_SEQ, i);
    };
    const auto together = [](SignalCache& c, int i) { c.add_with_cursor({event(i, "20260904")}, i); };
    const auto cursor_only = [](SignalCache& c, int i) { c.set_meta(vorantis::META_LAST_SEQ, i); };

    std::printf("persist step, 2,000 events (synchronous=FULL, WAL, a connection per operation)\n");
    run(dir, "store, then cursor; no idle connection (before)", false, 2000, store_then_cursor);
    run(dir, "store, then cursor; idle connection held", true, 2000, store_then_cursor);
    run(dir, "store and cursor in one transaction; idle connection held", true, 2000, together);
    std::printf("catch-up of 10,000 events of an expired trade date (cursor only)\n");
    run(dir, "cursor only; no idle connection (before)", false, 10000, cursor_only);
    run(dir, "cursor only; idle connection held", true, 10000, cursor_only);
    fs::remove_all(dir);
    return 0;
}
