#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui_test_util.h"
#include "visual/display.h"
#include "visual/outage.h"
#include "visual/stacking.h"
#include "widgets/outage_card.h"
#include "widgets/toast.h"

namespace vorantis {
namespace {

using test::u;

// The 09:35:12 in occurred_at is the clock text that LooksOfEachKind searches for. With extra
// empty, the card keeps the short height of 196.
Json card(const std::string& type, const std::string& code = "600353") {
    return Json{{"event_type", type}, {"code", code}, {"name", "旭光电子"}, {"strategy", "32A"},
                {"occurred_at", "2025-06-09T09:35:12+08:00"}, {"extra", Json::object()}};
}

// The limit and the time range in extra give the card a conditions label and raise its height from
// 196 to 240. A current_pct alone does not, as near_plain shows further down.
Json tall_card() {
    Json e = card("NEAR_LIMIT_UP");
    e["extra"] = Json{{"current_pct", 17.62}, {"limit_pct", 19.99},
                      {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}}};
    return e;
}

// A pointer move without a button, delivered straight to the widget.
void hover(QWidget* w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent returns once the widget has handled the event, so the hover state can be checked
    // on the next line.
    QApplication::sendEvent(w, &move);
}

// Cards come in order of arrival, so the first value is the lowest slot and the numbers fall from
// there.
std::vector<int> tops(const ToastManager& m) {
    std::vector<int> out;
    for (const Toast* t : m.cards()) out.push_back(t->target().y());
    return out;
}

class ToastTest : public testing::Test {
protected:
    void SetUp() override {
        // The provider hands out the current value of area, so a test changes the screen by
        // assigning to it before the next show.
        manager.set_area_provider([this] { return area; });
    }
    void TearDown() override {
        manager.clear_all();
        test::flush_deletions();
    }

    // A 1920 x 1080 screen with a 40 px taskbar at the bottom.
    QRect area{0, 0, 1920, 1040};
    int opened = 0;
    // Declared last and so destroyed first: its callbacks use area and opened, which have to
    // outlive it.
    ToastManager manager{THEMES[0], [this] { ++opened; }};
};

TEST_F(ToastTest, StackGrowsUpwardAndFoldsTheOldest) {
    manager.show(card("BUY", "1"));
    ASSERT_EQ(manager.visible_count(), 1);
    Toast* first = manager.cards()[0];
    // 18 px are kept free at the right and the bottom: x = 1920 - 560 - 18 = 1342, y = 1040 - 196
    // - 18 = 826.
    EXPECT_EQ(first->target(), QPoint(1342, 826));
    EXPECT_EQ(first->size(), QSize(560, 196));
    EXPECT_EQ(first->pos(), QPoint(1386, 826));  // the slide starts 44 px to the right
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->pos() == QPoint(1342, 826); }, 5000));

    manager.show(card("SELL", "2"));
    manager.show(card("BUY", "3"));
    manager.show(card("BUY", "4"));
    // Each short card takes 196 px plus a gap of 10, so the tops are 206 apart. A fifth card would
    // start at y = 2, inside the margin at the top.
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 620, 414, 208}));
    EXPECT_EQ(manager.overflow_card(), nullptr);

    manager.show(card("BUY", "5"));
    EXPECT_EQ(manager.visible_count(), 4);
    EXPECT_EQ(manager.overflow_count(), 1);
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 620, 414, 208}));
    // Card 1 was folded, so the oldest one still visible now has the bottom slot.
    EXPECT_EQ(read_text(manager.cards()[0]->payload(), "code"), "2");
    EXPECT_EQ(read_text(manager.cards()[3]->payload(), "code"), "5");
    ASSERT_NE(manager.overflow_card(), nullptr);
    EXPECT_EQ(manager.overflow_card()->count(), 1);
    // The summary sits above the highest card: 208 - 10 - 44 = 154.
    EXPECT_EQ(manager.overflow_card()->target(), QPoint(1342, 154));
    EXPECT_EQ(manager.overflow_card()->size(), QSize(560, 44));

    manager.show(card("BUY", "6"));
    EXPECT_EQ(manager.overflow_count(), 2);
    EXPECT_EQ(manager.overflow_card()->count(), 2);
    EXPECT_EQ(manager.visible_count(), 4);
    // Every card, the moved ones too, ends in its slot.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Toast* t : manager.cards())
                if (t->pos() != t->target()) return false;
            return true;
        },
        5000));
}

