// The main window closed into a real tray host gives back its image; opened again, the screen
// shows all of it, as freshly drawn, and it answers the mouse as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cached_day.h"
#include "controller/app.h"
#include "state/secret_store.h"
#include "state/settings.h"
#include "state/store.h"
#include "support/temp_dir.h"
#include "tray_host.h"
#include "widgets/status_dot.h"
#include "widgets/tray.h"
#include "widgets/window.h"
#include "x11_windows.h"

namespace vorantis {
namespace {

Json event(std::int64_t seq) {
    return Json{{"seq", seq},
                {"event_id", "idle" + std::to_string(seq)},
                {"event_type", seq % 2 == 0 ? "SELL" : "BUY"},
                {"trade_date", "20260904"},
                {"occurred_at", "2026-09-04T09:35:00+08:00"},
                {"code", std::to_string(600000 + seq)},
                {"name", "旭光电子"},
                {"strategy", "44A"}};
}

// How many pixels of the window differ between the screen and the window drawn anew, outside
// `skip` (window coordinates).
int differing_pixels(QWidget* window, const QRect& skip) {
    const auto at = test::geometry_of(static_cast<std::uint32_t>(window->windowHandle()->winId()));
    if (!at) return -1;
    const auto screen = test::screen_pixels(*at);
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!screen || drawn.width() != at->width || drawn.height() != at->height) return -1;
    int differing = 0;
    for (int y = 0; y < at->height; ++y)
        for (int x = 0; x < at->width; ++x)
            if (!skip.contains(x, y) && ((*screen)[static_cast<std::size_t>(y * at->width + x)] & 0xffffff) !=
                                            (drawn.pixel(x, y) & 0xffffff))
                ++differing;
    return differing;
}

TEST(TrayIdle, WindowBackFromTheTrayIsPaintedWholeAndAnswers) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const test::TrayHost tray_host;
    ASSERT_TRUE(tray_host.started());
    ASSERT_TRUE(test::TrayHost::wait_until_up()) << "trayer did not take the tray";

    test::TempDir temp{"vorantis-tray-idle"};
    std::vector<Json> day;
    for (int i = 1; i <= 40; ++i) day.push_back(event(i));
    VorantisApp app(*qApp, test::cached_day_environment(temp, day));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.refresh_pending(); }, 30000));
    app.open_window();
    SignalWindow* window = app.window();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000));
    QTest::qWait(300);
    const QSize full = window->backingStore()->size();
    ASSERT_EQ(full, window->size());

    // Closed as a window manager's close button does: into the tray, and the image goes.
    ASSERT_TRUE(test::request_close(static_cast<std::uint32_t>(window->windowHandle()->winId())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->backingStore()->size() == QSize(1, 1); },
                                IDLE_RELEASE_DELAY_MS + 3000))
        << "the hidden window kept its " << window->backingStore()->size().width() << "x"
        << window->backingStore()->size().height() << " image";

    app.open_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowHandle()->isExposed(); }, 5000));
    QTest::qWait(300);  // painted and flushed to the server
    EXPECT_EQ(window->backingStore()->size(), full);
    // The status dot breathes on its own; everything else must be as freshly drawn.
    const auto* dot = window->findChild<StatusDot*>();
    ASSERT_NE(dot, nullptr);
    const QRect skip(dot->mapTo(window, QPoint(0, 0)), dot->size());
    EXPECT_EQ(differing_pixels(window, skip), 0);

    // It answers a click through the server: another tab.
    QTabBar* bar = window->tabs()->tabBar();
    ASSERT_GT(bar->count(), 1);
    const int other = window->tabs()->currentIndex() == 0 ? 1 : 0;
    const QPoint target = bar->mapToGlobal(bar->tabRect(other).center());
    const std::string click =
        "xdotool mousemove " + std::to_string(target.x()) + " " + std::to_string(target.y()) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->tabs()->currentIndex() == other; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(differing_pixels(window, skip), 0);
    window->hide();
}

}  // namespace
}  // namespace vorantis
