#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "gui_test_util.h"
#include "widgets/status_dot.h"

namespace vorantis {
namespace {

using test::u;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A dot in a top-level window of its own, as the main window's header holds it.
class StatusDotLifeTest : public testing::Test {
protected:
    StatusDotLifeTest() : dot(new StatusDot(THEMES[0], &window)) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(dot);
        window.resize(120, 40);
    }
    void show() {
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    // Delivers posted updates: every repaint the dot asked for happens here.
    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    QWidget window;
    StatusDot* dot;
};

TEST_F(StatusDotLifeTest, TimerRunsOnlyWhileTheWindowCanBeSeen) {
    EXPECT_FALSE(dot->animating()) << "not shown yet";
    show();
    EXPECT_TRUE(dot->animating());

    window.hide();
    EXPECT_FALSE(dot->animating()) << "hidden (closed into the tray)";
    show();
    EXPECT_TRUE(dot->animating()) << "shown again";

    window.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(dot->animating()) << "minimised";
    show();
    EXPECT_TRUE(dot->animating()) << "restored";

    // The dot itself hidden inside a shown window.
    dot->hide();
    EXPECT_FALSE(dot->animating());
    dot->show();
    EXPECT_TRUE(dot->animating());
}

TEST_F(StatusDotLifeTest, RateFollowsTheStateAndAStillDotHasNoTimer) {
    show();
    struct Case {
        const char* state;
        bool animating;
        int tick_ms;
    };
    const Case cases[] = {
        {"reconnecting", true, StatusDot::TICK_MS_RECONNECTING},
        {"offline", false, 0},
        {"connected", true, StatusDot::TICK_MS_CONNECTED},
        {"unauthorized", false, 0},
        {"reconnecting", true, StatusDot::TICK_MS_RECONNECTING},
        {"connected", true, StatusDot::TICK_MS_CONNECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        dot->set_state(u(c.state));
        EXPECT_EQ(dot->animating(), c.animating);
        EXPECT_EQ(dot->tick_ms(), c.tick_ms);
    }
    // The idle state repaints at most about six times a second.
    EXPECT_GE(StatusDot::TICK_MS_CONNECTED, 150);

    // A state change while hidden is taken up when the window shows again.
    window.hide();
    dot->set_state(u("reconnecting"));
    EXPECT_FALSE(dot->animating());
    show();
    EXPECT_TRUE(dot->animating());
    EXPECT_EQ(dot->tick_ms(), StatusDot::TICK_MS_RECONNECTING);
}

TEST_F(StatusDotLifeTest, RepaintsOnlyWhatChanged) {
    show();
    dot->set_state(u("offline"));
    settle();
    const PaintCounter paints(dot);

    // Every heartbeat repeats the state: nothing to draw.
    dot->set_state(u("offline"));
    dot->tick();
    settle();
    EXPECT_EQ(paints.count, 0);

    // A new state is one repaint; the same state again none.
    dot->set_state(u("connected"));
    settle();
    EXPECT_EQ(paints.count, 1);
    dot->set_state(u("connected"));
    settle();
    EXPECT_EQ(paints.count, 1);

    // A tick that moves the breath is one repaint.
    dot->tick();
    settle();
    EXPECT_EQ(paints.count, 2);

    // Hidden: ticks (none should come, but a stray one) draw nothing.
    window.hide();
    const int before = paints.count;
    for (int i = 0; i < 5; ++i) dot->tick();
    settle();
    EXPECT_EQ(paints.count, before);
}

}  // namespace
}  // namespace vorantis