TEST_F(ToastTest, TallCardsAndTallerAreas) {
    manager.show(tall_card());
    manager.show(tall_card());
    manager.show(tall_card());
    manager.show(card("BUY"));
    EXPECT_EQ(manager.overflow_count(), 0);
    EXPECT_EQ(manager.cards()[0]->height(), 240);
    // Three tall cards of 240 and a short one: 1040 - 18 - 240 = 782, then 250 less twice, then
    // 282 - 206 = 76.
    EXPECT_EQ(tops(manager), (std::vector<int>{782, 532, 282, 76}));
    manager.show(tall_card());
    EXPECT_GT(manager.overflow_count(), 0);

    manager.clear_all();
    area = QRect(0, 0, 2560, 1400);
    for (int i = 0; i < 6; ++i) manager.show(card("BUY", std::to_string(i)));
    // A sixth card would have room at y = 156, so the number of cards is capped at five as well as
    // limited by height.
    EXPECT_EQ(manager.visible_count(), 5);
    EXPECT_EQ(manager.overflow_count(), 1);

    // 728 px: three short cards fit; a tall one folds two.
    manager.clear_all();
    area = QRect(0, 0, 1920, 728);
    for (int i = 0; i < 3; ++i) manager.show(card("BUY"));
    EXPECT_EQ(manager.overflow_count(), 0);
    manager.show(tall_card());
    // The summary needs room too. With only one card folded, the tall card would start at 58 and
    // the summary at 4, too close to the top edge, so a second short card is folded.
    EXPECT_EQ(manager.overflow_count(), 2);
    EXPECT_EQ(manager.visible_count(), 2);

    // An area too small for one card still shows the newest.
    manager.clear_all();
    area = QRect(0, 0, 800, 150);
    manager.show(card("BUY"));
    manager.show(card("SELL"));
    EXPECT_EQ(manager.visible_count(), 1);
    EXPECT_EQ(manager.overflow_count(), 1);
}

TEST_F(ToastTest, TaskbarOnTopShiftsTheStack) {
    // The bottom edge is now y + height = 1080, which gives 1080 - 18 - 196 = 866. Four cards
    // reach up to 248, and the summary stands at 248 - 10 - 44 = 194.
    area = QRect(0, 40, 1920, 1040);
    manager.show(card("BUY"));
    EXPECT_EQ(manager.cards()[0]->target(), QPoint(1342, 866));
    for (int i = 0; i < 4; ++i) manager.show(card("BUY"));
    EXPECT_EQ(manager.visible_count(), 4);
    EXPECT_EQ(manager.overflow_card()->target().y(), 194);
}

TEST_F(ToastTest, ClosingAMiddleCardLetsTheUpperOnesDown) {
    manager.show(card("BUY", "1"));
    manager.show(tall_card());
    manager.show(card("BUY", "3"));
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 576, 370}));
    Toast* middle = manager.cards()[1];
    // The card leaves the stack on the click, but its destruction is only expected after the
    // flush, so the signal is counted there.
    QSignalSpy closed(middle, &QObject::destroyed);
    QTest::mouseClick(middle->findChild<QPushButton*>(QStringLiteral("ToastClose")), Qt::LeftButton);
    EXPECT_EQ(manager.visible_count(), 2);
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 620}));  // 370 + 240 + 10
    test::flush_deletions();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ToastTest, SummaryCardStaysUntilTheNextShow) {
    for (int i = 0; i < 5; ++i) manager.show(card("BUY", std::to_string(i)));
    OverflowCard* summary = manager.overflow_card();
    ASSERT_NE(summary, nullptr);
    const QPoint where = summary->target();
    while (manager.visible_count() > 0) manager.dismiss(manager.cards().back());
    // Dismissing cards neither brings folded alerts back nor moves the summary; it waits at its
    // old place with its count until the next show lays out the stack again.
    EXPECT_EQ(manager.overflow_card(), summary);
    EXPECT_EQ(summary->target(), where);
    EXPECT_EQ(manager.overflow_count(), 1);

    manager.show(card("SELL"));
    EXPECT_EQ(manager.cards()[0]->target().y(), 826);
    EXPECT_EQ(summary->target().y(), 826 - 10 - 44);
    EXPECT_EQ(summary->count(), 1);

    manager.clear_all();
    test::flush_deletions();
    EXPECT_EQ(manager.overflow_card(), nullptr);
    EXPECT_EQ(manager.overflow_count(), 0);
    for (int i = 0; i < 5; ++i) manager.show(card("BUY"));
    ASSERT_NE(manager.overflow_card(), nullptr);
    // clear_all also reset the count, so the new summary starts at 1 instead of going on from the
    // earlier fold.
    EXPECT_EQ(manager.overflow_card()->count(), 1);
}

