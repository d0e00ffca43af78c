#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "gui_test_util.h"
#include "widgets/status_dot.h"
#include "widgets/window.h"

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

// Records the region of every paint event a widget receives.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* watched) : widget(watched) { watched->installEventFilter(this); }
    QWidget* widget;
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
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
    // The look of each state: connected breathes once a second, reconnecting blinks four
    // times a second, both in 40 ms ticks.
    struct Case {
        const char* state;
        bool animating;
        int cycle_ms;  // 0: still
    };
    const Case cases[] = {
        {"reconnecting", true, 250}, {"offline", false, 0},       {"connected", true, 1000},
        {"unauthorized", false, 0},  {"reconnecting", true, 250}, {"connected", true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        dot->set_state(u(c.state));
        EXPECT_EQ(dot->animating(), c.animating);
        if (c.cycle_ms == 0) {
            EXPECT_EQ(dot->tick_ms(), 0);
        } else {
            EXPECT_EQ(dot->tick_ms(), 40);
            EXPECT_NEAR(dot->tick_ms() / dot->step(), c.cycle_ms, 1e-6);
        }
    }

    // A state change while hidden is taken up when the window shows again.
    window.hide();
    dot->set_state(u("reconnecting"));
    EXPECT_FALSE(dot->animating());
    show();
    EXPECT_TRUE(dot->animating());
    EXPECT_EQ(dot->tick_ms(), 40);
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

// In the main window, a tick paints the dot's own pixels and nothing under or around them:
// neither the header nor the window behind it (their style sheet backgrounds) is painted again.
TEST(StatusDotInWindowTest, ATickPaintsTheDotAlone) {
    SignalWindow window("obsidian");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* dot = window.findChild<StatusDot*>();
    ASSERT_NE(dot, nullptr);
    dot->set_state(u("connected"));
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(dot->animating());

    const PaintRecorder dot_paints(dot);
    std::vector<std::unique_ptr<PaintRecorder>> ancestors;
    for (QWidget* w = dot->parentWidget(); w != nullptr; w = w->parentWidget())
        ancestors.push_back(std::make_unique<PaintRecorder>(w));
    ASSERT_GE(ancestors.size(), 3u);  // header bar, header block, window

    for (int i = 0; i < 25; ++i) {  // one whole breath
        dot->tick();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    EXPECT_GE(dot_paints.regions.size(), 20u);
    for (const auto& region : dot_paints.regions) EXPECT_EQ(region.boundingRect(), dot->rect());
    for (const auto& a : ancestors) {
        const QRect under(dot->mapTo(a->widget, QPoint(0, 0)), dot->size());
        int painted_under = 0;
        for (const auto& region : a->regions) painted_under += region.intersects(under) ? 1 : 0;
        EXPECT_EQ(painted_under, 0) << a->widget->metaObject()->className() << " "
                                    << a->widget->objectName().toStdString();
    }
}

// The dot draws the ground under it itself: what its window paints there, also after the
// window was resized (the ground is a gradient over the window's height) and the dot moved.
TEST(StatusDotInWindowTest, DrawsTheWindowsGroundUnderItself) {
    QWidget window;
    window.setObjectName(QStringLiteral("Root"));
    window.setAttribute(Qt::WA_StyledBackground, true);
    window.setStyleSheet(QStringLiteral(
        "#Root { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #000000, stop:1 #FFFFFF); }"));
    auto* dot = new StatusDot(THEMES[0], &window);
    dot->move(40, 50);
    window.resize(120, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dot->set_state(u("offline"));

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"shown", [] {}},
        {"window taller", [&] { window.resize(120, 300); }},
        {"dot moved", [&] { dot->move(60, 200); }},
        {"window lower", [&] { window.resize(140, 220); }},
    };
    QColor last_ground;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const QImage image = window.grab().toImage();
        const QPoint corner = dot->pos();  // outside the round dot
        const QColor ground = image.pixelColor(corner);
        const QColor beside = image.pixelColor(corner - QPoint(1, 0));  // same row of the gradient
        EXPECT_TRUE(test::near_color(ground, beside, 2))
            << ground.name().toStdString() << " beside " << beside.name().toStdString();
        EXPECT_NE(ground, last_ground) << "each step moves the dot to another shade";
        last_ground = ground;
    }
}

}  // namespace
}  // namespace vorantis
