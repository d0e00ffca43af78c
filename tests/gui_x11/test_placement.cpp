/*
 * Checks where toast cards really end up on a 1920x1080 X screen, and that the tray icon shows
 * only while a tray host runs. Positions are read back from the X server through xwininfo and
 * compared with each card's own target, so Qt's idea of the geometry is not enough to pass. Cards
 * slide into place, so the tests poll until they settle before they compare pixels.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include "tray_host.h"
#include "widgets/toast.h"
#include "widgets/tray.h"

namespace vorantis {
namespace {

Json buy() {
    return Json{{"event_type", "BUY"}, {"code", "600353"}, {"name", "旭光电子"}, {"strategy", "32A"},
                {"occurred_at", "2025-06-09T09:35:12+08:00"}};
}

// Where the X server itself has the window: "x y" from xwininfo.
QPoint server_position(const QWidget* w) {
    const std::string command = "xwininfo -id " + std::to_string(w->winId()) + " 2>/dev/null";
    // Stays (-1, -1) if the command can't be run or prints no position, which matches no target
    // here, so a polling caller keeps waiting.
    QPoint at(-1, -1);
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p) != nullptr) {
            int v = 0;
            if (std::sscanf(line, " Absolute upper-left X: %d", &v) == 1) at.setX(v);
            if (std::sscanf(line, " Absolute upper-left Y: %d", &v) == 1) at.setY(v);
        }
        pclose(p);
    }
    return at;
}

// True for an empty stack too. A card still sliding ends the check before xwininfo is launched for
// it. The overflow card is waited for separately.
bool settled(const ToastManager& m) {
    for (const Toast* t : m.cards())
        if (t->sliding() || server_position(t) != t->target()) return false;
    return true;
}

TEST(Placement, CardsLandInTheCornerOfARealScreen) {
    // Every pixel number below depends on this size with no panel taking space, so the test stops
    // here otherwise.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    ToastManager manager(THEMES[0]);
    for (int i = 0; i < 6; ++i) manager.show(buy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(manager); }, 10000));
    ASSERT_EQ(manager.visible_count(), 4);
    for (const Toast* t : manager.cards()) EXPECT_EQ(server_position(t).x(), 1342);
    const Toast* first = manager.cards()[0];
    // The bottom card's last row is 18 rows above the screen's lower edge.
    EXPECT_EQ(server_position(first).y() + first->height() - 1, 1080 - 18 - 1);
    // Cards stack upwards, 196 px high with 10 px between them: the first starts at 1062 - 196 =
    // 866, the second at 866 - 10 - 196 = 660.
    EXPECT_EQ(server_position(manager.cards()[1]).y(), 1062 - 196 - 10 - 196);
    ASSERT_NE(manager.overflow_card(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_position(manager.overflow_card()) == manager.overflow_card()->target(); }, 5000));
    EXPECT_EQ(server_position(manager.overflow_card()), QPoint(1342, manager.cards()[3]->target().y() - 54));
    manager.clear_all();
}

TEST(Placement, AreaSmallerThanTheScreen) {
    ToastManager manager(THEMES[1]);
    manager.set_area_provider([] { return QRect(0, 0, 1920, 1040); });  // a 40 px taskbar below
    manager.show(buy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(manager); }, 5000));
    EXPECT_EQ(server_position(manager.cards()[0]), QPoint(1342, 826));
    manager.set_area_provider([] { return QRect(100, 40, 1600, 1000); });  // taskbar on top, narrower
    manager.show(buy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(manager); }, 5000));
    // Both areas end at y = 1040, so y stays 826 and only x moves, from 1342 to 1122.
    EXPECT_EQ(server_position(manager.cards()[0]), QPoint(100 + 1600 - 578, 40 + 1000 - 18 - 196));
    manager.clear_all();
}

// The notification area of a real tray host (trayer) on the private server.
TEST(Placement, TrayIconAppearsOnlyWithATrayHost) {
    Tray tray(THEMES[0]);
    // Must run before the host below is started.
    ASSERT_FALSE(Tray::available());
    tray.show();
    EXPECT_FALSE(tray.shown());

    const test::TrayHost host;
    ASSERT_TRUE(host.started());
    const bool up = test::TrayHost::wait_until_up();
    EXPECT_TRUE(up) << "trayer did not take the notification area";
    if (up) {
        tray.set_state(QStringLiteral("connected"), QStringLiteral("最后心跳 09:35:12"));
        tray.show();
        EXPECT_TRUE(tray.shown());
        tray.hide();
        EXPECT_FALSE(tray.shown());
    }
}

}  // namespace
}  // namespace vorantis