TEST_F(ToastTest, ClicksOnCardsAndTheSummary) {
    manager.show(card("BUY"));
    Toast* t = manager.cards()[0];
    // Body press opens and keeps the card; any button in the close box closes it.
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(200, 100));
    // The right button opens the window from the body just as the left one does.
    QTest::mouseClick(t, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(manager.visible_count(), 1);
    hover(t, QPoint(541, 17));
    EXPECT_TRUE(t->close_hover());
    hover(t, QPoint(500, 17));
    EXPECT_FALSE(t->close_hover());
    hover(t, QPoint(530, 5));
    // The pointer can leave the card without a last move outside the close box, so the Leave event
    // has to end the hover by itself.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t, &leave);
    EXPECT_FALSE(t->close_hover());
    // The close box reaches into the corner: x = 559 is the last column of a card 560 px wide. The
    // count of opened stays at 2, so closing doesn't also open the window.
    QTest::mouseClick(t, Qt::RightButton, {}, QPoint(559, 0));
    EXPECT_EQ(manager.visible_count(), 0);
    EXPECT_EQ(opened, 2);

    for (int i = 0; i < 5; ++i) manager.show(card("BUY"));
    OverflowCard* summary = manager.overflow_card();
    ASSERT_NE(summary, nullptr);
    hover(summary, QPoint(500, 22));
    EXPECT_TRUE(summary->clear_hover());
    hover(summary, QPoint(300, 22));
    EXPECT_FALSE(summary->clear_hover());
    // Left of the closing area, a click on the summary opens the window and leaves all four cards
    // in place.
    QTest::mouseClick(summary, Qt::LeftButton, {}, QPoint(100, 22));
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(manager.visible_count(), 4);
    QTest::mouseClick(summary, Qt::LeftButton, {}, QPoint(560 - 40, 22));  // "全部关闭"
    EXPECT_EQ(manager.visible_count(), 0);
    EXPECT_EQ(manager.overflow_count(), 0);
    // The manager lets go of the summary at once, without a flush, so the local pointer must not
    // be used from here on.
    EXPECT_EQ(manager.overflow_card(), nullptr);
    EXPECT_EQ(opened, 3);
}

// 2026-09-04 09:35:40 on the market's clock.
Instant lost_at() {
    using namespace std::chrono;
    // sys_days counts in UTC and the market's clock is eight hours ahead, so 01:35:40 here is
    // 09:35:40 there.
    return time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{1} + minutes{35} + seconds{40});
}

TEST_F(ToastTest, OutageCardTakesAPlaceKeepsItAndNeverFolds) {
    using namespace std::chrono_literals;
    manager.show(card("BUY", "1"));
    manager.show_outage(lost_at(), lost_at() + 60s);
    OutageCard* outage = manager.outage_card();
    ASSERT_NE(outage, nullptr);
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 826 - 10 - OUTAGE_CARD_HEIGHT}));
    // Shown again: the same card, where it was, with the minutes of now.
    manager.show_outage(lost_at(), lost_at() + 7min);
    EXPECT_EQ(manager.outage_card(), outage);
    EXPECT_EQ(manager.visible_count(), 2);
    EXPECT_EQ(outage->target().y(), 826 - 10 - OUTAGE_CARD_HEIGHT);
    EXPECT_EQ(outage->line_text(), u("自 09:35 起未连接服务，已 7 分钟"));

    // Alerts go above it; a full stack folds alerts, the oldest first, never the status.
    for (const char* code : {"2", "3", "4", "5"}) manager.show(card("BUY", code));
    EXPECT_EQ(manager.overflow_count(), 2);
    ASSERT_EQ(manager.visible_count(), 4);
    EXPECT_EQ(manager.cards()[0], outage);
    const int above = 1022 - OUTAGE_CARD_HEIGHT - 10 - 196;
    EXPECT_EQ(tops(manager), (std::vector<int>{1022 - OUTAGE_CARD_HEIGHT, above, above - 206, above - 412}));
    EXPECT_EQ(read_text(manager.cards()[1]->payload(), "code"), "3");

    // Closed by the user: the cards above come down; nothing else is shown in its stead.
    QTest::mouseClick(outage->findChild<QPushButton*>(QStringLiteral("ToastClose")), Qt::LeftButton);
    EXPECT_EQ(manager.outage_card(), nullptr);
    EXPECT_EQ(tops(manager), (std::vector<int>{826, 620, 414}));
    EXPECT_EQ(opened, 0);
    manager.close_outage();  // none on screen: nothing happens
    EXPECT_EQ(manager.visible_count(), 3);

    // A new one, then closed by the controller: the same as a close by the user.
    manager.show_outage(lost_at(), lost_at() + 60s);
    EXPECT_EQ(manager.visible_count(), 4);
    QTest::mouseClick(manager.outage_card(), Qt::LeftButton, {}, QPoint(200, 60));  // the body opens the window
    EXPECT_EQ(opened, 1);
    manager.close_outage();
    EXPECT_EQ(manager.outage_card(), nullptr);
    EXPECT_EQ(manager.visible_count(), 3);

    manager.show_outage(lost_at(), lost_at() + 60s);
    manager.clear_all();
    EXPECT_EQ(manager.outage_card(), nullptr);
}

