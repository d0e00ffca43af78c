#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "gui_test_util.h"
#include "widgets/fonts.h"
#include "widgets/signal_row.h"
#include "widgets/status_dot.h"
#include "visual/conditions.h"
#include "visual/display.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

using test::flush_deletions;
using test::u;

Json event(const std::string& type, const std::string& code, const std::string& strategy,
           const std::string& time = "2026-08-19T09:31:05+08:00") {
    return Json{{"event_type", type}, {"code", code}, {"name", "旭光电子"}, {"strategy", strategy},
                {"occurred_at", time}, {"extra", Json::object()}};
}

// An event with its own seq, id and code (600000 + seq).
Json numbered(int seq, const std::string& strategy = "32A", const std::string& name = "旭光电子") {
    Json e = event(seq % 3 ? "BUY" : "SELL", std::to_string(600000 + seq), strategy);
    e["seq"] = seq;
    e["event_id"] = "e" + std::to_string(seq);
    e["name"] = name;
    return e;
}

// What one list shows, read from its layout in order.
struct ListContent {
    std::vector<SignalRow*> rows;
    QString empty_title;
    int widgets = 0;
    int stretches = 0;
    bool stretch_last = false;
};

ListContent list_in(QWidget* page) {
    ListContent out;
    auto* area = page->findChild<QScrollArea*>();
    if (area == nullptr) return out;
    QLayout* layout = area->widget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->spacerItem() != nullptr) {
            ++out.stretches;
            out.stretch_last = i == layout->count() - 1;
        } else if (QWidget* w = item->widget()) {
            ++out.widgets;
            if (auto* row = qobject_cast<SignalRow*>(w)) {
                out.rows.push_back(row);
            } else if (auto* title = w->findChild<QLabel*>(QStringLiteral("EmptyTitle"))) {
                out.empty_title = title->text();
            }
        }
    }
    return out;
}

