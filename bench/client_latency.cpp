// Latency of the running client from an event's write by the development service to its
// card being mapped and exposed on the X server. The client (VorantisApp) runs in this
// process on a private Xvfb, connected over loopback; one fresh BUY per round, the cards
// cleared between rounds. Prints figures; judges nothing.
#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client_harness.h"
#include "common/clock.h"
#include "controller/bridge.h"
#include "desktop/idle_memory.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorantis::Json;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// When each top-level window was first reported exposed.
class ExposeWatch : public QObject {
public:
    // Only a window's first exposure is kept, so later repaints do not move its time. The map is
    // filled and read on the GUI thread alone and needs no lock, unlike `heard`. Its keys are bare
    // addresses, which a later window may reuse, so each round clears it before injecting.
    std::map<const QWindow*, Clock::time_point> exposed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            // Expose events also arrive when a window stops being visible; isExposed() tells the
            // two apart.
            if (window != nullptr && window->isExposed()) exposed.try_emplace(window, Clock::now());
        }
        return false;
    }
};

// The process's resident memory (VmRSS) in MB, 0 where /proc has none.
double resident_mb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
    std::fclose(status);
    return kb / 1024;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank: with 100 samples, p = 0.95 gives 94.05 + 0.5, cut to index 94,
    // and p = 0.5 gives index 50, the upper of the two middle values. p = 1.0 gives the last
    // index, the maximum.
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The round number makes id and code unique: round 7 is latency-7 with code 600007. A repeated id
// would keep its first time in `heard`, since try_emplace does not overwrite.
Json fresh_buy(int round) {
    return Json{{"event_id", "latency-" + std::to_string(round)},
                {"event_type", "BUY"},
                {"trade_date", vorantis::local_trade_date()},
                {"occurred_at", vorantis::dev::cst_iso(std::chrono::system_clock::now())},
                {"code", std::to_string(600000 + round)},
                {"name", "旭光电子"},
                {"strategy", "32A"},
                {"extra", Json{{"price", 5.62}}}};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int heartbeat_ms = argc > 2 ? std::atoi(argv[2]) : 5000;
    // As the program does before its first other thread: what the tray release may take.
    vorantis::note_permanent_files();
    const auto xvfb = bench::private_display();
    QApplication qapp(argc, argv);
    vorantis::configure_application(qapp);

    const bench::Folder folder(std::filesystem::temp_directory_path());
    const auto service = bench::start_service(heartbeat_ms);
    bench::Client client(folder.path(), service->base_url());
    auto& app = *client.app;
    ExposeWatch watch;
    qapp.installEventFilter(&watch);

    app.start();
    if (!bench::pump_until([&] { return client.connected(); }, 30000)) {
        std::printf("not connected after 30 s\n");
        return 1;
    }
    bench::pump_until([] { return false; }, 1000);  // window shown and painted, candidates polled

    // When each event has been stored and is handed to the UI thread (on the receiver thread).
    std::mutex heard_lock;
    std::map<std::string, Clock::time_point> heard;
    const auto heard_connection = QObject::connect(
        app.bridge(), &vorantis::ReceiverBridge::signals_arrived, &watch,
        [&](const vorantis::StoredSignalsPtr& read) {
            const std::lock_guard lock(heard_lock);
            for (const Json& event : read->events)
                heard.try_emplace(vorantis::read_text(event, "event_id"), Clock::now());
        },
        Qt::DirectConnection);

    // One set of rounds; with `released`, each starts as the client idles in the tray: the main
    // window hidden and what it needed given back, so the card's code and glyphs come back from
    // the file cache on the way.
    const auto measure = [&](bool released) {
        std::vector<double> total, to_ui, ui_to_screen, inject_cost;
        int missed = 0;
        double resident_after_release = 0;
        for (int round = 1; round <= rounds; ++round) {
            app.toasts()->clear_all();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            bench::pump_until([] { return false; }, 150);
            if (released) {
                app.window()->hide();
                vorantis::release_window_image(app.window());
                vorantis::release_idle_memory();
                if (round == 1) resident_after_release = resident_mb();
            }
            watch.exposed.clear();

            const Json event = fresh_buy(released ? rounds + round : round);
            const std::string id = vorantis::read_text(event, "event_id");
            const auto before = Clock::now();
            service->inject(event);
            const auto written = Clock::now();  // the service's stream threads are woken here

            Clock::time_point shown{};
            const bool ok = bench::pump_until(
                [&] {
                    for (const vorantis::Toast* card : app.toasts()->cards()) {
                        if (vorantis::read_text(card->payload(), "event_id") != id) continue;
                        const auto it = watch.exposed.find(card->windowHandle());
                        if (it == watch.exposed.end()) return false;
                        shown = it->second;
                        return true;
                    }
                    return false;
                },
                5000);
            if (!ok) {
                ++missed;
                continue;
            }
            total.push_back(ms(shown - written));
            inject_cost.push_back(ms(written - before));
            const std::lock_guard lock(heard_lock);
            if (const auto it = heard.find(id); it != heard.end()) {
                to_ui.push_back(ms(it->second - written));
                ui_to_screen.push_back(ms(shown - it->second));
            }
        }
        std::printf("%s\n", released
                                ? "each round after the window went into the tray and memory was given back"
                                : "window shown");
        std::printf("  write -> card exposed      median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n",
                    percentile(total, 0.5), percentile(total, 0.95), percentile(total, 1.0));
        std::printf("    write -> stored, emitted median %7.2f ms   p95 %7.2f ms\n", percentile(to_ui, 0.5),
                    percentile(to_ui, 0.95));
        std::printf("    emitted -> exposed       median %7.2f ms   p95 %7.2f ms\n",
                    percentile(ui_to_screen, 0.5), percentile(ui_to_screen, 0.95));
        std::printf("  (inject call itself        median %7.3f ms; timing starts when it returns)\n",
                    percentile(inject_cost, 0.5));
        std::printf("  cards not exposed within 5 s: %d\n", missed);
        if (released) std::printf("  VmRSS just after the first release: %.1f MB\n", resident_after_release);
    };

    std::printf("client latency: service write -> card exposed on Xvfb (%d rounds each, heartbeat %d ms)\n",
                rounds, heartbeat_ms);
    measure(false);
    measure(true);
    QObject::disconnect(heard_connection);  // `heard` goes before the receiver thread does
    std::printf("  goal: median <= 50 ms\n");
    return 0;
}