TEST(OutageCardLook, QuietInEveryTheme) {
    using namespace std::chrono_literals;
    for (const Theme& theme : THEMES) {
        // Minutes are rounded down, so 3 min 10 s reads as 3 minutes; from an hour on, the line
        // names hours and minutes, as 65 minutes shows below.
        OutageCard outage(theme, lost_at(), lost_at() + 3min + 10s);
        const std::string& key = theme.key;
        EXPECT_EQ(outage.size(), QSize(TOAST_WIDTH, OUTAGE_CARD_HEIGHT)) << key;
        EXPECT_FALSE(outage.foldable());
        EXPECT_EQ(read_text(outage.payload(), "event_type"), "OUTAGE");
        EXPECT_EQ(outage.line_text(), u("自 09:35 起未连接服务，已 3 分钟")) << key;
        outage.set_now(lost_at() + 65min);
        EXPECT_EQ(outage.line_text(), u("自 09:35 起未连接服务，已 1 小时 5 分钟")) << key;

        // The title and the moment of the loss; the hint that missed signals come later.
        QStringList texts;
        for (const auto* label : outage.findChildren<QLabel*>()) texts << label->text();
        // The separator keeps a search text from matching across the end of one label and the
        // start of the next.
        const QString all = texts.join(QLatin1Char('|'));
        EXPECT_TRUE(all.contains(u("连接中断"))) << all.toStdString();
        // The angle brackets belong to the label's markup: the time has to stand alone in its
        // element.
        EXPECT_TRUE(all.contains(u(">09:35:40<"))) << all.toStdString();
        EXPECT_TRUE(all.contains(u("补收"))) << all.toStdString();

        // Quiet: no signal colour in any text or style, the close button's hover included.
        QStringList looks = texts;
        for (const auto* w : outage.findChildren<QWidget*>()) looks << w->styleSheet();
        // Style sheets may write colours in either case, so they are put in upper case; the
        // theme's colour strings have to be in upper case for the search to find them.
        const QString styles = looks.join(QLatin1Char('|')).toUpper();
        for (const std::string* loud : {&theme.accent, &theme.buy, &theme.sell, &theme.near})
            EXPECT_FALSE(styles.contains(QString::fromStdString(*loud))) << key << " " << *loud;

        // Painted: the bar in the offline colour of the status dot, the border in line, the × in muted.
        const QImage image = outage.grab().toImage();
        // x = 2 lies inside the bar at the left edge; the next check reads the card's last row,
        // which is the border.
        EXPECT_TRUE(test::near_color(image.pixelColor(2, OUTAGE_CARD_HEIGHT / 2), QColor(QString::fromStdString(theme.offline))))
            << key;
        EXPECT_TRUE(test::near_color(image.pixelColor(300, OUTAGE_CARD_HEIGHT - 1), QColor(QString::fromStdString(theme.line))))
            << key;
        // The × has thin, smoothed strokes that blend with the background, so this pixel gets a
        // wider tolerance.
        EXPECT_TRUE(test::near_color(image.pixelColor(541, 17), QColor(QString::fromStdString(theme.muted)), 40)) << key;
    }
}

// The longest lines an outage can have still fit the card's width, in every theme's fonts.
TEST(OutageCardLook, LongestLinesAreNotCut) {
    using namespace std::chrono_literals;
    const Instant since = lost_at() - 11h;  // an earlier market day: the date is named
    for (const Theme& theme : THEMES) {
        // With the longest countdown the back-off gives.
        OutageCard outage(theme, since, since + 23h + 59min, since + 23h + 59min + 60s);
        outage.show();
        QApplication::processEvents();
        ASSERT_EQ(outage.retry_text(), u("下次重试 01:00"));
        for (const char* name : {"OutageLine", "OutageHint", "OutageRetry"}) {
            const auto* label = outage.findChild<QLabel*>(QString::fromUtf8(name));
            ASSERT_NE(label, nullptr) << name;
            EXPECT_LE(label->sizeHint().width(), label->width()) << theme.key << " " << name << " "
                                                                   << label->text().toStdString();
        }
        // Every label and button inside the card, clear of the close box, none over another.
        std::vector<std::pair<QString, QRect>> parts;
        for (const auto* w : outage.findChildren<QWidget*>())
            if (w->isVisible()) parts.push_back({w->objectName(), w->geometry()});
        const QRect inside = outage.rect().adjusted(BAR_WIDTH, 1, -1, -1);
        const QRect close_box(TOAST_WIDTH - CLOSE_BOX, 0, CLOSE_BOX, CLOSE_BOX);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& [name, at] = parts[i];
            EXPECT_TRUE(inside.contains(at)) << theme.key << " " << name.toStdString();
            EXPECT_FALSE(at.intersects(close_box)) << theme.key << " " << name.toStdString();
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(at.intersects(parts[j].second))
                    << theme.key << " " << name.toStdString() << " / " << parts[j].first.toStdString();
        }
        outage.close();
    }
}