QString text_of(QWidget* parent, const char* object_name) {
    auto* label = parent->findChild<QLabel*>(QString::fromUtf8(object_name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
}

std::vector<std::string> codes(const ListContent& list) {
    std::vector<std::string> out;
    for (auto* row : list.rows) out.push_back(read_text(row->event(), "code"));
    return out;
}

class WindowTest : public testing::Test {
protected:
    void TearDown() override {
        window.reset();
        flush_deletions();
    }
    QWidget* page(int index) { return window->tabs()->widget(index); }

    std::unique_ptr<SignalWindow> window = std::make_unique<SignalWindow>("obsidian");
};

TEST_F(WindowTest, NewWindowHasSixTabsInOrderAndNoCandidates) {
    const char* expected[] = {"实时信号", "连板策略", "二波策略", "月股策略", "新股策略", "次日备选"};
    ASSERT_EQ(window->tabs()->count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(window->tabs()->tabText(i), u(expected[i])) << i;
    EXPECT_EQ(window->candidate_tree()->topLevelItemCount(), 0);
    EXPECT_EQ(text_of(page(5), "CandidateDate"), u("等待同步次日备选股"));
    EXPECT_EQ(window->windowTitle(), u("VORANTIS"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(1040, 560));
}

TEST_F(WindowTest, UnknownThemeKeyIsRefused) {
    EXPECT_THROW(SignalWindow("sepia"), std::invalid_argument);
}

TEST_F(WindowTest, DateTextsAndArrows) {
    struct Case {
        std::string date;
        bool today;
        const char* text;
    };
    const Case cases[] = {
        {"20260819", true, "2026-08-19  周三  ·  今日"},
        {"20260819", false, "2026-08-19  周三"},
        {"20260823", false, "2026-08-23  周日"},
        {"20240229", false, "2024-02-29  周四"},
        {"20250229", false, "20250229"},  // no such day
        {"20261301", false, "20261301"},
        {"2026081x", false, "2026081x"},
        {"２０２６０８１９", false, "２０２６０８１９"},  // eight characters, not ASCII digits
        {"2026-8-1", true, "2026-8-1  ·  今日"},
        {"", false, "—"},
        {"", true, "—  ·  今日"},
        {"202608190", false, "202608190"},
    };
    for (const auto& c : cases) {
        window->set_date(c.date, c.today, true, false);
        EXPECT_EQ(text_of(page(0), "DayLabel"), u(c.text)) << c.date;
        for (int g = 1; g <= 4; ++g) EXPECT_EQ(text_of(page(g), "DayLabel"), u(c.text)) << c.date << " tab " << g;
    }
    auto buttons = page(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton"));
    ASSERT_EQ(buttons.size(), 2);
    window->set_date("", false, false, false);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    window->set_date("20260819", false, true, false);
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    window->set_date("20260819", false, false, true);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_TRUE(buttons[1]->isEnabled());
}

TEST_F(WindowTest, RequestsAreSignalled) {
    QSignalSpy settings(window.get(), &SignalWindow::settings_requested);
    QSignalSpy steps(window.get(), &SignalWindow::date_step_requested);
    window->set_date("20260819", false, true, true);
    auto header = window->findChildren<QPushButton*>(QStringLiteral("HeaderButton"));
    for (auto* b : header) {
        if (b->text() == u("设置")) QTest::mouseClick(b, Qt::LeftButton);
    }
    auto arrows = page(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton"));
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    QTest::mouseClick(arrows[1], Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    ASSERT_EQ(steps.count(), 2);
    EXPECT_EQ(steps[0][0].toInt(), -1);
    EXPECT_EQ(steps[1][0].toInt(), 1);
}

TEST_F(WindowTest, SignalsGoToTheLiveListAndTheirGroups) {
    const std::vector<Json> events{
        event("BUY", "600001", "32A"),     event("BUY", "600002", " 32A "),  event("SELL", "600003", "二波首板"),
        event("BUY", "600004", "不存在"), event("SELL", "600005", ""),       event("BUY", "600006", "NC1PM"),
        Json{{"event_type", "SELL"}, {"code", "600007"}},  // no strategy at all
        Json{{"event_type", "BUY"}, {"code", "600008"}, {"strategy", nullptr}},
        event("BUY", "600009", "32a"),  // strategies are case-sensitive
    };
    window->set_signals(events);
    flush_deletions();

    const auto live = list_in(page(0));
    EXPECT_EQ(codes(live), (std::vector<std::string>{"600001", "600002", "600003", "600004", "600005", "600006",
                                                     "600007", "600008", "600009"}));
    EXPECT_EQ(text_of(page(0), "DayCount"), u("9 条"));
    EXPECT_EQ(codes(list_in(page(1))), (std::vector<std::string>{"600001", "600002"}));
    EXPECT_EQ(text_of(page(1), "DayCount"), u("2 条"));
    EXPECT_EQ(codes(list_in(page(2))), (std::vector<std::string>{"600003"}));
    EXPECT_EQ(text_of(page(2), "DayCount"), u("1 条"));
    EXPECT_TRUE(list_in(page(3)).rows.empty());
    EXPECT_EQ(list_in(page(3)).empty_title, u("暂无月股策略信号"));
    EXPECT_EQ(text_of(page(3), "DayCount"), u("0 条"));
    EXPECT_EQ(codes(list_in(page(4))), (std::vector<std::string>{"600006"}));
}

TEST_F(WindowTest, NoEventsShowTheEmptyStates) {
    window->set_signals({});
    flush_deletions();
    const char* titles[] = {"暂无信号", "暂无连板策略信号", "暂无二波策略信号", "暂无月股策略信号", "暂无新股策略信号"};
    for (int i = 0; i < 5; ++i) {
        const auto list = list_in(page(i));
        EXPECT_EQ(list.empty_title, u(titles[i])) << i;
        EXPECT_EQ(list.widgets, 1) << i;
        EXPECT_EQ(text_of(page(i), "DayCount"), u("0 条")) << i;
        EXPECT_EQ(text_of(page(i), "EmptyHint"), u("连接正常，盘中产生信号后会自动出现在这里")) << i;
    }
}

TEST_F(WindowTest, RepeatedRebuildsLeaveOneStretchAndNoStaleRows) {
    const std::vector<Json> three{event("BUY", "1", "32A"), event("BUY", "2", "32A"), event("SELL", "3", "")};
    const std::vector<Json> one{event("SELL", "9", "二波首板")};
    for (int round = 0; round < 3; ++round) {
        window->set_signals(three);
        window->set_signals({});
        window->set_signals(one);
        flush_deletions();
        for (int i = 0; i < 5; ++i) {
            const auto list = list_in(page(i));
            EXPECT_EQ(list.stretches, 1) << i;
            EXPECT_TRUE(list.stretch_last) << i;
            // Whatever was removed is gone from the widget tree too, not just from the layout.
            const int rows_alive = page(i)->findChildren<SignalRow*>().size();
            EXPECT_EQ(rows_alive, static_cast<int>(list.rows.size())) << i;
        }
        EXPECT_EQ(codes(list_in(page(0))), std::vector<std::string>{"9"});
        EXPECT_EQ(codes(list_in(page(2))), std::vector<std::string>{"9"});
        EXPECT_TRUE(list_in(page(1)).rows.empty());
        EXPECT_EQ(list_in(page(1)).widgets, 1);  // just the empty state
    }
}

TEST_F(WindowTest, RebuildKeepsTheReadersScrollPosition) {
    window->resize(1100, 600);
    window->show();
    std::vector<Json> events;
    for (int i = 0; i < 40; ++i) events.push_back(event("BUY", std::to_string(600000 + i), "32A"));
    window->set_signals(events);
    ASSERT_TRUE(test::pump_until([&] { return !window->filling(); }));
    for (int i = 0; i < 5; ++i) flush_deletions();
    auto* bar = page(0)->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 500);
    bar->setValue(500);
    events.push_back(event("SELL", "600999", "32A"));
    window->set_signals(events);
    for (int i = 0; i < 5; ++i) flush_deletions();
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(list_in(page(0)).rows.size(), 41u);
}

// Any sequence of lists, given while earlier ones are still being filled or not, ends on
// exactly the last one: its events in its order, each once, nothing stale left alive.
TEST_F(WindowTest, ListsEndOnTheLastEventsGivenWhateverCameBefore) {
    // More rows than one slice builds, fewer than a list shows.
    std::vector<Json> big;
    for (int i = 1; i <= 150; ++i) big.push_back(numbered(i, i % 2 ? "32A" : "二波首板"));
    auto with = [&](std::vector<Json> events, auto&& change) {
        change(events);
        return events;
    };
    struct Step {
        const char* what;
        std::vector<Json> events;
        bool settle;  // let the fill finish before the next step
    };
    const std::vector<Step> steps{
        {"a large day", big, false},
        {"one more while filling", with(big, [&](auto& v) { v.push_back(numbered(401, "32A")); }), false},
        {"empty while filling", {}, true},
        {"the large day again", big, true},
        {"appended", with(big, [&](auto& v) { v.push_back(numbered(402, "二波首板")); }), true},
        {"one inserted in the middle, one removed",
         with(big, [&](auto& v) {
             v.insert(v.begin() + 75, numbered(403, "32A"));
             v.erase(v.begin() + 10);
         }), true},
        {"a name filled in later", with(big, [&](auto& v) { v[5] = numbered(6, "二波首板", "新名称"); }), true},
        {"reversed", with(big, [](auto& v) { std::reverse(v.begin(), v.end()); }), true},
        {"the same event twice", {numbered(7, "32A"), numbered(7, "32A")}, true},
        {"another day", {numbered(900, "NC1PM")}, true},
    };
    for (const auto& step : steps) {
        window->set_signals(step.events);
        if (!step.settle) continue;
        ASSERT_TRUE(test::pump_until([&] { return !window->filling(); })) << step.what;
        flush_deletions();
        const auto live = list_in(page(0));
        ASSERT_EQ(live.rows.size(), step.events.size()) << step.what;
        for (std::size_t i = 0; i < live.rows.size(); ++i)
            ASSERT_EQ(live.rows[i]->event(), step.events[i]) << step.what << " row " << i;
        std::size_t in_first_group = 0;
        for (const auto& e : step.events) in_first_group += read_text(e, "strategy") == "32A";
        EXPECT_EQ(list_in(page(1)).rows.size(), in_first_group) << step.what;
        for (int i = 0; i < 5; ++i) {
            const auto list = list_in(page(i));
            EXPECT_EQ(page(i)->findChildren<SignalRow*>().size(), list.rows.size()) << step.what << " tab " << i;
            EXPECT_EQ(list.widgets, std::max<int>(1, static_cast<int>(list.rows.size()))) << step.what << " tab " << i;
            EXPECT_TRUE(list.stretch_last) << step.what;
        }
        EXPECT_EQ(text_of(page(0), "DayCount"), QString::number(step.events.size()) + u(" 条")) << step.what;
    }
    EXPECT_EQ(text_of(list_in(page(0)).rows[0], "RowCode"), u("600900"));
}

TEST_F(WindowTest, LargeDayFillsInSlicesListsTheNewestAndKeepsUnchangedRows) {
    window->resize(1100, 600);
    window->show();
    std::vector<Json> events;
    // 100 more than a list shows.
    const int total = static_cast<int>(SignalWindow::MAX_LIST_ROWS) + 100;
    for (int i = 1; i <= total; ++i) events.push_back(numbered(i));
    window->set_signals(events);
    // Far more rows than one slice builds: the rest follow on later turns of the event loop.
    EXPECT_TRUE(window->filling());
    EXPECT_LT(list_in(page(0)).rows.size(), SignalWindow::MAX_LIST_ROWS);
    const QString count = QString::number(total) + u(" 条");
    EXPECT_EQ(text_of(page(0), "DayCount"), count);  // the count is right at once
    ASSERT_TRUE(test::pump_until([&] { return !window->filling(); }, 120000));
    flush_deletions();

    // The newest rows, under a line that counts the older ones; the count counts them all.
    const auto before = list_in(page(0)).rows;
    ASSERT_EQ(before.size(), SignalWindow::MAX_LIST_ROWS);
    EXPECT_EQ(read_text(before.front()->event(), "code"), std::to_string(600000 + 101));
    EXPECT_EQ(read_text(before.back()->event(), "code"), std::to_string(600000 + total));
    EXPECT_EQ(text_of(page(0), "EmptyHint"), u("另有 100 条较早的信号未在此列出"));
    EXPECT_EQ(text_of(page(1), "EmptyHint"), u("另有 100 条较早的信号未在此列出"));
    EXPECT_EQ(text_of(page(1), "DayCount"), count);

    // One more: the oldest listed row gives way, every other row is the same widget.
    events.push_back(numbered(total + 1));
    window->set_signals(events);
    EXPECT_FALSE(window->filling());
    flush_deletions();
    const auto after = list_in(page(0)).rows;
    ASSERT_EQ(after.size(), SignalWindow::MAX_LIST_ROWS);
    EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), after.begin()));
    EXPECT_EQ(read_text(after.back()->event(), "code"), std::to_string(600000 + total + 1));
    EXPECT_EQ(text_of(page(0), "EmptyHint"), u("另有 101 条较早的信号未在此列出"));

    // Back under the limit: no line; then nothing: the empty state.
    events.resize(3);
    window->set_signals(events);
    flush_deletions();
    EXPECT_EQ(list_in(page(0)).rows.size(), 3u);
    EXPECT_EQ(list_in(page(0)).widgets, 3);
    window->set_signals({});
    flush_deletions();
    EXPECT_EQ(list_in(page(0)).empty_title, u("暂无信号"));
    EXPECT_EQ(list_in(page(0)).widgets, 1);
}

TEST_F(WindowTest, MalformedEventsDoNotHideTheOthers) {
    const std::vector<Json> events{
        event("BUY", "600001", "32A"),
        Json::array({1, 2, 3}),                                           // not an object
        Json{{"event_type", 7}, {"code", Json::object()}, {"extra", "x"}},  // wrong shapes
        Json{{"event_type", "NEAR_LIMIT_UP"}, {"code", "600002"},
             {"extra", {{"current_pct", "abc"}, {"limit_pct", Json::object()},
                        {"valid_time_range", {{"value", Json::array()}}}, {"max_seal_condition", "x"}}}},
        Json{{"event_type", "SELL"}, {"code", "600003"}, {"extra", {{"price", Json::array({1})}}}},
        Json{{"event_type", "BUY"}, {"code", "<b>600004</b>"}, {"name", "<i>x</i>"}, {"strategy", "<img src=x>"}},
        event("SELL", "600005", "32A"),
    };
    window->set_signals(events);
    flush_deletions();
    const auto live = list_in(page(0));
    ASSERT_EQ(live.rows.size(), events.size());
    EXPECT_EQ(read_text(live.rows.back()->event(), "code"), "600005");
    EXPECT_EQ(text_of(page(0), "DayCount"), u("7 条"));
    // Service texts are shown literally.
    EXPECT_EQ(text_of(live.rows[5], "RowCode"), u("<b>600004</b>"));
    EXPECT_EQ(text_of(live.rows[5], "RowName"), u("<i>x</i>"));
    EXPECT_EQ(live.rows[5]->findChild<QLabel*>(QStringLiteral("RowCode"))->textFormat(), Qt::PlainText);
    EXPECT_FALSE(text_of(live.rows[5], "RowDetail").contains(u("<img")));
}

// Texts from the service are bounded and kept on one line before they reach a label: a field
// of a megabyte would otherwise stall the layout for seconds.
TEST_F(WindowTest, HostileTextsStayShortAndOnOneLine) {
    Json hostile = event("BUY", std::string(200000, '6') + "\n\n\x1b[2J", std::string(300000, 'Z'),
                         "2026-08-19T09:31:05+08:00\r\n" + std::string(100000, '9'));
    hostile["name"] = std::string(1000000, 'A') + "\u2028";
    hostile["extra"] = Json{{"price", std::string(100000, '1')}};
    window->set_signals({hostile});
    flush_deletions();
    const auto live = list_in(page(0));
    ASSERT_EQ(live.rows.size(), 1u);
    EXPECT_EQ(live.rows[0]->event(), hostile);  // kept as it came
    for (const char* name : {"RowTime", "RowKind", "RowCode", "RowName"}) {
        const QString text = text_of(live.rows[0], name);
        EXPECT_LE(text.toUcs4().size(), static_cast<qsizetype>(DISPLAY_TEXT_LIMIT)) << name;
        EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QChar(0x1b)) || text.contains(QChar(0x2028)))
            << name;
    }
    EXPECT_TRUE(text_of(live.rows[0], "RowName").endsWith(u("…")));
    // Strategy and price inside the detail line are bounded too.
    EXPECT_LT(text_of(live.rows[0], "RowDetail").size(), 1000);
}

TEST_F(WindowTest, RowTextsAndTimes) {
    struct Case {
        std::string occurred_at;
        const char* time;
    };
    const Case cases[] = {
        {"2026-08-19T09:31:05+08:00", "09:31:05"},
        {"2026-08-19T09:31:05", "09:31:05"},
        {"2026-08-19T09:31", "2026-08-19T09:31"},  // shorter than 19 characters: shown whole
        {"", ""},
    };
    for (const auto& c : cases) {
        SignalRow row(window->theme(), event("BUY", "600353", "32A", c.occurred_at));
        EXPECT_EQ(text_of(&row, "RowTime"), u(c.time)) << c.occurred_at;
    }
    SignalRow buy(window->theme(), event("BUY", "600353", "32A"));
    EXPECT_EQ(text_of(&buy, "RowKind"), u("买入"));
    EXPECT_EQ(text_of(&buy, "RowCode"), u("600353"));
    EXPECT_EQ(text_of(&buy, "RowName"), u("旭光电子"));
    EXPECT_EQ(buy.height(), 52);
    EXPECT_EQ(buy.kind_color(), QColor(QStringLiteral("#FF4F47")));
    EXPECT_EQ(text_of(&buy, "RowDetail"),
              QString::fromStdString(detail_html(buy.event(), window->theme())));

    Json near{{"event_type", "NEAR_LIMIT_UP"}, {"code", "001229"},
              {"extra", {{"current_pct", 17.62}, {"limit_pct", 19.99},
                         {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}}}}};
    SignalRow near_row(window->theme(), near);
    EXPECT_EQ(text_of(&near_row, "RowDetail"), QString::fromStdString(detail_html(near, window->theme()) + "&nbsp;&nbsp;" +
                                                                      conditions_html(near, window->theme())));
    SignalRow unknown(window->theme(), Json{{"event_type", "NEW_KIND"}, {"code", "1"}});
    EXPECT_EQ(text_of(&unknown, "RowKind"), u("NEW_KIND"));
    EXPECT_EQ(unknown.kind_color(), QColor(QStringLiteral("#6E7680")));  // muted
}

