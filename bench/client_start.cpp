// The start of the real program with a long day cached: `vorantis` on a private Xvfb, with a
// settings folder and cache file of its own that already hold N events of today (the cursor at
// N), against the development service in this process, which has the same N events (nothing is
// caught up). The program runs with VORANTIS_TRACE_START=1 and says when its main window was
// first painted and when it was painted with the day's list; this program takes the time from
// just before it started the process. Then, after a second of quiet, the client's resident
// memory and what of it is the heap, the toolkit's and other libraries, and the font files.
// Prints figures; judges nothing.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "dev_service.h"
#include "service/health.h"
#include "service/http.h"
#include "state/store.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorantis::Json;
using vorantis::test::Process;

constexpr const char* TOKEN = "bench-token";

// Events as the demo day has them: every alerting kind, the near-limit-up record's conditions,
// several strategy groups, spread over today's trading hours.
Json day_event(int i, int count, const std::string& today) {
    const char* types[] = {"BUY", "SELL", "NEAR_LIMIT_UP", "BUY_CANCEL", "ETF_OPEN_LONG", "SELL_REVOKE"};
    const char* strategies[] = {"32A", "ZQ反", "二波首板", "主月股", "NC1PM", "44A", ""};
    const int second = static_cast<int>(static_cast<long long>(i) * 4 * 3600 / std::max(count, 1));
    char time[40];
    std::snprintf(time, sizeof time, "%s-%s-%sT%02d:%02d:%02d+08:00", today.substr(0, 4).c_str(),
                  today.substr(4, 2).c_str(), today.substr(6, 2).c_str(), 9 + (30 * 60 + second) / 3600,
                  (30 * 60 + second) / 60 % 60, second % 60);
    const std::string type = types[i % 6];
    Json extra{{"price", 5.62 + i % 100 / 100.0}};
    if (type == "NEAR_LIMIT_UP")
        extra = Json{{"current_pct", 17.62},
                     {"limit_pct", 19.99},
                     {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}},
                     {"max_seal_condition", {{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}};
    return Json{{"seq", i + 1},        {"event_id", "start-" + std::to_string(i + 1)},
                {"event_type", type},  {"trade_date", today},
                {"occurred_at", time}, {"code", std::to_string(600000 + i % 4000)},
                {"name", "旭光电子"},  {"strategy", strategies[i % 7]},
                {"revokes", ""},       {"extra", extra}};
}

// The same day in the service and in the cache of the settings folder under `config`.
std::unique_ptr<vorantis::dev::DevService> prepare(int count, const std::filesystem::path& config) {
    vorantis::dev::Config service_config;
    service_config.tokens = {TOKEN};
    service_config.heartbeat_ms = 5000;
    auto service = std::make_unique<vorantis::dev::DevService>(service_config);
    service->start();
    const std::string today = vorantis::local_trade_date();
    vorantis::SignalCache cache(config / "VORANTIS" / vorantis::CACHE_FILE_NAME);
    constexpr int SLICE = 5000;
    for (int first = 0; first < count; first += SLICE) {
        Json slice = Json::array();
        std::vector<Json> rows;
        for (int i = first; i < std::min(count, first + SLICE); ++i) {
            rows.push_back(day_event(i, count, today));
            slice.push_back(rows.back());
        }
        service->inject(slice);
        cache.add_with_cursor(rows, std::min(count, first + SLICE));
    }
    // The data set the cache was filled from, as a client records it at its first connection;
    // without it the start would take the cache for another data set's and empty it.
    vorantis::HttpClient http;
    const Json health = vorantis::fetch_health(service->base_url(), http);
    cache.set_meta(vorantis::META_SERVER_INSTANCE_ID, vorantis::read_text(health, "instance_id"));
    return service;
}

struct Smaps {
    double rss = 0, anon = 0, fonts = 0, qt = 0, other_files = 0;
    int font_files = 0;
};

// The process's resident memory by mapping: anonymous (heap, stacks), Qt's libraries and plugins,
// font files, other mapped files; MB.
Smaps read_smaps(pid_t pid) {
    Smaps out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, path;
    std::map<std::string, bool> fonts;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, dev, inode;
            words >> perms >> offset >> dev >> inode;
            path.clear();
            std::getline(words >> std::ws, path);
            continue;
        }
        if (first != "Rss:") continue;
        double kb = 0;
        words >> kb;
        const double mb = kb / 1024.0;
        out.rss += mb;
        const bool font = path.find("/fonts/") != std::string::npos || path.ends_with(".ttc") ||
                          path.ends_with(".ttf") || path.ends_with(".otf");
        if (path.empty() || path.front() == '[')
            out.anon += mb;
        else if (font) {
            out.fonts += mb;
            fonts[path] = true;
        } else if (path.find("Qt") != std::string::npos || path.find("qt6") != std::string::npos)
            out.qt += mb;
        else
            out.other_files += mb;
    }
    out.font_files = static_cast<int>(fonts.size());
    return out;
}