// The code goes into the trading software: the button and a click on the code copy it as the
// card shows it, say so on the card for a moment, and neither open the window nor close the card.
TEST_F(ToastTest, CopyTakesTheCodeAsShownAndTheCardStays) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    manager.show(card("BUY", "6\u200b00353"));  // an invisible character the card does not show
    Toast* t = manager.cards()[0];
    auto* copy = t->findChild<QPushButton*>(QStringLiteral("ToastCopy"));
    auto* code = t->findChild<QLabel*>(QStringLiteral("ToastCode"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(copy->text(), u("复制代码"));

    struct Click {
        const char* what;
        QWidget* target;
        QPoint at;
    };
    for (const Click& click :
         {Click{"button", copy, QPoint(10, 10)}, Click{"code", code, QPoint(5, code->height() / 2)}}) {
        clipboard->setText(u("before"));
        QTest::mouseClick(click.target, Qt::LeftButton, {}, click.at);
        EXPECT_EQ(clipboard->text(), u("600353")) << click.what;
        EXPECT_EQ(copy->text(), u("已复制")) << click.what;
        EXPECT_EQ(opened, 0) << click.what;
        EXPECT_EQ(manager.visible_count(), 1) << click.what;
        // The word goes back by itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == u("复制代码"); }, 5000)) << click.what;
    }
    // The button sits beside "关闭", inside the card, and neither covers the other.
    auto* close = t->findChild<QPushButton*>(QStringLiteral("ToastClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(t->rect().contains(copy->geometry()));
    EXPECT_FALSE(copy->geometry().intersects(close->geometry()));
    EXPECT_LT(copy->geometry().right(), close->geometry().left());
    // Another button on the code is a press on the card.
    QTest::mouseClick(code, Qt::RightButton, {}, QPoint(5, code->height() / 2));
    EXPECT_EQ(opened, 1);
}

TEST_F(ToastTest, CardsWithoutAStockCodeOfferNoCopy) {
    using namespace std::chrono_literals;
    Json summary = card("BACKFILL", "补收 3 条");
    summary["name"] = "点击查看列表";
    manager.show(summary);
    manager.show(card("BUY", ""));
    manager.show_outage(lost_at(), lost_at() + 60s);
    ASSERT_EQ(manager.visible_count(), 3);
    QGuiApplication::clipboard()->setText(u("before"));
    for (Toast* t : manager.cards()) {
        EXPECT_EQ(t->findChild<QPushButton*>(QStringLiteral("ToastCopy")), nullptr) << t->payload().dump();
        EXPECT_TRUE(t->code_text().isEmpty());
        // A press where a code would be opens, as anywhere on the card.
        if (auto* code = t->findChild<QLabel*>(QStringLiteral("ToastCode"))) {
            const int before = opened;
            QTest::mouseClick(t, Qt::LeftButton, {}, code->geometry().topLeft() + QPoint(3, 3));
            EXPECT_EQ(opened, before + 1);
        }
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u("before"));
}

// With a card handler, a body click hands over the card's record; the summary card of folded
// cards still opens the window alone.
TEST_F(ToastTest, BodyClickHandsTheCardsRecordToTheHandler) {
    std::vector<Json> clicked;
    manager.set_card_handler([&](const Json& payload) { clicked.push_back(payload); });
    for (int i = 1; i <= 5; ++i) {
        Json e = card("BUY", std::to_string(600000 + i));
        e["seq"] = i;
        manager.show(e);
    }
    ASSERT_NE(manager.overflow_card(), nullptr);
    QTest::mouseClick(manager.cards()[1], Qt::LeftButton, {}, QPoint(200, 60));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0]["seq"], 3);  // the oldest was folded: the second card is the third event
    EXPECT_EQ(opened, 0);
    QTest::mouseClick(manager.overflow_card(), Qt::LeftButton, {}, QPoint(100, 22));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(clicked.size(), 1u);
    QTest::mouseClick(manager.cards()[0]->copy_button(), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1u);  // a copy is no body click
}

// The countdown to the receiver's next attempt and the button that does not wait for it; both
// survive a change of theme.
TEST_F(ToastTest, OutageCardCountsDownToTheNextAttemptAndAsksToReconnect) {
    using namespace std::chrono_literals;
    QSignalSpy asked(&manager, &ToastManager::reconnect_requested);
    const Instant now = lost_at() + 2min;
    manager.show_outage(lost_at(), now, now + 22'300ms);
    OutageCard* outage = manager.outage_card();
    ASSERT_NE(outage, nullptr);
    EXPECT_EQ(outage->retry_text(), u("下次重试 00:23"));
    manager.show_outage(lost_at(), now + 10s, now + 22'300ms);  // in place, a second of the clock later
    EXPECT_EQ(manager.outage_card(), outage);
    EXPECT_EQ(outage->retry_text(), u("下次重试 00:13"));
    EXPECT_EQ(outage->line_text(), u("自 09:35 起未连接服务，已 2 分钟"));
    manager.show_outage(lost_at(), now + 10s);  // an attempt under way
    EXPECT_EQ(outage->retry_text(), u("正在重新连接…"));
    manager.show_outage(lost_at(), now + 10s, now + 70s);

    QPushButton* button = outage->reconnect_button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u("立即重连"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(manager.outage_card(), outage);  // the card stays until the stream is back
    EXPECT_EQ(opened, 0);                      // and the press is not a click on the card

    manager.set_theme(THEMES[1]);
    OutageCard* rebuilt = manager.outage_card();
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_NE(rebuilt, outage);
    EXPECT_EQ(rebuilt->retry_due(), now + 70s);
    EXPECT_EQ(rebuilt->now(), now + 10s);
    EXPECT_EQ(rebuilt->retry_text(), u("下次重试 01:00"));
    QTest::mouseClick(rebuilt->reconnect_button(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 2);
}

// A theme change draws every card again in the new theme where it was: nothing the user has
// not read is lost, nothing slides in again, and the rebuilt cards act as the old ones did.
TEST_F(ToastTest, SetThemeRedrawsEveryCardInItsPlace) {
    using namespace std::chrono_literals;
    manager.show_outage(lost_at(), lost_at() + 3min);
    Json backfill = card("BACKFILL");
    backfill["code"] = "补收 3 条";
    Json withdrawn = card("SELL", "4");
    withdrawn["event_id"] = "s1";
    for (const Json& payload : {card("BUY_CANCEL", "1"), tall_card(), backfill, withdrawn, card("BUY", "5")})
        manager.show(payload);
    manager.mark_withdrawn("s1");  // its withdrawal came: the card says so
    ASSERT_GT(manager.overflow_count(), 0);
    ASSERT_NE(manager.overflow_card(), nullptr);

    struct Seen {
        const Toast* card;
        Json payload;
        QPoint target;
        QSize size;
    };
    std::vector<Seen> before;
    for (const Toast* t : manager.cards()) before.push_back({t, t->payload(), t->target(), t->size()});
    ASSERT_EQ(std::count_if(manager.cards().begin(), manager.cards().end(),
                            [](const Toast* t) { return t->marked_withdrawn(); }),
              1);
    const OverflowCard* old_summary = manager.overflow_card();
    const QPoint summary_at = old_summary->target();
    const int folded = manager.overflow_count();
    ASSERT_EQ(manager.cards()[0], manager.outage_card());

    const Theme& next = THEMES[2];
    manager.set_theme(next);
    ASSERT_EQ(manager.cards().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Toast* t = manager.cards()[i];
        const std::string type = read_text(before[i].payload, "event_type");
        EXPECT_NE(t, before[i].card) << type;
        EXPECT_EQ(&t->theme(), &next) << type;
        EXPECT_EQ(t->payload(), before[i].payload) << type;
        EXPECT_EQ(t->target(), before[i].target) << type;
        EXPECT_EQ(t->size(), before[i].size) << type;
        EXPECT_EQ(t->pos(), t->target()) << type;  // no slide
        EXPECT_FALSE(t->sliding()) << type;
        EXPECT_TRUE(t->isVisible()) << type;
        EXPECT_EQ(t->marked_withdrawn(), read_text(t->payload(), "event_id") == "s1") << type;
    }
    EXPECT_EQ(manager.overflow_count(), folded);
    OverflowCard* summary = manager.overflow_card();
    ASSERT_NE(summary, nullptr);
    EXPECT_NE(summary, old_summary);
    EXPECT_EQ(&summary->theme(), &next);
    EXPECT_EQ(summary->count(), folded);
    EXPECT_EQ(summary->target(), summary_at);
    EXPECT_EQ(summary->pos(), summary_at);
    EXPECT_TRUE(summary->isVisible());
    // The outage card keeps its moment and minutes, and its place at the bottom.
    OutageCard* outage = manager.outage_card();
    ASSERT_NE(outage, nullptr);
    EXPECT_EQ(manager.cards()[0], outage);
    EXPECT_EQ(outage->since(), lost_at());
    EXPECT_EQ(outage->line_text(), u("自 09:35 起未连接服务，已 3 分钟"));
    // Drawn in the new colours: the bar of the buy card on top in the new theme's buy colour.
    const Toast* buy = manager.cards().back();
    ASSERT_EQ(read_text(buy->payload(), "event_type"), "BUY");
    const QImage image = const_cast<Toast*>(buy)->grab().toImage();
    EXPECT_TRUE(
        test::near_color(image.pixelColor(2, buy->height() / 2), QColor(QString::fromStdString(next.buy))));
    test::flush_deletions();  // the old cards are gone

    // The new cards are wired: the body opens, the close box dismisses, the summary clears.
    Toast* top = manager.cards().back();
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(opened, 1);
    std::vector<Json> clicked;  // with a card handler, the body hands over the rebuilt card's record
    manager.set_card_handler([&](const Json& payload) { clicked.push_back(payload); });
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(200, 100));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], before.back().payload);
    const std::size_t count = manager.cards().size();
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(559, 0));
    EXPECT_EQ(manager.cards().size(), count - 1);
    manager.show(card("SELL", "6"));  // in the new theme, in the top slot
    EXPECT_EQ(&manager.cards().back()->theme(), &next);
    std::vector<int> heights;
    for (const Toast* t : manager.cards()) heights.push_back(t->height());
    EXPECT_EQ(manager.cards().back()->target().y(), stack_positions(1022, heights).back());
    QTest::mouseClick(outage->findChild<QPushButton*>(QStringLiteral("ToastClose")), Qt::LeftButton);
    EXPECT_EQ(manager.outage_card(), nullptr);
    QTest::mouseClick(manager.overflow_card(), Qt::LeftButton, {}, QPoint(560 - 40, 22));
    EXPECT_EQ(manager.visible_count(), 0);
    EXPECT_EQ(manager.overflow_card(), nullptr);

    // With nothing on screen a change of theme shows nothing.
    manager.set_theme(THEMES[1]);
    EXPECT_EQ(manager.visible_count(), 0);
    EXPECT_EQ(manager.overflow_card(), nullptr);
}

// A later event withdraws the event of an open card: the card is marked in place and stays;
// a card of an event withdrawn before it came is marked from the start.
TEST_F(ToastTest, WithdrawnEventsCardIsMarkedInPlaceAndStays) {
    auto with_id = [](Json e, const char* id) {
        e["event_id"] = id;
        return e;
    };
    manager.show(with_id(card("BUY", "600001"), "b1"));
    manager.show(with_id(card("BUY", "600002"), "b2"));
    Toast* first = manager.cards()[0];
    Toast* second = manager.cards()[1];
    const QPoint first_at = first->target();
    auto head = [](Toast* t) { return t->findChild<QLabel*>(QStringLiteral("ToastHead"))->text(); };
    auto struck = [](Toast* t) {
        return t->findChild<QLabel*>(QStringLiteral("ToastCode"))->font().strikeOut();
    };
    EXPECT_FALSE(head(first).contains(u("已撤")));
    EXPECT_FALSE(struck(first));

    manager.mark_withdrawn("b1");
    manager.mark_withdrawn("nothing on screen");
    ASSERT_EQ(manager.visible_count(), 2);
    EXPECT_EQ(manager.cards()[0], first);
    EXPECT_EQ(first->target(), first_at);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->marked_withdrawn());
    EXPECT_TRUE(head(first).contains(u("已撤")));
    EXPECT_TRUE(head(first).contains(u(">09:35:12<")));  // the kind and the clock stay
    EXPECT_TRUE(struck(first));
    EXPECT_FALSE(first->revoked());  // a buy, not a withdrawal
    EXPECT_FALSE(second->marked_withdrawn());
    EXPECT_FALSE(head(second).contains(u("已撤")));
    EXPECT_FALSE(struck(second));
    // The bar in `revoke`; the other card keeps its kind colour.
    EXPECT_TRUE(test::near_color(first->grab().toImage().pixelColor(2, 100), QColor(u("#565C64"))));
    EXPECT_TRUE(test::near_color(second->grab().toImage().pixelColor(2, 100), QColor(u("#FF4F47"))));
    const QString once = head(first);
    manager.mark_withdrawn("b1");
    EXPECT_EQ(head(first), once);

    // Withdrawn before its card came: marked as it is shown.
    manager.mark_withdrawn("b3");
    manager.show(with_id(card("BUY", "600003"), "b3"));
    EXPECT_TRUE(manager.cards().back()->marked_withdrawn());
    // A card without an event_id is never taken for one.
    manager.mark_withdrawn("");
    manager.show(card("BUY", "600004"));
    EXPECT_FALSE(manager.cards().back()->marked_withdrawn());

    // Only the user closes it.
    first->close_requested(first);
    test::flush_deletions();
    EXPECT_EQ(manager.visible_count(), 3);
}