// Pixels of rows as they are painted inside a window of the light theme, where the card
// surface (#FFFFFF) and the window ground differ.
TEST(RowPaint, WithdrawnRowIsFadedStruckOutAndUnfilled) {
    SignalWindow window("arctic");
    window.resize(1200, 700);
    window.set_signals({event("BUY", "600001", "32A"), event("BUY_CANCEL", "600001", "32A")});
    flush_deletions();
    const auto live = list_in(window.tabs()->widget(0));
    ASSERT_EQ(live.rows.size(), 2u);
    SignalRow* buy = live.rows[0];
    SignalRow* cancel = live.rows[1];

    EXPECT_FALSE(buy->withdrawn());
    EXPECT_EQ(buy->graphicsEffect(), nullptr);
    ASSERT_TRUE(cancel->withdrawn());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(cancel->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.38);
    EXPECT_TRUE(cancel->findChild<QLabel*>(QStringLiteral("RowCode"))->font().strikeOut());
    EXPECT_FALSE(buy->findChild<QLabel*>(QStringLiteral("RowCode"))->font().strikeOut());

    const QImage image = window.grab().toImage();
    const QPoint buy_at = buy->mapTo(&window, QPoint(0, 0));
    const QPoint cancel_at = cancel->mapTo(&window, QPoint(0, 0));
    const QColor surface(QStringLiteral("#FFFFFF"));
    const QColor revoke(QStringLiteral("#A6B3BF"));
    const QColor line(QStringLiteral("#D8E0E8"));

    // Fill: the normal row is white; the withdrawn one shows the ground of the window.
    const QColor buy_fill = image.pixelColor(buy_at + QPoint(8, 20));
    const QColor cancel_fill = image.pixelColor(cancel_at + QPoint(8, 20));
    EXPECT_TRUE(test::near_color(buy_fill, surface)) << buy_fill.name().toStdString();
    EXPECT_FALSE(test::near_color(cancel_fill, surface, 6)) << cancel_fill.name().toStdString();
    const QColor ground = image.pixelColor(cancel_at + QPoint(window.width() - 30, 20));
    EXPECT_TRUE(test::near_color(cancel_fill, ground)) << cancel_fill.name().toStdString();

    // Bar: the kind colour at full strength; the withdrawn bar in `revoke` at 38 %.
    EXPECT_TRUE(test::near_color(image.pixelColor(buy_at + QPoint(23, 20)), QColor(QStringLiteral("#C8382F"))));
    const QColor cancel_bar = image.pixelColor(cancel_at + QPoint(23, 20));
    EXPECT_TRUE(test::near_color(cancel_bar, test::blend(revoke, cancel_fill, 0.38), 4))
        << cancel_bar.name().toStdString();
    // Bottom rule in `line`.
    EXPECT_TRUE(test::near_color(image.pixelColor(buy_at + QPoint(300, 51)), line));
}

