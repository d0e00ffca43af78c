// A full rebuild of the main window's lists (live list plus the four group lists) with a
// day of 50 and of 1,000 events: a catch-up after a long pause rebuilds them once per
// event, so this decides whether the window keeps up. The window is shown (offscreen) and
// each round includes the deletion of the old rows and the layout of the new ones.
// Prints milliseconds per rebuild; judges nothing.
#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "application.h"
#include "common/json.h"
#include "window.h"

namespace {

using vorantis::Json;

std::vector<Json> day(int count) {
    const char* types[] = {"BUY", "SELL", "NEAR_LIMIT_UP", "BUY_CANCEL", "ETF_OPEN_LONG", "SELL_REVOKE"};
    const char* strategies[] = {"32A", "ZQ反", "二波首板", "主月股", "NC1PM", "44A", ""};
    std::vector<Json> events;
    for (int i = 0; i < count; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-09-04T%02d:%02d:%02d+08:00", 9 + i / 3600 % 6, i / 60 % 60, i % 60);
        Json extra{{"price", 5.62 + i % 100 / 100.0}};
        const std::string type = types[i % 6];
        if (type == "NEAR_LIMIT_UP") {
            extra = Json{{"current_pct", 17.62},
                         {"limit_pct", 19.99},
                         {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}},
                         {"max_seal_condition", {{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}};
        }
        events.push_back(Json{{"seq", i + 1}, {"event_type", type}, {"occurred_at", time},
                              {"code", std::to_string(600000 + i)}, {"name", "旭光电子"},
                              {"strategy", strategies[i % 7]}, {"extra", extra}});
    }
    return events;
}

struct Figures {
    double wall_ms;
    double cpu_ms;
};

// Processor time of this process: on a shared machine the wall time also counts the
// other processes' turns.
double cpu_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Figures rebuild_ms(vorantis::SignalWindow& window, const std::vector<Json>& events, int rounds) {
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now_ms();
        window.set_signals(events);
        // Layout requests travel one level per pass: rows -> list -> scroll area.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_now_ms() - cpu_start);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    vorantis::SignalWindow window("obsidian");
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();

    std::printf("set_signals: full rebuild of the live list and the four group lists (median)\n");
    for (const auto& [count, rounds] : {std::pair{50, 40}, std::pair{1000, 8}}) {
        const auto events = day(count);
        rebuild_ms(window, events, 2);  // warm-up: fonts, style sheet
        const Figures f = rebuild_ms(window, events, rounds);
        std::printf("  %5d events: %8.2f ms per rebuild (processor time %8.2f ms, %.3f ms per event)\n", count,
                    f.wall_ms, f.cpu_ms, f.cpu_ms / count);
    }
    return 0;
}
