// The main window's keys and its "回到今日" control, pressed with real key events on the
// offscreen platform; the window only asks, so the requests are what is checked here.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "gui_test_util.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

using test::u;

class WindowKeysTest : public testing::Test {
protected:
    void SetUp() override {
        window->resize(1200, 700);
        // Rows, so that the list (not its empty state) is on view and can take the focus.
        window->set_signals({Json{{"seq", 1},
                                  {"event_type", "BUY"},
                                  {"trade_date", "20260903"},
                                  {"occurred_at", "2026-09-03T09:31:05+08:00"},
                                  {"code", "600353"},
                                  {"strategy", "32A"}}});
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        test::flush_deletions();
    }

    QPushButton* button(const char* text) const {
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->text() == u(text)) return b;
        return nullptr;
    }
    QListView* live_view() const { return window->tabs()->widget(0)->findChild<QListView*>(); }

    std::unique_ptr<SignalWindow> window = std::make_unique<SignalWindow>("obsidian");
    QSignalSpy steps{window.get(), &SignalWindow::date_step_requested};
    QSignalSpy today{window.get(), &SignalWindow::today_requested};
    QSignalSpy settings{window.get(), &SignalWindow::settings_requested};
    QSignalSpy clears{window.get(), &SignalWindow::clear_cards_requested};
};

// Each key asks what its control asks, from the list, the search field and another tab alike.
TEST_F(WindowKeysTest, KeysAskWhatTheControlsAskWhereverTheFocusIs) {
    window->set_date("20260903", false, true, true);  // another day, with days on both sides
    const struct {
        const char* what;
        std::function<QWidget*()> focus;
    } places[] = {
        {"list", [&] { return static_cast<QWidget*>(live_view()); }},
        {"search field", [&] { return static_cast<QWidget*>(window->search_field()); }},
        {"candidates tab",
         [&] {
             window->tabs()->setCurrentIndex(window->tabs()->count() - 1);
             return static_cast<QWidget*>(window->tabs());
         }},
    };
    for (const auto& place : places) {
        steps.clear();
        today.clear();
        settings.clear();
        clears.clear();
        QWidget* at = place.focus();
        at->setFocus();
        ASSERT_TRUE(at->hasFocus()) << place.what;
        QTest::keyClick(at, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(at, Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(at, Qt::Key_Home, Qt::AltModifier);
        QTest::keyClick(at, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(at, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(steps.count(), 2) << place.what;
        EXPECT_EQ(steps[0][0].toInt(), -1) << place.what;
        EXPECT_EQ(steps[1][0].toInt(), +1) << place.what;
        EXPECT_EQ(today.count(), 1) << place.what;
        EXPECT_EQ(settings.count(), 1) << place.what;
        EXPECT_EQ(clears.count(), 1) << place.what;
    }
    // Plain arrows and Home still move in the list; Ctrl+W alone is no request.
    window->tabs()->setCurrentIndex(0);
    steps.clear();
    clears.clear();
    live_view()->setFocus();
    QTest::keyClick(live_view(), Qt::Key_Left);
    QTest::keyClick(live_view(), Qt::Key_Home);
    QTest::keyClick(live_view(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(steps.count(), 0);
    EXPECT_EQ(clears.count(), 0);
}

TEST_F(WindowKeysTest, BackToTodayIsShownOnlyForAnotherDayAndTooltipsNameTheKeys) {
    QPushButton* back = button("回到今日");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible());  // before any day is set
    window->set_date("20260904", true, true, false);
    EXPECT_FALSE(back->isVisible());
    window->set_date("20260903", false, true, true);
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(window->tabs()->widget(0)->isAncestorOf(back));  // in the live day bar
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(today.count(), 1);
    window->set_date("20260904", true, true, false);
    EXPECT_FALSE(back->isVisible());

    window->set_date("20260903", false, true, true);
    const struct {
        const char* control;
        const char* tip;
    } tips[] = {
        {"←", "上一个有信号的交易日（Alt+Left）"},
        {"→", "下一个有信号的交易日（Alt+Right）"},
        {"回到今日", "回到今日的信号（Alt+Home）"},
        {"设置", "打开设置（Ctrl+,）"},
    };
    for (const auto& t : tips) {
        QPushButton* b = button(t.control);
        ASSERT_NE(b, nullptr) << t.control;
        EXPECT_EQ(b->toolTip(), u(t.tip)) << t.control;
    }

    // The tray's entry names the window's key for it.
    Tray tray(window->theme());
    QMenu* menu = tray.menu();
    ASSERT_NE(menu, nullptr);
    const QAction* clear = nullptr;
    for (const QAction* a : menu->actions())
        if (a->text() == u("关闭所有通知")) clear = a;
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    EXPECT_TRUE(clear->isShortcutVisibleInContextMenu());
}

}  // namespace
}  // namespace vorantis
