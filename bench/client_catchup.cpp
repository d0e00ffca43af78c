// Catch-up of the running client: N late events of today waiting in the development service,
// an empty cache, then VorantisApp::start() on a private Xvfb. Measures the time until the
// cursor is N, the live list holds all N rows and its count reads "N 条", with no refresh
// pending;
// the longest stall of the UI thread (a 10 ms probe timer); the peak resident memory; and
// the late-event summary card. Each N runs in a process of its own so that the memory
// figures are its own. Prints figures; judges nothing.
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client_harness.h"
#include "common/clock.h"
#include "state/persist.h"
#include "state/store.h"
#include "widgets/toast.h"
#include "widgets/window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vorantis::Json;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr int SLICE = 500;

// Events of every alerting kind and of several strategy groups, 10 to 40 minutes old.
std::vector<Json> inject_late(vorantis::dev::DevService& service, int n) {
    std::vector<Json> injected;
    const char* types[] = {"BUY", "SELL", "NEAR_LIMIT_UP", "ETF_OPEN_LONG"};
    const char* strategies[] = {"32A", "ZQ反", "二波首板", "主月股", "NC1PM", "44A", ""};
    const std::string today = vorantis::local_trade_date();
    const auto now = std::chrono::system_clock::now();
    for (int first = 0; first < n; first += SLICE) {
        Json slice = Json::array();
        for (int i = first; i < std::min(n, first + SLICE); ++i) {
            const auto at = now - std::chrono::minutes(10) - std::chrono::milliseconds(200) * (n - i);
            slice.push_back(Json{{"event_id", "late-" + std::to_string(i)},
                                 {"event_type", types[i % 4]},
                                 {"trade_date", today},
                                 {"occurred_at", vorantis::dev::cst_iso(at)},
                                 {"code", std::to_string(600000 + i % 4000)},
                                 {"name", "旭光电子"},
                                 {"strategy", strategies[i % 7]},
                                 {"extra", Json{{"price", 5.62 + i % 100 / 100.0}}}});
        }
        const auto seqs = service.inject(slice);
        for (std::size_t i = 0; i < slice.size() && i < seqs.size(); ++i) {
            slice[i]["seq"] = seqs[i];
            injected.push_back(std::move(slice[i]));
        }
    }
    return injected;
}

// The floor: the same events stored as the receiver stores a catch-up (50 a read, about one
// 16 KB read of the stream, one transaction each) into a fresh cache file, nothing else.
double store_alone_ms(const std::vector<Json>& events, const std::filesystem::path& folder) {
    vorantis::SignalCache cache(folder / "floor.sqlite3");
    const auto now = vorantis::local_now();
    const auto t0 = Clock::now();
    std::int64_t cursor = 0;
    for (std::size_t first = 0; first < events.size(); first += 50) {
        const std::vector<Json> read(
            events.begin() + static_cast<std::ptrdiff_t>(first),
            events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), first + 50)));
        vorantis::persist_events(cache, read, cursor, now);
        cursor = vorantis::read_int(read.back(), "seq").value_or(cursor);
    }
    return ms(Clock::now() - t0);
}

// The live list's "N 条" label; the page is searched again if the label is replaced.
class LiveView {
public:
    explicit LiveView(vorantis::VorantisApp& app) : app_(app) {}

    QWidget* page() const { return app_.window()->tabs()->widget(0); }

    int day_count() {
        if (label_.isNull()) {
            static const QRegularExpression count(QStringLiteral("^\\d+ 条$"));
            for (auto* label : page()->findChildren<QLabel*>()) {
                if (count.match(label->text()).hasMatch()) {
                    label_ = label;
                    break;
                }
            }
        }
        if (label_.isNull()) return -1;
        const QString text = label_->text();
        return text.left(text.indexOf(QLatin1Char(' '))).toInt();
    }

    // Rows of the live list's model.
    int rows() const { return app_.window()->list_model(QString::fromUtf8(vorantis::LIVE_LIST_KEY))->rowCount(); }

private:
    vorantis::VorantisApp& app_;
    QPointer<QLabel> label_;
};