double status_mb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

struct Run {
    double first_paint_ms = -1, list_set_ms = -1, list_painted_ms = -1;
    int rows = -1;
    double rss = -1, hwm = -1;
    Smaps smaps;
    std::string failure;
};

double ns_to_ms_since(long long ns, Clock::time_point start) {
    return (static_cast<double>(ns) - static_cast<double>(start.time_since_epoch().count())) / 1e6;
}

Run start_once(const std::string& vorantis, int count, const std::filesystem::path& parent) {
    Run run;
    char pattern[] = "/vorantis-start.XXXXXX";
    std::string folder_text = (parent.string() + pattern);
    if (mkdtemp(folder_text.data()) == nullptr) {
        run.failure = "cannot create a folder";
        return run;
    }
    const std::filesystem::path folder = folder_text;
    for (const char* sub : {"home", "config", "tmp"}) std::filesystem::create_directories(folder / sub);
    const auto service = prepare(count, folder / "config");

    static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
    const auto start = Clock::now();
    Process client(vorantis, {"--server", service->base_url(), "--token", TOKEN},
                   {{"HOME", (folder / "home").string()},
                    {"XDG_CONFIG_HOME", (folder / "config").string()},
                    {"APPDATA", std::nullopt},
                    {"XDG_RUNTIME_DIR", std::nullopt},
                    {"TMPDIR", (folder / "tmp").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()},
                    {"VORANTIS_TRACE_START", "1"}});
    const auto deadline = start + std::chrono::seconds(60);
    while (run.list_painted_ms < 0 || run.first_paint_ms < 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.failure = "no trace lines within 60 s";
            break;
        }
        const auto line = client.read_line(left);
        if (!line) {
            if (client.wait(std::chrono::milliseconds(0))) {
                run.failure = "the client ended: " + client.read_stderr();
                break;
            }
            continue;
        }
        char what[32] = {};
        long long ns = 0;
        int rows = -1;
        if (std::sscanf(line->c_str(), "start-trace: %31s %lld rows=%d", what, &ns, &rows) < 2) continue;
        const double at = ns_to_ms_since(ns, start);
        const std::string kind = what;
        if (kind == "first-paint") run.first_paint_ms = at;
        if (kind == "list-set") run.list_set_ms = at;
        if (kind == "list-painted") {
            run.list_painted_ms = at;
            run.rows = rows;
        }
    }
    if (run.failure.empty()) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.rss = status_mb(client.pid(), "VmRSS");
        run.hwm = status_mb(client.pid(), "VmHWM");
        run.smaps = read_smaps(client.pid());
    }
    client.send_signal(SIGTERM);
    if (!client.wait(std::chrono::seconds(10))) client.send_signal(SIGKILL);
    client.wait(std::chrono::seconds(5));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes = {0, 1000, 10000, 100000};
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";

    vorantis::test::Xvfb xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    xvfb.use();
    std::printf("start of %s with today's day cached, %d round(s) per size, private Xvfb, no tray host\n",
                VORANTIS_EXE, rounds);
    std::printf("times from the process start, ms; memory 1 s after the list was painted, MB\n");
    std::printf("%8s %12s %10s %13s %8s %8s | %7s %7s %7s %7s %s\n", "events", "first paint", "list set",
                "list painted", "VmRSS", "VmHWM", "anon", "Qt libs", "fonts", "other", "(font files)");
    for (const int count : sizes) {
        std::vector<double> first, set, painted, rss, hwm;
        Run last;
        for (int round = 0; round < rounds; ++round) {
            const Run run = start_once(VORANTIS_EXE, count, parent);
            if (!run.failure.empty()) {
                std::printf("%8d  failed: %s\n", count, run.failure.c_str());
                continue;
            }
            if (run.rows != count) std::printf("%8d  (the list had %d rows)\n", count, run.rows);
            first.push_back(run.first_paint_ms);
            set.push_back(run.list_set_ms);
            painted.push_back(run.list_painted_ms);
            rss.push_back(run.rss);
            hwm.push_back(run.hwm);
            last = run;
        }
        if (first.empty()) continue;
        std::printf("%8d %12.0f %10.0f %13.0f %8.1f %8.1f | %7.1f %7.1f %7.1f %7.1f (%d)\n", count,
                    median(first), median(set), median(painted), median(rss), median(hwm), last.smaps.anon,
                    last.smaps.qt, last.smaps.fonts, last.smaps.other_files, last.smaps.font_files);
        std::fflush(stdout);
    }
    std::printf("(medians of the rounds; the split of the resident memory is the last round's)\n");
    return 0;
}