// The card's tag reads on its box in every theme.
TEST(ToastCard, WithdrawnTagReadsInEveryTheme) {
    for (const auto& theme : THEMES) {
        SCOPED_TRACE(theme.key);
        Toast toast(theme, card("BUY"));
        toast.mark_withdrawn();
        toast.show();
        test::flush_deletions();
        const QImage image = toast.grab().toImage();
        const QLabel* head = toast.findChild<QLabel*>(QStringLiteral("ToastHead"));
        ASSERT_NE(head, nullptr);
        const QColor box_colour(QString::fromStdString(theme.revoke));
        QRect box;
        for (int y = head->y(); y < head->y() + head->height(); ++y)
            for (int x = head->x(); x < head->x() + head->width(); ++x)
                if (image.pixelColor(x, y) == box_colour) box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_GT(box.width(), 30);
        auto luminance = [](QColor c) {
            auto channel = [](int v) {
                const double s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
        };
        double best = 1.0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const double a = luminance(image.pixelColor(x, y));
                const double b = luminance(box_colour);
                best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        std::printf("[%s] card tag %.2f : 1\n", theme.key.c_str(), best);
        EXPECT_GE(best, 3.0);
    }
}

TEST(ToastCard, LooksOfEachKind) {
    const Theme& t = THEMES[0];
    // One payload and what its card must show; conditions tells whether the ToastConditions label
    // exists at all, not what it says.
    struct Case {
        Json payload;
        int height;
        QString accent;
        bool revoked;
        bool conditions;
    };
    Json nameless = card("SELL");
    nameless.erase("name");
    // A type the card doesn't know still gets a card, in a neutral grey instead of a signal
    // colour.
    Json unknown = card("NEW_KIND");
    Json near_plain = card("NEAR_LIMIT_UP");
    near_plain["extra"] = Json{{"current_pct", 9.5}};
    const Case cases[] = {
        {card("BUY"), 196, u("#FF4F47"), false, false},
        {nameless, 196, u("#45C2FF"), false, false},
        {tall_card(), 240, u("#FFB000"), false, true},
        {near_plain, 196, u("#FFB000"), false, false},
        {card("BUY_CANCEL"), 196, u("#565C64"), true, false},
        {card("BACKFILL"), 196, u("#FFB000"), false, false},
        {unknown, 196, u("#6E7680"), false, false},
    };
    for (const auto& c : cases) {
        Toast toast(t, c.payload);
        const std::string type = read_text(c.payload, "event_type");
        EXPECT_EQ(toast.height(), c.height) << type;
        EXPECT_EQ(toast.accent(), QColor(c.accent)) << type;
        EXPECT_EQ(toast.revoked(), c.revoked) << type;
        EXPECT_EQ(toast.findChild<QLabel*>(QStringLiteral("ToastConditions")) != nullptr, c.conditions) << type;
        EXPECT_TRUE(toast.windowFlags().testFlag(Qt::Tool));
        EXPECT_TRUE(toast.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(toast.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // This flag and WA_ShowWithoutActivating keep the keyboard focus in the window where the
        // user is working when a card appears.
        EXPECT_TRUE(toast.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(toast.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(toast.isWindow());

        // Painted: the bar in the kind colour (revoke for withdrawn), the close × in muted.
        const QImage image = toast.grab().toImage();
        const QColor bar = image.pixelColor(2, c.height / 2);
        EXPECT_TRUE(test::near_color(bar, c.revoked ? QColor(u("#565C64")) : QColor(c.accent))) << type;
        EXPECT_TRUE(test::near_color(image.pixelColor(300, c.height - 1), QColor(u("#1C1F24")))) << type;
        EXPECT_TRUE(test::near_color(image.pixelColor(541, 17), QColor(u("#6E7680")), 40)) << type;
    }
    // A nameless card has no name label; the clock comes from occurred_at.
    Toast nameless_toast(t, nameless);
    int plain_labels = 0;
    for (auto* l : nameless_toast.findChildren<QLabel*>())
        if (l->textFormat() == Qt::PlainText) ++plain_labels;
    EXPECT_EQ(plain_labels, 1);
    Toast buy(t, card("BUY"));
    bool clock_found = false;
    for (auto* l : buy.findChildren<QLabel*>()) clock_found = clock_found || l->text().contains(u(">09:35:12<"));
    EXPECT_TRUE(clock_found);
}

TEST(ToastCard, HostileTextsStayShortAndOnOneLine) {
    // The long code ends in a line feed and a terminal escape sequence, the characters the last
    // check looks for.
    Json hostile = card("NEAR_LIMIT_UP", std::string(200000, '6') + "\n\x1b[2J");
    hostile["name"] = std::string(1000000, 'A');
    hostile["strategy"] = std::string(300000, 'Z');
    hostile["extra"] = Json{{"current_pct", std::string(100000, '1')},
                            {"valid_time_range", {{"op", ">="}, {"value", std::string(100000, '9')}}}};
    Toast toast(THEMES[0], hostile);
    // Shortening applies to the labels only; whoever reads payload() gets the full texts.
    EXPECT_EQ(toast.payload(), hostile);  // kept as it came
    for (auto* label : toast.findChildren<QLabel*>()) {
        const QString text = label->text();
        // This limit covers every label, and for rich text the markup counts towards it.
        EXPECT_LT(text.size(), 1000) << label->objectName().toStdString();
        if (label->textFormat() == Qt::PlainText) {
            // Counted in code points, because size() counts UTF-16 units and would take a
            // character outside the basic plane as two.
            EXPECT_LE(text.toUcs4().size(), static_cast<qsizetype>(DISPLAY_TEXT_LIMIT));
            EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QChar(0x1b)));
        }
    }
}

}  // namespace
}  // namespace vorantis