int run(int n, int limit_s) {
    const auto xvfb = bench::private_display();
    int argc = 1;
    char name[] = "bench_client_catchup";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    vorantis::configure_application(qapp);

    const bench::Folder folder(std::filesystem::temp_directory_path());
    const auto service = bench::start_service(5000);
    const std::vector<Json> injected = inject_late(*service, n);
    const double floor_ms = store_alone_ms(injected, folder.path());
    bench::Client client(folder.path(), service->base_url());
    auto& app = *client.app;
    LiveView view(app);
    const double rss_before = bench::memory_mb("VmRSS");

    // The probe: a 10 ms timer on the UI thread; a late tick is a stall.
    double longest_gap = 0;
    int stalls_over_200 = 0;
    Clock::time_point last_tick;
    bool done = false;
    Clock::time_point finished;
    QEventLoop loop;
    QTimer probe;
    const int listed = n;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const auto now = Clock::now();
        const double gap = ms(now - last_tick) - 10.0;
        last_tick = now;
        longest_gap = std::max(longest_gap, gap);
        if (gap > 200) ++stalls_over_200;
        if (app.cursor() == n && !app.refresh_pending() && view.day_count() == n && view.rows() == listed) {
            done = true;
            finished = Clock::now();
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });

    const auto t0 = Clock::now();
    last_tick = t0;
    probe.start();
    limit.start(limit_s * 1000);
    app.start();
    const double start_ms = ms(Clock::now() - t0);
    loop.exec();
    probe.stop();

    std::printf("catch-up of %d late events (empty cache, Xvfb)\n", n);
    if (!done) {
        std::printf(
            "  not finished after %d s: cursor %lld, live count %d, live rows %d, refresh pending %s\n",
            limit_s, static_cast<long long>(app.cursor()), view.day_count(), view.rows(),
            app.refresh_pending() ? "yes" : "no");
    } else {
        std::printf("  start() -> cursor %d, %d rows listed, \"%d 条\"   %9.1f ms (start() itself %.1f ms)\n",
                    n, listed, n, ms(finished - t0), start_ms);
        std::printf("  floor: the same events stored alone, 50 a read   %9.1f ms (catch-up / floor %.2f)\n",
                    floor_ms, ms(finished - t0) / floor_ms);
    }
    std::printf("  UI thread: longest stall %.1f ms, stalls over 200 ms: %d\n", longest_gap, stalls_over_200);
    std::printf(
        "  memory: VmRSS %.1f MB before start(), VmRSS %.1f MB and VmHWM %.1f MB after the catch-up\n",
        rss_before, bench::memory_mb("VmRSS"), bench::memory_mb("VmHWM"));
    std::printf("          (the in-process service's copy of the events is included in all three)\n");
    // What the widgets still hold, apart from memory freed but kept by the allocator.
    malloc_trim(0);
    std::printf("          VmRSS %.1f MB after returning freed memory to the system\n",
                bench::memory_mb("VmRSS"));

    // The summary card comes once the late events have been quiet for a while.
    std::vector<std::string> summaries;
    const auto collect = [&] {
        summaries.clear();
        for (const vorantis::Toast* card : app.toasts()->cards())
            if (vorantis::read_text(card->payload(), "event_type") == "BACKFILL")
                summaries.push_back(vorantis::read_text(card->payload(), "code"));
        return !summaries.empty();
    };
    if (done && bench::pump_until(collect, 10000)) bench::pump_until([] { return false; }, 2000);
    collect();
    std::printf("  summary cards: %zu", summaries.size());
    for (const auto& s : summaries) std::printf(" \"%s\"", s.c_str());
    std::printf(" (expected one \"补收 %d 条\"); other cards: %zu\n", n,
                app.toasts()->cards().size() - summaries.size());
    std::fflush(stdout);
    return done ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int limit_s = argc > 2 ? std::atoi(argv[2]) : 600;
    if (argc > 1) return run(std::max(1, std::atoi(argv[1])), limit_s);
    // Each size in a fresh process: peak memory is per process.
    int rc = 0;
    for (const char* size : {"1000", "10000"}) {
        const std::string limit = std::to_string(limit_s);
        char* child_argv[] = {argv[0], const_cast<char*>(size), const_cast<char*>(limit.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0) return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
    return rc;
}
