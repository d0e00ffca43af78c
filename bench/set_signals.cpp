// The main window's lists (live list plus the four group lists) filled with a day of 50,
// 1,000 and 10,000 events from scratch, and then given one more event: what a start, a date
// step, a catch-up and a live event cost. The window is shown (offscreen) and each figure
// includes building, laying out and painting the rows and deleting the old ones, and the
// longest turn of the event loop meanwhile. Prints milliseconds; judges nothing.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "startup/application.h"
#include "common/json.h"
#include "widgets/window.h"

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

// Processor time of this process: on a shared machine the wall time also counts the
// other processes' turns.
double cpu_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Fill {
    double total_ms = 0;    // from the call until every row is built, laid out and painted
    double longest_ms = 0;  // the longest time the event loop could not answer, meanwhile
    double cpu_ms = 0;
};

// Runs the event loop until the lists are filled and laid out, with a 10 ms probe timer: the
// longest gap between its ticks, less its interval, is the longest time the window could not
// answer the user.
Fill fill(vorantis::SignalWindow& window, const std::vector<Json>& events) {
    Fill f;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now_ms();
    auto last_tick = start;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const auto now = std::chrono::steady_clock::now();
        f.longest_ms = std::max(f.longest_ms, std::chrono::duration<double, std::milli>(now - last_tick).count() - 10);
        last_tick = now;
    });
    probe.start();
    window.set_signals(events);  // the call itself lies inside the first gap
    QEventLoop loop;
    QTimer check;
    // Layout requests travel one level per turn (rows -> list -> scroll area): a few more
    // turns after the last row.
    int settle = 4;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!window.filling() && settle-- <= 0) loop.quit();
    });
    check.start(0);
    loop.exec();
    f.total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.cpu_ms = cpu_now_ms() - cpu_start;
    return f;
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

    std::printf("set_signals (medians; wall time, processor time in brackets)\n");
    for (const auto& [count, rounds] : {std::pair{50, 20}, std::pair{1000, 3}, std::pair{10000, 1}}) {
        const auto events = day(count);
        std::vector<double> total, longest, cpu, append, append_cpu;
        for (int r = 0; r < rounds; ++r) {
            fill(window, {});  // from scratch: every row built anew
            const Fill from_scratch = fill(window, events);
            total.push_back(from_scratch.total_ms);
            longest.push_back(from_scratch.longest_ms);
            cpu.push_back(from_scratch.cpu_ms);
            // One more event on a full day: the step a live event or a catch-up takes.
            auto more = events;
            more.push_back(day(count + 1).back());
            const Fill one = fill(window, more);
            append.push_back(one.total_ms);
            append_cpu.push_back(one.cpu_ms);
        }
        std::printf("  %5d events: from scratch %8.1f ms (%8.1f), longest stall %6.1f ms; one event added %6.1f ms (%6.1f)\n",
                    count, median(total), median(cpu), median(longest), median(append), median(append_cpu));
    }
    return 0;
}