TEST_F(WindowTest, CandidatesWorkedExample) {
    Json snapshot{{"source_date", "20260904"},
                  {"items", Json::array({Json{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}}})}};
    window->set_candidates(snapshot);
    QTreeWidget* tree = window->candidate_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    EXPECT_EQ(group->text(0), u("32A"));
    EXPECT_EQ(group->text(1), u("1 只"));
    EXPECT_TRUE(group->isExpanded());
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->child(0)->text(0), u("600865"));
    EXPECT_EQ(group->child(0)->text(1), u("百大集团"));
    EXPECT_TRUE(group->child(0)->font(0).bold());
    EXPECT_EQ(group->child(0)->font(0).pixelSize(), 16);
    EXPECT_EQ(text_of(page(5), "CandidateDate"), u("依据 2026-09-04 收盘数据 · 用于下一交易日"));
    EXPECT_EQ(text_of(page(5), "DayCount"), u("1 只 · 1 个策略"));
}

TEST_F(WindowTest, CandidateGroupsAndOddSnapshots) {
    struct Case {
        const char* name;
        Json snapshot;
        std::vector<std::pair<std::string, int>> groups;
        const char* date;
        const char* count;
    };
    const Json items = Json::array({
        Json{{"strategy", "32A"}, {"code", "1"}},
        Json{{"code", "2"}},  // no strategy
        Json{{"strategy", "二波首板"}, {"code", "3"}},
        Json{{"strategy", nullptr}, {"code", "4"}},
        Json{{"strategy", "32A"}, {"code", "5"}, {"name", nullptr}},
        Json{{"strategy", ""}, {"code", "6"}},
    });
    const Case cases[] = {
        {"grouped in first-seen order", Json{{"source_date", "20260904"}, {"items", items}},
         {{"32A", 2}, {"未分类", 3}, {"二波首板", 1}}, "依据 2026-09-04 收盘数据 · 用于下一交易日", "6 只 · 3 个策略"},
        {"empty snapshot", Json::object(), {}, "尚未同步次日备选股", "0 只 · 0 个策略"},
        {"null items and date", Json{{"source_date", nullptr}, {"items", nullptr}}, {}, "尚未同步次日备选股",
         "0 只 · 0 个策略"},
        {"items not a list", Json{{"source_date", "2026-09-04"}, {"items", "x"}}, {},
         "依据 2026-09-04 收盘数据 · 用于下一交易日", "0 只 · 0 个策略"},
        {"not an object", Json::array({1}), {}, "尚未同步次日备选股", "0 只 · 0 个策略"},
        {"date that is not 8 digits", Json{{"source_date", "2026090"}, {"items", Json::array()}}, {},
         "依据 2026090 收盘数据 · 用于下一交易日", "0 只 · 0 个策略"},
    };
    for (const auto& c : cases) {
        window->set_candidates(c.snapshot);
        QTreeWidget* tree = window->candidate_tree();
        ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(c.groups.size())) << c.name;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            EXPECT_EQ(tree->topLevelItem(i)->text(0), QString::fromStdString(c.groups[i].first)) << c.name;
            EXPECT_EQ(tree->topLevelItem(i)->childCount(), c.groups[i].second) << c.name;
        }
        EXPECT_EQ(text_of(page(5), "CandidateDate"), u(c.date)) << c.name;
        EXPECT_EQ(text_of(page(5), "DayCount"), u(c.count)) << c.name;
    }
}

