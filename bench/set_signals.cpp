// The main window's lists (live list plus the four group lists) given a day of 1,000, 10,000
// and 100,000 events of mixed types and strategies: the time from the call until the window
// is painted with the day's records (set_records), one event more as a live event brings it
// (add_signal) and as a whole day of parsed events (set_signals), and for the largest day the
// longest stall while the live list is scrolled from top to bottom one page at a time, each page
// painted. Also the memory the day takes as parsed JSON and as the lists' records. Offscreen
// platform, shown window. Prints milliseconds; judges nothing.
#include <malloc.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "startup/application.h"
#include "state/listed_event.h"
#include "state/store.h"
#include "widgets/window.h"

namespace {

using vorantis::Json;
using Clock = std::chrono::steady_clock;

Json numbered_event(int i) {
    const char* types[] = {"BUY", "SELL", "NEAR_LIMIT_UP", "BUY_CANCEL", "ETF_OPEN_LONG", "SELL_REVOKE"};
    const char* strategies[] = {"32A", "ZQ反", "二波首板", "主月股", "NC1PM", "44A", ""};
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
    return Json{{"seq", i + 1},
                {"event_id", "e" + std::to_string(i + 1)},
                {"event_type", type},
                {"trade_date", "20260904"},
                {"occurred_at", time},
                {"code", std::to_string(600000 + i % 4000)},
                {"name", "旭光电子"},
                {"strategy", strategies[i % 7]},
                {"revokes", ""},
                {"extra", extra}};
}

// In display order (occurred_at, then seq), as the cache gives a day.
std::vector<Json> day(int count) {
    std::vector<Json> events;
    events.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) events.push_back(numbered_event(i));
    std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
        return vorantis::read_text(a, "occurred_at") < vorantis::read_text(b, "occurred_at");
    });
    return events;
}

double cpu_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double since_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Pending layout and posted events handled, then the window painted now.
void settle_and_paint(vorantis::SignalWindow& window) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    window.repaint();
}

struct Timed {
    double wall_ms = 0;
    double cpu_ms = 0;
};

template <class F>
Timed timed(vorantis::SignalWindow& window, F&& change) {
    const auto start = Clock::now();
    const double cpu = cpu_now_ms();
    change();
    settle_and_paint(window);
    return {since_ms(start), cpu_now_ms() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    vorantis::configure_application(app);
    vorantis::SignalWindow window("obsidian");
    window.resize(1280, 800);
    window.show();
    settle_and_paint(window);
    QListView* view = window.list_view(QString::fromUtf8(vorantis::LIVE_LIST_KEY));

    std::printf("main window lists (wall time, processor time in brackets)\n");
    for (const int count : {1000, 10000, 100000}) {
        timed(window, [&] { window.set_signals({}); });
        malloc_trim(0);
        const double rss_before = rss_mb();
        std::vector<Json> events = day(count);
        const double rss_events = rss_mb();
        // The lists' records, as the program's loader thread makes them from the columns of the
        // rows it reads: timed from columns made beforehand, then made again one row's columns
        // at a time (as the loader holds them) for the memory figure.
        const auto columns_of = [](const Json& e, std::array<std::string, 9>& c) {
            c = {vorantis::read_text(e, "event_id"),   vorantis::read_text(e, "event_type"),
                 vorantis::read_text(e, "trade_date"), vorantis::read_text(e, "occurred_at"),
                 vorantis::read_text(e, "code"),       vorantis::read_text(e, "name"),
                 vorantis::read_text(e, "strategy"),   vorantis::read_text(e, "revokes"),
                 vorantis::SignalCache::extra_text(e)};
        };
        const auto record_of = [](const Json& e, const std::array<std::string, 9>& c) {
            const vorantis::StoredRow row{
                *vorantis::read_int(e, "seq"), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
            return std::make_shared<const vorantis::ListedEvent>(row);
        };
        std::vector<std::shared_ptr<const vorantis::ListedEvent>> records;
        records.reserve(events.size());
        double records_ms = 0;
        {
            std::vector<std::array<std::string, 9>> columns(events.size());
            for (std::size_t i = 0; i < events.size(); ++i) columns_of(events[i], columns[i]);
            const auto records_start = Clock::now();
            for (std::size_t i = 0; i < events.size(); ++i)
                records.push_back(record_of(events[i], columns[i]));
            records_ms = since_ms(records_start);
        }
        records.clear();
        malloc_trim(0);
        std::array<std::string, 9> one_row;
        for (const Json& e : events) {
            columns_of(e, one_row);
            records.push_back(record_of(e, one_row));
        }
        const Timed shown = timed(window, [&] { window.set_records(std::move(records)); });
        malloc_trim(0);
        const double rss_listed = rss_mb();
        const Json more = numbered_event(count);
        const Timed live = timed(window, [&] { window.add_signal(more); });
        events.push_back(more);
        const Timed swapped = timed(window, [&] { window.set_signals(events); });
        std::printf("  %6d events: shown %8.1f ms (%8.1f); one live event %6.2f ms (%6.2f); the day again with it "
                    "%7.1f ms (%7.1f)\n",
                    count, shown.wall_ms, shown.cpu_ms, live.wall_ms, live.cpu_ms, swapped.wall_ms, swapped.cpu_ms);
        std::printf(
            "                 the lists' records made from the rows' columns (on the loader thread in the "
            "program) in %.1f ms\n",
            records_ms);
        std::printf(
            "                 memory: the events as parsed JSON %.1f MB (%.0f bytes an event); "
            "the lists with their records %.1f MB (%.0f bytes an event)\n",
            rss_events - rss_before, (rss_events - rss_before) * 1024 * 1024 / count, rss_listed - rss_events,
            (rss_listed - rss_events) * 1024 * 1024 / count);

        if (count != 100000) continue;
        // Top to bottom by pages, each page painted before the next: the longest page is the
        // longest time the window could not answer.
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(0);
        settle_and_paint(window);
        double longest = 0;
        int pages = 0;
        const auto start = Clock::now();
        const double cpu = cpu_now_ms();
        while (bar->value() < bar->maximum()) {
            const auto page_start = Clock::now();
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            view->viewport()->repaint();
            QApplication::processEvents();
            longest = std::max(longest, since_ms(page_start));
            ++pages;
        }
        std::printf("  scrolled %d pages of %d rows top to bottom: %.0f ms (%.0f), longest page %.2f ms, mean %.2f ms\n",
                    pages, bar->pageStep() / vorantis::Metrics::row_height, since_ms(start), cpu_now_ms() - cpu,
                    longest, since_ms(start) / std::max(1, pages));
    }
    return 0;
}
