// Shows the windows a user meets, built as the client builds them, on the display and at the
// scaling of its environment (DISPLAY, QT_SCALE_FACTOR), and says which X window is which:
//   window <role> <id>        main, card, summary, outage, settings
//   reach <x> <y> <w> <h>     the settings window's last button scrolled into view, in the
//                             window's own logical pixels
//   look <id> <x> <y> <rrggbb> ...
//                             what the window paints at points of a grid over it, in device
//                             pixels from its top left corner, as it renders itself
//   ready
// then runs until it is ended. The caller checks the windows on the server.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <string>

#include "startup/application.h"
#include "state/settings.h"
#include "state/strategy_groups.h"
#include "widgets/outage_card.h"
#include "widgets/settings_window.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace {

using namespace vorantis;

// A buy, or a near-limit-up with both conditions (the tall card, the longest row detail).
Json event(int seq, bool near_limit) {
    Json extra =
        near_limit ? Json{{"current_pct", 17.62},
                          {"limit_pct", 19.99},
                          {"valid_time_range",
                           Json{{"op", ">="}, {"value", "09:35:00"}, {"op2", "<="}, {"value2", "10:30:00"}}},
                          {"max_seal_condition", Json{{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}}
                   : Json{{"price", 12.34}};
    return Json{{"seq", seq},
                {"event_id", "fit-" + std::to_string(seq)},
                {"event_type", near_limit ? "NEAR_LIMIT_UP" : "BUY"},
                {"code", std::to_string(600300 + seq)},
                {"name", "魅视科技"},
                {"strategy", "二波首板"},
                {"occurred_at", "2026-09-04T09:35:12+08:00"},
                {"extra", extra}};
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void say_window(const char* role, const QWidget& w) {
    say(std::string("window ") + role + " " + std::to_string(w.winId()));
}

// A grid of points over the window's own rendering, for comparison with what the server shows.
void say_look(QWidget& w) {
    constexpr int STEPS = 24;
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string line = "look " + std::to_string(w.winId());
    char point[48];
    for (int row = 0; row < STEPS; ++row) {
        for (int column = 0; column < STEPS; ++column) {
            const int x = (2 * column + 1) * image.width() / (2 * STEPS);
            const int y = (2 * row + 1) * image.height() / (2 * STEPS);
            std::snprintf(point, sizeof point, " %d %d %06x", x, y, image.pixel(x, y) & 0xFFFFFFU);
            line += point;
        }
    }
    say(line);
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QApplication> app = create_application(argc, argv, [](const std::string& detail) {
        std::fprintf(stderr, "%s\n", detail.c_str());
        std::_Exit(2);
    });
    configure_application(*app);
    const Theme& theme = THEMES[0];

    SignalWindow main_window(theme.key);
    main_window.set_status(QStringLiteral("reconnecting"),
                           QStringLiteral("重连中 · 连接超时（8 秒内没有数据）"));
    main_window.set_date("20260904", true, true, false);
    std::vector<Json> day;
    for (int i = 1; i <= 12; ++i) day.push_back(event(i, i % 3 == 0));
    main_window.set_signals(day);
    main_window.show();

    // More alerts than any of the screens holds, under the outage card: cards fold into the
    // summary card.
    ToastManager toasts(theme);
    const Instant now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    toasts.show_outage(now - std::chrono::minutes(12), now);
    for (int i = 1; i <= 6; ++i) toasts.show(event(100 + i, i % 2 == 0));

    Settings settings;
    SettingsWindow settings_window(theme, settings, ALL_KNOWN_STRATEGIES);
    settings_window.show();

    const bool settled = QTest::qWaitFor(
        [&] {
            for (const Toast* card : toasts.cards())
                if (card->sliding()) return false;
            return toasts.overflow_card() == nullptr || !toasts.overflow_card()->sliding();
        },
        10000);
    if (!settled) {
        std::fprintf(stderr, "cards still sliding\n");
        return 1;
    }
    QTest::qWait(200);

    say_window("main", main_window);
    for (Toast* card : toasts.cards()) say_window(card == toasts.outage_card() ? "outage" : "card", *card);
    if (toasts.overflow_card() != nullptr) say_window("summary", *toasts.overflow_card());
    say_window("settings", settings_window);
    // The last of the test buttons, scrolled to as a user scrolls to it.
    const auto buttons = settings_window.findChildren<QPushButton*>();
    QPushButton* last = nullptr;
    for (QPushButton* b : buttons)
        if (b->text() == QString::fromUtf8(TEST_ALERT_BUTTONS[std::size(TEST_ALERT_BUTTONS) - 1].text))
            last = b;
    if (last == nullptr) {
        std::fprintf(stderr, "no test button\n");
        return 1;
    }
    settings_window.form_area()->ensureWidgetVisible(last, 0, 0);
    QApplication::processEvents();
    const QRect reach(last->mapTo(&settings_window, QPoint(0, 0)), last->size());
    say("reach " + std::to_string(reach.x()) + " " + std::to_string(reach.y()) + " " +
        std::to_string(reach.width()) + " " + std::to_string(reach.height()));
    say_look(main_window);
    for (Toast* card : toasts.cards()) say_look(*card);
    if (toasts.overflow_card() != nullptr) say_look(*toasts.overflow_card());
    say_look(settings_window);
    say("ready");

    return QApplication::exec();
}