TEST_F(WindowTest, CloseGoesToTheOwnerWhenThereIsOne) {
    window->show();
    int asked = 0;
    window->set_close_handler([&] {
        ++asked;
        window->hide();
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->isVisible());

    window->show();
    window->set_close_handler(nullptr);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 1);
}

TEST(StatusDotTest, StatesStepsAndPhase) {
    const Theme& theme = THEMES[0];
    StatusDot dot(theme);
    EXPECT_EQ(dot.size(), QSize(10, 10));
    EXPECT_EQ(dot.current_color(), QColor(QString::fromStdString(theme.online)));
    EXPECT_DOUBLE_EQ(dot.step(), 0.04);

    struct Case {
        const char* state;
        const std::string& colour;
        double step;
    };
    const Case cases[] = {{"connected", theme.online, 0.04},
                          {"reconnecting", theme.reconnecting, 0.16},
                          {"offline", theme.offline, 0.0},
                          {"unauthorized", theme.offline, 0.0},
                          {"", theme.offline, 0.0}};
    for (const auto& c : cases) {
        dot.set_state(u("connected"));
        dot.tick();
        dot.set_state(u(c.state));
        EXPECT_EQ(dot.current_color(), QColor(QString::fromStdString(c.colour))) << c.state;
        EXPECT_DOUBLE_EQ(dot.step(), c.step) << c.state;
        const double before = dot.phase();
        dot.tick();
        if (c.step == 0.0) {
            EXPECT_EQ(dot.phase(), 0.0) << c.state;
            EXPECT_DOUBLE_EQ(dot.current_opacity(), 0.55) << c.state;
        } else {
            EXPECT_NEAR(dot.phase(), before + c.step, 1e-9) << c.state;
        }
    }

    // Connected: one breath is 25 ticks; reconnecting wraps after 6.25 ticks.
    dot.set_state(u("offline"));
    dot.set_state(u("connected"));
    for (int i = 0; i < 25; ++i) dot.tick();
    EXPECT_NEAR(std::min(dot.phase(), 1.0 - dot.phase()), 0.0, 1e-9);
    dot.set_state(u("offline"));
    dot.set_state(u("reconnecting"));
    for (int i = 0; i < 7; ++i) dot.tick();
    EXPECT_NEAR(dot.phase(), 0.12, 1e-9);
    EXPECT_LE(dot.current_opacity(), 1.0);
    EXPECT_GE(dot.current_opacity(), 0.45);
}

