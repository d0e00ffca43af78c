// The per-alert and per-heartbeat GUI work: ToastManager::show (card built, placed and its
// slide-in started) for the first card of an empty stack and for the sixth card, which
// folds the oldest into the summary card; and one tray refresh (six icon images rendered).
// Offscreen platform. Prints medians; judges nothing.
#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "startup/application.h"
#include "common/json.h"
#include "widgets/toast.h"
#include "widgets/tray.h"
#include "visual/theme.h"

namespace {

using vorantis::Json;

double cpu_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Median {
    double wall_ms;
    double cpu_ms;
};

// `prepare` runs untimed before each timed `step`.
Median measure(int rounds, const std::function<void()>& prepare, const std::function<void()>& step) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now_ms();
        step();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_now_ms() - cpu_start);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

Json alert(int i) {
    return Json{{"event_type", i % 2 == 0 ? "BUY" : "SELL"}, {"code", "600353"}, {"name", "旭光电子"},
                {"strategy", "32A"}, {"occurred_at", "2026-09-04T09:35:12+08:00"},
                {"extra", Json{{"price", 5.62}}}};
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void print(const char* what, const Median& m) {
    std::printf("  %-46s %7.3f ms (processor time %7.3f ms)\n", what, m.wall_ms, m.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    const vorantis::Theme& theme = vorantis::THEMES[0];
    vorantis::ToastManager manager(theme);
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1080); });
    constexpr int ROUNDS = 60;

    std::printf("alerts (median of %d)\n", ROUNDS);
    manager.show(alert(0));  // warm-up: fonts, style
    print("ToastManager::show, first card", measure(
        ROUNDS,
        [&] {
            manager.clear_all();
            settle();
        },
        [&] { manager.show(alert(1)); }));
    print("ToastManager::show, sixth card (folds one)", measure(
        ROUNDS,
        [&] {
            manager.clear_all();
            settle();
            for (int i = 0; i < 5; ++i) manager.show(alert(i));
            settle();
        },
        [&] { manager.show(alert(5)); }));
    manager.clear_all();
    settle();

    vorantis::Tray tray(theme);
    int beat = 0;
    // Each call changes the state, so each renders the icon anew; a heartbeat that keeps the
    // state only sets the tooltip.
    print("Tray::set_state, new state (one refresh, six images)", measure(ROUNDS, [] {}, [&] {
        const bool even = beat++ % 2 == 0;
        tray.set_state(even ? QStringLiteral("connected") : QStringLiteral("reconnecting"),
                       QStringLiteral("最后心跳 09:35:%1").arg(beat % 60));
    }));
    print("Tray::set_state, same state (heartbeat)", measure(ROUNDS, [] {}, [&] {
        tray.set_state(QStringLiteral("connected"), QStringLiteral("最后心跳 09:35:%1").arg(beat++ % 60));
    }));
    return 0;
}
