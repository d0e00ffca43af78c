/*
 * Checks that SignalWindow bounds its minimum size by the screen it is on, using the two offscreen
 * screens named "desktop" and "laptop". The fixture looks both up by name before each test. One
 * test opens the window on the small screen and then squeezes it to its minimum; the other moves a
 * window already shown to the small screen and back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "widgets/window.h"

namespace vorantis {
namespace {

QScreen* screen_named(const char* name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(name)) return s;
    return nullptr;
}

// The first argument is the rectangle that must fit, the second the one that has to hold it;
// shared edges count as inside.
bool inside(const QRect& outer, const QRect& area) {
    return area.contains(outer);
}

class ScreensTest : public testing::Test {
protected:
    void SetUp() override {
        desktop = screen_named("desktop");
        laptop = screen_named("laptop");
        ASSERT_NE(desktop, nullptr);
        ASSERT_NE(laptop, nullptr);
    }
    QScreen* desktop = nullptr;
    QScreen* laptop = nullptr;
};

TEST_F(ScreensTest, MainWindowOpensInsideASmallScreenAtItsBoundedMinimum) {
    SignalWindow window("obsidian");
    window.setScreen(laptop);
    // From this offset only 711 of the 911 pixels remain to the right and 362 of the 512 below, so
    // a window left at this position with a width of 1040 would run off the screen.
    window.move(laptop->geometry().topLeft() + QPoint(200, 150));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.screen(), laptop);
    EXPECT_TRUE(inside(window.frameGeometry(), laptop->availableGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    EXPECT_LE(window.minimumWidth(), 911);
    EXPECT_LE(window.minimumHeight(), 512);
    // At that minimum the header keeps the status line whole and the settings button in
    // the window; the detail column of the list is what gave way.
    window.resize(window.minimumSize());
    window.set_status(QStringLiteral("reconnecting"), QStringLiteral("重连中 · 连接超时（8 秒内没有数据）"));
    // Lets the layout settle after the resize and the new text, before any geometry is read.
    QApplication::processEvents();
    QPushButton* settings = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("设置")) settings = b;
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(window.rect().contains(QRect(settings->mapTo(&window, QPoint(0, 0)), settings->size())));
    auto* status = window.findChild<QLabel*>(QStringLiteral("StatusText"));
    ASSERT_NE(status, nullptr);
    EXPECT_GE(status->width(), status->sizeHint().width());
}

TEST_F(ScreensTest, MinimumFollowsTheScreenTheWindowIsOn) {
    SignalWindow window("obsidian");
    window.setScreen(desktop);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.minimumSize(), QSize(1040, 560));

    // The native window exists only once the widget has been shown. No events are processed before
    // the checks, so the new bounds must apply within this call.
    window.windowHandle()->setScreen(laptop);
    EXPECT_LE(window.minimumWidth(), 911);
    EXPECT_LE(window.minimumHeight(), 512);
    EXPECT_LE(window.width(), 911);

    window.windowHandle()->setScreen(desktop);
    EXPECT_EQ(window.minimumSize(), QSize(1040, 560));
    EXPECT_GE(window.width(), 1040);
}

}  // namespace
}  // namespace vorantis