TEST(StatusDotTest, PaintsItsColourAtItsOpacity) {
    const Theme& theme = THEMES[2];  // light ground makes the opacity visible
    QWidget holder;
    holder.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    holder.setAttribute(Qt::WA_StyledBackground, true);
    holder.resize(20, 20);
    auto* dot = new StatusDot(theme, &holder);
    dot->set_state(u("offline"));
    const QColor centre = holder.grab().toImage().pixelColor(5, 5);
    const QColor expected = test::blend(QColor(QString::fromStdString(theme.offline)), Qt::white, 0.55);
    EXPECT_TRUE(test::near_color(centre, expected, 4)) << centre.name().toStdString();
    const QColor corner = holder.grab().toImage().pixelColor(0, 0);
    EXPECT_TRUE(test::near_color(corner, Qt::white));
}

}  // namespace
}  // namespace vorantis

namespace vorantis {
namespace {

// The themes name Windows fonts; here they fall back to installed ones of the same kind.
TEST(Fonts, FallbacksKeepDigitsInColumnsAndDrawChinese) {
    const QFont mono = qfont(MONO_FONTS, 16, QFont::Bold);
    const QFontInfo mono_info(mono);
    EXPECT_TRUE(mono_info.fixedPitch()) << mono_info.family().toStdString();
    const QFontMetrics mono_metrics(mono);
    for (QChar c : QStringLiteral("0123456789:"))
        EXPECT_EQ(mono_metrics.horizontalAdvance(c), mono_metrics.horizontalAdvance(QLatin1Char('8'))) << c.toLatin1();

    const QFontMetrics ui(qfont(UI_FONTS, 16));
    EXPECT_TRUE(ui.inFontUcs4(0x4E70)) << QFontInfo(qfont(UI_FONTS, 16)).family().toStdString();  // 买
    EXPECT_GT(ui.horizontalAdvance(QStringLiteral("买入")), 0);
}

}  // namespace
}  // namespace vorantis
