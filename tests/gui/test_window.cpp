#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <tuple>

#include "gui_test_util.h"
#include "visual/conditions.h"
#include "visual/display.h"
#include "widgets/fonts.h"
#include "widgets/paint_pacer.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_row.h"
#include "widgets/signal_row_delegate.h"
#include "widgets/status_dot.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

using test::flush_deletions;
using test::u;

// Builds a minimal well-formed event. It carries no seq or event_id; numbered adds those where
// events must be told apart.
Json event(const std::string& type, const std::string& code, const std::string& strategy,
           const std::string& time = "2026-08-19T09:31:05+08:00") {
    return Json{{"event_type", type}, {"code", code}, {"name", "旭光电子"}, {"strategy", strategy},
                {"occurred_at", time}, {"extra", Json::object()}};
}

// An event with its own seq, id and code (600000 + seq).
Json numbered(int seq, const std::string& strategy = "32A", const std::string& name = "旭光电子") {
    // Each third seq is a sale: 3 gives SELL with code 600003, 4 gives BUY with code 600004.
    Json e = event(seq % 3 ? "BUY" : "SELL", std::to_string(600000 + seq), strategy);
    e["seq"] = seq;
    e["event_id"] = "e" + std::to_string(seq);
    e["name"] = name;
    return e;
}

// What one list shows: its model's events in order, each row's text, and whether the empty
// state stands in for the list.
struct ListContent {
    // These are copies, so a ListContent keeps what was read even when the window's lists change
    // later.
    std::vector<Json> events;
    QStringList texts;
    bool empty_state = false;
    QString empty_title;
};

// Finds a QListView below the page, or null if it has none. The helpers that follow use the result
// unchecked, so they fit only the five signal pages, not the candidates page.
QListView* view_in(QWidget* page) { return page->findChild<QListView*>(); }
const SignalListModel* model_in(QWidget* page) { return qobject_cast<const SignalListModel*>(view_in(page)->model()); }

// Reads rows from the model instead of the view, so those scrolled out of sight are included.
ListContent list_in(QWidget* page) {
    ListContent out;
    const SignalListModel* model = model_in(page);
    for (int i = 0; i < model->rowCount(); ++i) {
        out.events.push_back(model->event(i));
        out.texts << model->data(model->index(i), Qt::DisplayRole).toString();
    }
    auto* stack = page->findChild<QStackedWidget*>();
    // The stack shows one widget at a time, so any current widget other than the view means the
    // empty state stands in for it.
    out.empty_state = stack->currentWidget() != view_in(page);
    if (auto* title = stack->currentWidget()->findChild<QLabel*>(QStringLiteral("EmptyTitle")))
        out.empty_title = title->text();
    return out;
}

// A missing label gives a placeholder text instead of a null access, so a wrong object name turns
// up as a failed comparison and not as a crash.
QString text_of(QWidget* parent, const char* object_name) {
    auto* label = parent->findChild<QLabel*>(QString::fromUtf8(object_name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
}

std::vector<std::string> codes(const ListContent& list) {
    std::vector<std::string> out;
    for (const auto& e : list.events) out.push_back(read_text(e, "code"));
    return out;
}

// Lets layouts and views settle and paints the window.
QImage painted(QWidget& window) {
    for (int i = 0; i < 5; ++i) flush_deletions();
    return window.grab().toImage();
}

// gtest builds a new fixture object for each test, so the member initialiser below gives each one
// its own window, and no list, date or tab choice carries over.
class WindowTest : public testing::Test {
protected:
    // The window is destroyed first, so that the flush also covers what its destruction left
    // queued.
    void TearDown() override {
        window.reset();
        flush_deletions();
    }
    // Index 0 is the live list, 1 to 4 are the strategy groups and 5 is the candidates page.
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
    // Constructing the window does not show it; tests that need it visible call show themselves.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(1040, 560));
}

TEST_F(WindowTest, UnknownThemeKeyIsRefused) {
    // The constructor throws on an unknown key instead of falling back to another theme.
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
    // The two arrows ("回到今日" is a button of the bar as well).
    QList<QPushButton*> buttons;
    for (auto* b : page(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton")))
        if (b->text() == u("←") || b->text() == u("→")) buttons << b;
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
    // Both arrows have to be enabled here, since Qt ignores clicks on disabled buttons.
    window->set_date("20260819", false, true, true);
    // This search covers the whole window and so returns the arrows of the pages as well; the
    // settings button is picked out by its text.
    auto header = window->findChildren<QPushButton*>(QStringLiteral("HeaderButton"));
    for (auto* b : header) {
        if (b->text() == u("设置")) QTest::mouseClick(b, Qt::LeftButton);
    }
    auto arrows = page(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton"));
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    QTest::mouseClick(arrows[1], Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    ASSERT_EQ(steps.count(), 2);
    // The signal carries a direction, -1 for the first arrow and 1 for the second, and no date.
    EXPECT_EQ(steps[0][0].toInt(), -1);
    EXPECT_EQ(steps[1][0].toInt(), 1);
}

TEST_F(WindowTest, SignalsGoToTheLiveListAndTheirGroups) {
    // Groups match the strategy after trimming, so 32A with spaces around it joins 32A, but by
    // exact case, so 32a does not. Events whose strategy is unknown, empty, null or absent appear
    // in the live list only. That makes nine rows there, and 2, 1, 0 and 1 in the four groups.
    const std::vector<Json> events{
        event("BUY", "600001", "32A"),     event("BUY", "600002", " 32A "),  event("SELL", "600003", "二波首板"),
        event("BUY", "600004", "不存在"), event("SELL", "600005", ""),       event("BUY", "600006", "NC1PM"),
        Json{{"event_type", "SELL"}, {"code", "600007"}},  // no strategy at all
        Json{{"event_type", "BUY"}, {"code", "600008"}, {"strategy", nullptr}},
        event("BUY", "600009", "32a"),  // strategies are case-sensitive
    };
    window->set_signals(events);

    const auto live = list_in(page(0));
    EXPECT_EQ(codes(live), (std::vector<std::string>{"600001", "600002", "600003", "600004", "600005", "600006",
                                                     "600007", "600008", "600009"}));
    EXPECT_FALSE(live.empty_state);
    EXPECT_EQ(text_of(page(0), "DayCount"), u("9 条"));
    EXPECT_EQ(codes(list_in(page(1))), (std::vector<std::string>{"600001", "600002"}));
    EXPECT_EQ(text_of(page(1), "DayCount"), u("2 条"));
    EXPECT_EQ(codes(list_in(page(2))), (std::vector<std::string>{"600003"}));
    EXPECT_EQ(text_of(page(2), "DayCount"), u("1 条"));
    EXPECT_TRUE(list_in(page(3)).events.empty());
    EXPECT_TRUE(list_in(page(3)).empty_state);
    EXPECT_EQ(list_in(page(3)).empty_title, u("暂无月股策略信号"));
    EXPECT_EQ(text_of(page(3), "DayCount"), u("0 条"));
    EXPECT_EQ(codes(list_in(page(4))), (std::vector<std::string>{"600006"}));
}

TEST_F(WindowTest, NoEventsShowTheEmptyStates) {
    window->set_signals({});
    // Each page's title names its own group, while the hint below it is the same on all five.
    const char* titles[] = {"暂无信号", "暂无连板策略信号", "暂无二波策略信号", "暂无月股策略信号", "暂无新股策略信号"};
    for (int i = 0; i < 5; ++i) {
        const auto list = list_in(page(i));
        EXPECT_TRUE(list.empty_state) << i;
        EXPECT_EQ(list.empty_title, u(titles[i])) << i;
        EXPECT_EQ(text_of(page(i), "DayCount"), u("0 条")) << i;
        EXPECT_EQ(text_of(page(i), "EmptyHint"), u("连接正常，盘中产生信号后会自动出现在这里")) << i;
    }
}

TEST_F(WindowTest, RepeatedSwapsLeaveNoStaleRowsAndTheEmptyStateOnlyWhereNothingIsListed) {
    const std::vector<Json> three{event("BUY", "1", "32A"), event("BUY", "2", "32A"), event("SELL", "3", "")};
    const std::vector<Json> one{event("SELL", "9", "二波首板")};
    // Going from three rows through none to one must clear group 1, which the first call filled,
    // and fill group 2. The later rounds repeat this from a window that already holds rows.
    for (int round = 0; round < 3; ++round) {
        window->set_signals(three);
        window->set_signals({});
        window->set_signals(one);
        EXPECT_EQ(codes(list_in(page(0))), std::vector<std::string>{"9"});
        EXPECT_EQ(codes(list_in(page(2))), std::vector<std::string>{"9"});
        EXPECT_FALSE(list_in(page(0)).empty_state);
        EXPECT_FALSE(list_in(page(2)).empty_state);
        EXPECT_TRUE(list_in(page(1)).events.empty());
        EXPECT_TRUE(list_in(page(1)).empty_state);
    }
}

TEST_F(WindowTest, RebuildKeepsTheReadersScrollPosition) {
    window->resize(1100, 600);
    window->show();
    std::vector<Json> events;
    for (int i = 0; i < 40; ++i) events.push_back(numbered(i + 1));
    window->set_signals(events);
    painted(*window);
    auto* bar = view_in(page(0))->verticalScrollBar();
    // A maximum above 500 with only 40 rows shows that the bar counts pixels, not rows. At 52 px a
    // row, the value 500 lies inside the tenth one (468 to 519), so a position rounded to whole
    // rows would be noticed.
    ASSERT_GT(bar->maximum(), 500);
    bar->setValue(500);
    events.push_back(numbered(41));
    window->set_signals(events);
    painted(*window);
    // The new row is added below the reader's place, so the offset has to stay. A reset to the top
    // or a jump to the newest row would change it.
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(list_in(page(0)).events.size(), 41u);
}

// The rows of a list that are fully or partly on screen, first and last.
std::pair<int, int> visible_rows(QListView* view) {
    const QRect area = view->viewport()->rect();
    return {view->indexAt(area.topLeft() + QPoint(1, 1)).row(),
            view->indexAt(area.bottomLeft() + QPoint(1, -1)).row()};
}

QPushButton* new_rows_button(QWidget* list_page) {
    return view_in(list_page)->findChild<QPushButton*>(QStringLiteral("NewSignals"));
}

// The live list opens at the newest event and stays there as events come; scrolled up, the
// reader's rows stay where they are, even when an event is placed above them, and a control
// counts the new rows and takes the reader to them.
TEST_F(WindowTest, LiveListFollowsItsEndUntilTheReaderScrollsUp) {
    window->resize(1100, 600);
    window->show();
    std::vector<Json> day;
    for (int i = 1; i <= 40; ++i) day.push_back(numbered(i));
    window->set_signals(day);
    window->set_date("20260819", true, true, false);
    painted(*window);
    QListView* view = view_in(page(0));
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(visible_rows(view).second, 39);
    ASSERT_NE(new_rows_button(page(0)), nullptr);
    EXPECT_FALSE(new_rows_button(page(0))->isVisible());

    // At the end, new rows keep the view at the end.
    window->add_signal(numbered(41));
    painted(*window);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(visible_rows(view).second, 40);
    EXPECT_FALSE(new_rows_button(page(0))->isVisible());

    // Scrolled up: a later event and one placed above the view leave the rows on screen as they are.
    bar->setValue(300);
    painted(*window);
    const auto before = visible_rows(view);
    const Json top_event = model_in(page(0))->event(before.first);
    window->add_signal(numbered(42));
    Json older = numbered(43);
    older["occurred_at"] = "2026-08-19T09:00:00+08:00";  // before every listed row: inserted at row 0
    window->add_signal(older);
    painted(*window);
    EXPECT_EQ(model_in(page(0))->event(0), older);
    EXPECT_EQ(model_in(page(0))->event(visible_rows(view).first), top_event);
    EXPECT_EQ(bar->value(), 300 + Metrics::row_height);
    QPushButton* more = new_rows_button(page(0));
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), u("2 条新信号"));
    // Over the bottom of the list, inside it.
    EXPECT_TRUE(view->viewport()->geometry().contains(more->geometry()));

    // The control takes the reader to the end, where new rows are followed again.
    QTest::mouseClick(more, Qt::LeftButton);
    painted(*window);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(visible_rows(view).second, 42);
    EXPECT_FALSE(more->isVisible());
    window->add_signal(numbered(44));
    painted(*window);
    EXPECT_EQ(visible_rows(view).second, 43);

    // Scrolling back to the end by hand takes the control away too.
    bar->setValue(0);
    window->add_signal(numbered(45));
    painted(*window);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(more->isVisible());
    bar->setValue(bar->maximum());
    EXPECT_FALSE(more->isVisible());

    // Another day opens at its newest event, wherever the reader was.
    bar->setValue(0);
    std::vector<Json> other;
    for (int i = 100; i < 160; ++i) other.push_back(numbered(i));
    window->set_signals(other);
    window->set_date("20260818", false, true, true);
    painted(*window);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(visible_rows(view).second, 59);
    EXPECT_FALSE(more->isVisible());
}

// Enter or a double click on a row copies its code as the row shows it; Ctrl+C still copies
// the selected rows whole.
TEST_F(WindowTest, EnterAndDoubleClickCopyTheRowsCode) {
    window->resize(1100, 600);
    window->show();
    window->activateWindow();
    std::vector<Json> day;
    for (int i = 1; i <= 5; ++i) day.push_back(numbered(i));
    day[2]["code"] = "6\u200b00003";  // an invisible character the row does not show
    window->set_signals(day);
    painted(*window);
    QListView* view = view_in(page(0));
    QClipboard* clipboard = QGuiApplication::clipboard();
    view->setFocus();

    clipboard->setText(u("before"));
    view->setCurrentIndex(model_in(page(0))->index(2));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(clipboard->text(), u("600003"));
    view->setCurrentIndex(model_in(page(0))->index(3));
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_EQ(clipboard->text(), u("600004"));

    // As the window system delivers it: press and release, then the double click.
    const auto double_click = [](QListView* list, int row) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    double_click(view, 0);
    EXPECT_EQ(clipboard->text(), u("600001"));

    // A group list does the same.
    window->tabs()->setCurrentIndex(1);
    painted(*window);
    QListView* group = view_in(page(1));
    double_click(group, 4);
    EXPECT_EQ(clipboard->text(), u("600005"));

    window->tabs()->setCurrentIndex(0);
    view->setFocus();
    view->selectionModel()->select(model_in(page(0))->index(1), QItemSelectionModel::ClearAndSelect);
    view->selectionModel()->select(model_in(page(0))->index(2), QItemSelectionModel::Select);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text().count(QLatin1Char('\n')), 1) << clipboard->text().toStdString();
    EXPECT_TRUE(clipboard->text().startsWith(u("09:31:05\t买入\t600002"))) << clipboard->text().toStdString();
}

// The row a card names: the live tab, the row selected and on screen, a search that hides it
// cleared; an event the day does not list selects nothing.
TEST_F(WindowTest, SelectEventShowsItsRowInTheLiveList) {
    window->resize(1100, 600);
    window->show();
    std::vector<Json> day;
    for (int i = 1; i <= 80; ++i) day.push_back(numbered(i));
    window->set_signals(day);
    window->set_date("20260819", true, true, false);
    painted(*window);
    window->tabs()->setCurrentIndex(3);
    window->search_field()->setText(u("600001"));
    QListView* view = view_in(page(0));

    ASSERT_TRUE(window->select_event(10));
    painted(*window);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_TRUE(window->search_field()->text().isEmpty());
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(read_int(model_in(page(0))->event(selected[0].row()), "seq"), 10);
    const auto [first, last] = visible_rows(view);
    EXPECT_LE(first, selected[0].row());
    EXPECT_GE(last, selected[0].row());
    // Away from the end: new rows leave it on screen.
    window->add_signal(numbered(81));
    painted(*window);
    EXPECT_EQ(visible_rows(view).first, first);

    EXPECT_FALSE(window->select_event(999));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
}

// Any sequence of whole days and single events ends on exactly what the last day given, with
// the single events put in their places, lists: its events in its order, each once.
TEST_F(WindowTest, ListsEndOnTheLastEventsGivenWhateverCameBefore) {
    std::vector<Json> big;
    // Odd seqs go to the first group and even ones to the second, 75 each, so each change of the
    // day is checked in a full list and in a filtered one.
    for (int i = 1; i <= 150; ++i) big.push_back(numbered(i, i % 2 ? "32A" : "二波首板"));
    // The events are taken by value, so each change works on a copy and big stays the same for the
    // steps after it.
    auto with = [&](std::vector<Json> events, auto&& change) {
        change(events);
        return events;
    };
    struct Step {
        const char* what;
        std::vector<Json> events;
    };
    // Each step meets the lists left by the one before, so growing, clearing, refilling and
    // reordering are all tried on the same window. The event given twice stays two rows:
    // set_signals lists what it is given, while add_signal turns a listed event away.
    const std::vector<Step> steps{
        {"a large day", big},
        {"one more", with(big, [&](auto& v) { v.push_back(numbered(401, "32A")); })},
        {"empty", {}},
        {"the large day again", big},
        {"appended", with(big, [&](auto& v) { v.push_back(numbered(402, "二波首板")); })},
        {"one inserted in the middle, one removed",
         with(big, [&](auto& v) {
             // The new event enters at index 75; erasing index 10, which is seq 11, then moves it
             // to 74. Both belong to 32A, so the first group loses one row and gains another while
             // the totals stay at 150 and 75.
             v.insert(v.begin() + 75, numbered(403, "32A"));
             v.erase(v.begin() + 10);
         })},
        {"a name filled in later", with(big, [&](auto& v) { v[5] = numbered(6, "二波首板", "新名称"); })},
        {"reversed", with(big, [](auto& v) { std::reverse(v.begin(), v.end()); })},
        {"the same event twice", {numbered(7, "32A"), numbered(7, "32A")}},
        {"another day", {numbered(900, "NC1PM")}},
    };
    for (const auto& step : steps) {
        window->set_signals(step.events);
        const auto live = list_in(page(0));
        ASSERT_EQ(live.events.size(), step.events.size()) << step.what;
        for (std::size_t i = 0; i < live.events.size(); ++i)
            ASSERT_EQ(live.events[i], step.events[i]) << step.what << " row " << i;
        // The expected group is filtered from the step's own events in their order, so the
        // comparison checks the sequence of the rows as well as which ones belong.
        std::vector<Json> first_group;
        for (const auto& e : step.events)
            if (read_text(e, "strategy") == "32A") first_group.push_back(e);
        EXPECT_EQ(list_in(page(1)).events, first_group) << step.what;
        EXPECT_EQ(list_in(page(0)).empty_state, step.events.empty()) << step.what;
        EXPECT_EQ(text_of(page(0), "DayCount"), QString::number(step.events.size()) + u(" 条")) << step.what;
    }
    // A row's text starts with time, kind and code, separated by single spaces, so part 2 is the
    // code: 600000 + 900.
    EXPECT_EQ(list_in(page(0)).texts.front().split(QLatin1Char(' '))[2], u("600900"));
}

// Events added one by one, in any order of arrival, end on the lists and the picture a window
// given the whole day at once shows.
TEST_F(WindowTest, SingleEventsEndWhereTheWholeDayWould) {
    std::vector<Json> day;
    for (int i = 1; i <= 30; ++i) {
        Json e = numbered(i, i % 3 ? "32A" : "二波首板");
        // Times out of seq order, two events at the same second.
        e["occurred_at"] = "2026-08-19T09:" + std::to_string(30 + (i * 7) % 29) + ":00+08:00";
        if (i % 5 == 0) e["event_type"] = "BUY_CANCEL";
        day.push_back(e);
    }
    std::vector<Json> sorted = day;
    // Comparing the times as text puts them in order because they share one fixed-width format and
    // one offset. Equal times fall back to seq, so 1 comes before 30; a missing seq would count as
    // 0.
    std::sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
        return std::tuple(read_text(a, "occurred_at"), read_int(a, "seq").value_or(0)) <
               std::tuple(read_text(b, "occurred_at"), read_int(b, "seq").value_or(0));
    });

    window->resize(1200, 800);
    window->show();
    window->set_signals({sorted[3], sorted[10]});  // a day swapped in before the events came
    // The two events swapped in above arrive again in this loop and must not end up listed twice.
    for (const auto& e : day) window->add_signal(e);
    EXPECT_FALSE(window->add_signal(day[4]));  // listed already
    SignalWindow whole("obsidian");
    // The size has to equal that of the first window, because the pictures are compared pixel by
    // pixel below.
    whole.resize(1200, 800);
    whole.show();
    whole.set_signals(sorted);

    for (int tab = 0; tab < 5; ++tab) {
        EXPECT_EQ(list_in(page(tab)).events, list_in(whole.tabs()->widget(tab)).events) << tab;
        EXPECT_EQ(text_of(page(tab), "DayCount"), text_of(whole.tabs()->widget(tab), "DayCount")) << tab;
    }
    EXPECT_EQ(list_in(page(0)).events, sorted);
    for (int tab : {0, 1}) {
        // A grab shows only the current tab, so both windows must switch to the page before it is
        // painted and cut out.
        window->tabs()->setCurrentIndex(tab);
        whole.tabs()->setCurrentIndex(tab);
        // The lists as painted inside their windows (the header's status dot breathes).
        const auto list_picture = [](SignalWindow& w, QWidget* list_page) {
            // The view's rectangle is translated to window coordinates, because it is cut from a
            // grab of the whole window.
            const QRect area(view_in(list_page)->mapTo(&w, QPoint(0, 0)), view_in(list_page)->size());
            return painted(w).copy(area);
        };
        EXPECT_EQ(list_picture(*window, page(tab)), list_picture(whole, whole.tabs()->widget(tab))) << tab;
    }

    // A name learnt later: the rows of that seq show it, in every list that holds them.
    window->set_names({read_int(sorted[0], "seq").value(), 999}, "新名称");
    // The seq 999 belongs to no row and must change nothing. Row 1 has another seq and keeps its
    // old name, so the change goes by seq and not by the old name or the code's group.
    EXPECT_EQ(read_text(list_in(page(0)).events[0], "name"), "新名称");
    EXPECT_EQ(read_text(list_in(page(0)).events[1], "name"), "旭光电子");
    const std::string strategy = read_text(sorted[0], "strategy");
    // Here the first event is seq 29: 29 * 7 is divisible by 29, so its minute is 30, the
    // earliest. As 29 is not a multiple of 3 its strategy is 32A, which selects tab 1.
    const int tab = strategy == "32A" ? 1 : 2;
    const auto group = list_in(page(tab)).events;
    // The earliest event of the day is also the earliest of its own group, so it must be row 0
    // there too.
    EXPECT_EQ(read_text(group[0], "name"), "新名称");
    EXPECT_EQ(group[0]["seq"], sorted[0]["seq"]);
}

TEST_F(WindowTest, AHundredThousandEventsAreAllListedAndOnlyVisibleRowsArePainted) {
    window->resize(1100, 600);
    window->show();
    constexpr int total = 100000;
    std::vector<Json> events;
    events.reserve(total);
    // The default strategy of numbered puts each event in the first group as well, so two lists
    // hold the full hundred thousand.
    for (int i = 1; i <= total; ++i) events.push_back(numbered(i));
    window->set_signals(events);
    EXPECT_EQ(text_of(page(0), "DayCount"), u("100000 条"));
    EXPECT_EQ(text_of(page(1), "DayCount"), u("100000 条"));
    const SignalListModel* live = model_in(page(0));
    ASSERT_EQ(live->rowCount(), total);
    EXPECT_EQ(live->event(0), events.front());
    EXPECT_EQ(live->event(total - 1), events.back());

    // Painting the top of the list works out the look of the rows in view only.
    painted(*window);
    auto* delegate = window->findChild<SignalRowDelegate*>();
    ASSERT_NE(delegate, nullptr);
    // Whole rows that fit, plus one for a row cut off at the edge: a 400 px viewport with 52 px
    // rows gives 7 + 1 = 8.
    const int in_view = view_in(page(0))->viewport()->height() / Metrics::row_height + 1;
    // The lower bound shows that rows were painted at all; without it the upper bound would also
    // hold for a list that drew nothing.
    EXPECT_GT(delegate->kept_rows(), 0);
    EXPECT_LE(delegate->kept_rows(), in_view);

    // The last event is reachable: the bottom of the list shows it.
    view_in(page(0))->scrollToBottom();
    painted(*window);
    const QModelIndex last = live->index(total - 1);
    EXPECT_TRUE(view_in(page(0))->viewport()->rect().intersects(view_in(page(0))->visualRect(last)));
    // Rows kept from the top may still be there beside those of the bottom, hence room for two
    // views. The number must follow what was looked at, not the length of the list.
    EXPECT_LE(delegate->kept_rows(), 2 * in_view);

    // One more: appended, every other row the same object as before.
    const SignalListModel::Event first = live->event_ptr(0);
    events.push_back(numbered(total + 1));
    window->set_signals(events);
    EXPECT_EQ(live->rowCount(), total + 1);
    // The whole day is passed in again, yet row 0 must keep its stored object. The pointers are
    // compared here, so an equal copy would not do.
    EXPECT_EQ(live->event_ptr(0), first);
    EXPECT_EQ(text_of(page(0), "DayCount"), u("100001 条"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* target) { target->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void settle_events() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(PaintPacerTest, TheFirstChangeIsPaintedAtOnceABurstOnceAtTheEndOfItsInterval) {
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    settle_events();
    PaintCounter counter(&widget);
    // Long enough that the steps below fall well inside one interval on a loaded machine.
    PaintPacer pacer(&widget, 800);
    const auto change = [&] {
        pacer.changing();
        widget.update();
    };
    // A paint comes with the window's next frame, not at once: wait for it.
    const auto painted_times = [&](int n) { return QTest::qWaitFor([&] { return counter.paints >= n; }, 2000); };

    change();
    EXPECT_FALSE(pacer.holding());
    EXPECT_TRUE(widget.updatesEnabled()) << "the first change after a quiet spell is painted as usual";
    ASSERT_TRUE(painted_times(1));
    change();
    change();
    EXPECT_TRUE(pacer.holding());
    EXPECT_FALSE(widget.updatesEnabled());
    QTest::qWait(100);  // several frames, well inside the interval
    EXPECT_EQ(counter.paints, 1) << "changes close behind are held";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pacer.holding(); }, 3000));
    EXPECT_TRUE(widget.updatesEnabled());
    ASSERT_TRUE(painted_times(2)) << "held changes painted together";
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, 2);

    // Quiet again: at once.
    QTest::qWait(850);
    change();
    EXPECT_FALSE(pacer.holding());
    EXPECT_TRUE(widget.updatesEnabled());
    EXPECT_TRUE(painted_times(3));
}

TEST_F(WindowTest, ABurstOfReadsIsListedAtOnceAndEndsPaintedWhole) {
    window->resize(1100, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    painted(*window);
    QWidget* viewport = view_in(page(0))->viewport();
    PaintCounter counter(viewport);
    // Three reads back to back, as a catch-up brings them.
    for (int seq = 1; seq <= 3; ++seq) {
        window->pace_paint();
        ASSERT_TRUE(window->add_signal(numbered(seq)));
    }
    EXPECT_TRUE(window->paint_held());
    EXPECT_EQ(model_in(page(0))->rowCount(), 3);
    EXPECT_EQ(text_of(page(0), "DayCount"), u("3 条"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->paint_held(); }, 2000));
    EXPECT_TRUE(window->updatesEnabled());
    EXPECT_TRUE(viewport->updatesEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 1; }, 2000)) << "painted once released";
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(viewport->rect().intersects(view_in(page(0))->visualRect(model_in(page(0))->index(row))));
}

TEST_F(WindowTest, KeysMoveThroughTheListAndRowsReadAsText) {
    window->resize(1100, 600);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::vector<Json> events;
    for (int i = 1; i <= 60; ++i) events.push_back(numbered(i));
    window->set_signals(events);
    painted(*window);
    QListView* view = view_in(page(0));
    view->setFocus();
    auto* bar = view->verticalScrollBar();

    QTest::keyClick(view, Qt::Key_Down);
    const int first = view->currentIndex().row();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), first + 1);
    QTest::keyClick(view, Qt::Key_PageDown);
    const int after_page = view->currentIndex().row();
    EXPECT_GE(after_page - (first + 1), view->viewport()->height() / Metrics::row_height - 1);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), 59);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_LT(view->currentIndex().row(), 59);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(bar->value(), 0);

    // The keys select the row they move to (what the copy key copies): it has the selection's
    // accent mark. Moved with Ctrl, the keyboard's row leaves the selection alone and has the
    // hover ground while the list has the focus.
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(view->currentIndex().row(), 1);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    const QImage image = painted(*window);
    auto row_at = [&](int row) {
        return view->viewport()->mapTo(window.get(),
                                       view->visualRect(model_in(page(0))->index(row)).topLeft());
    };
    EXPECT_TRUE(
        test::near_color(image.pixelColor(row_at(0) + QPoint(1, 20)), QColor(QStringLiteral("#FFB000"))));
    EXPECT_TRUE(
        test::near_color(image.pixelColor(row_at(1) + QPoint(8, 20)), QColor(QStringLiteral("#14171C"))));
    EXPECT_TRUE(
        test::near_color(image.pixelColor(row_at(2) + QPoint(8, 20)), QColor(QStringLiteral("#0A0B0D"))));

    // Time, kind, code, name and detail as plain text, for screen readers too.
    const SignalListModel* model = model_in(page(0));
    Json near{{"seq", 1}, {"event_type", "NEAR_LIMIT_UP"}, {"code", "001229"}, {"name", "魅视科技"},
              {"occurred_at", "2026-09-04T09:35:12+08:00"},
              {"extra", {{"current_pct", 17.62}, {"limit_pct", 19.99},
                         {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}}}}};
    window->set_signals({near});
    const QString expected = u("09:35:12 接近涨停 001229 魅视科技 涨幅 17.62% 涨停 19.99% 时段 09:35 ~ 10:30");
    EXPECT_EQ(model->data(model->index(0), Qt::DisplayRole).toString(), expected);
    EXPECT_EQ(model->data(model->index(0), Qt::AccessibleTextRole).toString(), expected);
}

TEST_F(WindowTest, MalformedEventsDoNotHideTheOthers) {
    // Seven entries, of which some are no object or hold the wrong type in a field that is read
    // for display. Each keeps its row, so a broken one neither vanishes nor moves the others, and
    // the count stays 7.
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
    window->resize(1100, 600);
    window->show();
    window->set_signals(events);
    painted(*window);  // every row painted without a throw
    const auto live = list_in(page(0));
    ASSERT_EQ(live.events.size(), events.size());
    EXPECT_EQ(read_text(live.events.back(), "code"), "600005");
    EXPECT_EQ(text_of(page(0), "DayCount"), u("7 条"));
    // Service texts are shown literally, never as markup.
    const RowLook look = row_look(live.events[5], window->theme());
    EXPECT_EQ(look.code, u("<b>600004</b>"));
    EXPECT_EQ(look.name, u("<i>x</i>"));
    EXPECT_TRUE(live.texts[5].contains(u("<b>600004</b> <i>x</i>"))) << live.texts[5].toStdString();
    EXPECT_TRUE(live.texts[5].contains(u("<img src=x>"))) << live.texts[5].toStdString();
    // The detail is HTML, so a tag from the service must no longer stand in it literally. The
    // plain row text checked above keeps the tag as it was typed.
    EXPECT_FALSE(look.detail_html.contains(u("<img")));
}

// Texts from the service are bounded and kept on one line before they are drawn: a field of
// a megabyte would otherwise stall the painting for seconds.
TEST_F(WindowTest, HostileTextsStayShortAndOnOneLine) {
    // Excess length is combined with characters that break a line or control a terminal: line
    // feeds and an escape character in the code, a carriage return and line feed in the time, and
    // a Unicode line separator ending the name.
    Json hostile = event("BUY", std::string(200000, '6') + "\n\n\x1b[2J", std::string(300000, 'Z'),
                         "2026-08-19T09:31:05+08:00\r\n" + std::string(100000, '9'));
    hostile["name"] = std::string(1000000, 'A') + "\u2028";
    hostile["extra"] = Json{{"price", std::string(100000, '1')}};
    window->set_signals({hostile});
    const auto live = list_in(page(0));
    ASSERT_EQ(live.events.size(), 1u);
    EXPECT_EQ(live.events[0], hostile);  // kept as it came
    const RowLook look = row_look(live.events[0], window->theme());
    for (const QString& text : {look.time, look.kind, look.code, look.name}) {
        // toUcs4 counts code points, so a character outside the basic plane counts once and not as
        // two UTF-16 units. The ellipsis of a shortened text has to fit within the limit too.
        EXPECT_LE(text.toUcs4().size(), static_cast<qsizetype>(DISPLAY_TEXT_LIMIT));
        EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QChar(0x1b)) || text.contains(QChar(0x2028)));
    }
    EXPECT_TRUE(look.name.endsWith(u("…")));
    // Strategy and price inside the detail line are bounded too.
    EXPECT_LT(look.detail_html.size(), 1000);
    // The text for display and screen readers is built separately from the painted look, so it
    // needs its own check for line breaks and length.
    EXPECT_FALSE(live.texts[0].contains(QLatin1Char('\n')));
    EXPECT_LT(live.texts[0].size(), 1000);
}

TEST_F(WindowTest, RowTextsAndTimes) {
    struct Case {
        std::string occurred_at;
        const char* time;
    };
    // The clock time is characters 11 to 18, so a 19-character stamp is the shortest that has it
    // all. An offset behind it is ignored, not converted. The 16-character stamp stays whole, and
    // an empty one stays empty.
    const Case cases[] = {
        {"2026-08-19T09:31:05+08:00", "09:31:05"},
        {"2026-08-19T09:31:05", "09:31:05"},
        {"2026-08-19T09:31", "2026-08-19T09:31"},  // shorter than 19 characters: shown whole
        {"", ""},
    };
    const Theme& theme = window->theme();
    for (const auto& c : cases)
        EXPECT_EQ(row_look(event("BUY", "600353", "32A", c.occurred_at), theme).time, u(c.time)) << c.occurred_at;
    const Json buy_event = event("BUY", "600353", "32A");
    const RowLook buy = row_look(buy_event, theme);
    EXPECT_EQ(buy.kind, u("买入"));
    EXPECT_EQ(buy.code, u("600353"));
    EXPECT_EQ(buy.name, u("旭光电子"));
    EXPECT_FALSE(buy.withdrawn);
    EXPECT_EQ(buy.kind_color, QColor(QStringLiteral("#FF4F47")));
    EXPECT_EQ(buy.detail_html, QString::fromStdString(detail_html(buy_event, theme)));

    Json near{{"event_type", "NEAR_LIMIT_UP"}, {"code", "001229"},
              {"extra", {{"current_pct", 17.62}, {"limit_pct", 19.99},
                         {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}}}}};
    // A near-limit row joins two pieces into one detail line: the usual detail, two non-breaking
    // spaces, then the conditions.
    EXPECT_EQ(row_look(near, theme).detail_html,
              QString::fromStdString(detail_html(near, theme) + "&nbsp;&nbsp;" + conditions_html(near, theme)));
    // A type without a wording of its own is shown by its raw name in the muted colour, so a kind
    // the window does not know stays readable.
    const RowLook unknown = row_look(Json{{"event_type", "NEW_KIND"}, {"code", "1"}}, theme);
    EXPECT_EQ(unknown.kind, u("NEW_KIND"));
    EXPECT_EQ(unknown.kind_color, QColor(QStringLiteral("#6E7680")));  // muted

    window->resize(1100, 600);
    window->show();
    window->set_signals({buy_event});
    painted(*window);
    // The row painting test depends on this height, as its probes go down to y = 51, the last
    // pixel line of a row.
    EXPECT_EQ(view_in(page(0))->visualRect(model_in(page(0))->index(0)).height(), 52);
    EXPECT_EQ(model_in(page(0))->data(model_in(page(0))->index(0), SignalListModel::KindColorRole).value<QColor>(),
              QColor(QStringLiteral("#FF4F47")));
}

// Pixels of rows as they are painted inside a window of the light theme, where the card
// surface (#FFFFFF) and the window ground differ.
TEST(RowPaint, WithdrawnRowIsFadedStruckOutAndUnfilled) {
    SignalWindow window("arctic");
    window.resize(1200, 700);
    window.show();
    window.set_signals({event("BUY", "600001", "32A"), event("BUY_CANCEL", "600001", "32A")});
    QListView* view = view_in(window.tabs()->widget(0));
    const SignalListModel* model = model_in(window.tabs()->widget(0));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_FALSE(model->data(model->index(0), SignalListModel::WithdrawnRole).toBool());
    EXPECT_TRUE(model->data(model->index(1), SignalListModel::WithdrawnRole).toBool());

    const QImage image = painted(window);
    const QPoint buy_at = view->viewport()->mapTo(&window, view->visualRect(model->index(0)).topLeft());
    const QPoint cancel_at = view->viewport()->mapTo(&window, view->visualRect(model->index(1)).topLeft());
    ASSERT_EQ(cancel_at.y() - buy_at.y(), 52);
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

    // Bar: the kind colour at full strength; the withdrawn bar in `revoke`, faded.
    EXPECT_TRUE(test::near_color(image.pixelColor(buy_at + QPoint(23, 20)), QColor(QStringLiteral("#C8382F"))));
    const QColor cancel_bar = image.pixelColor(cancel_at + QPoint(23, 20));
    EXPECT_TRUE(test::near_color(cancel_bar, test::blend(revoke, cancel_fill, REVOKED_OPACITY), 4))
        << cancel_bar.name().toStdString();
    // Bottom rule in `line`, and under the faded bar the rule faded once.
    EXPECT_TRUE(test::near_color(image.pixelColor(buy_at + QPoint(300, 51)), line));
    const QColor ground_below = image.pixelColor(cancel_at + QPoint(window.width() - 30, 45));
    EXPECT_TRUE(test::near_color(image.pixelColor(cancel_at + QPoint(23, 51)),
                                 test::blend(line, ground_below, REVOKED_OPACITY), 4));

    // The code struck out: one line of ink runs through the whole code of the withdrawn row,
    // none through the digits of the other.
    auto struck_through = [&](QPoint row, QColor fill) {
        const int left = row.x() + RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                         2 * Metrics::gutter + 1;
        for (int y = 10; y < 42; ++y) {
            bool inked = true;
            for (int x = left; x < left + 50 && inked; ++x) inked = !test::near_color(image.pixelColor(x, row.y() + y), fill, 2);
            if (inked) return true;
        }
        return false;
    };
    EXPECT_TRUE(struck_through(cancel_at, cancel_fill));
    EXPECT_FALSE(struck_through(buy_at, buy_fill));
}

// An event a later one withdrew: marked in every list that holds it, whenever the mark or the
// row comes, through a search and a swap of the day; its row reads and copies with the tag.
TEST_F(WindowTest, WithdrawnEventsAreMarkedInEveryListThroughSearchesAndSwaps) {
    auto with_id = [](Json e, const char* id) {
        e["event_id"] = id;
        return e;
    };
    const Json buy = with_id(event("BUY", "600001", "32A", "2026-08-19T09:31:00+08:00"), "b1");
    const Json other = with_id(event("BUY", "600002", "32A", "2026-08-19T09:32:00+08:00"), "b2");
    const Json nameless_id = event("BUY", "600003", "32A", "2026-08-19T09:33:00+08:00");  // no event_id
    Json cancel = with_id(event("BUY_CANCEL", "600001", "", "2026-08-19T09:34:00+08:00"), "c1");
    cancel["revokes"] = "b1";
    window->set_signals({buy, other, nameless_id, cancel});
    const SignalListModel* live = model_in(page(0));
    const SignalListModel* group = model_in(page(1));
    auto marks = [](const SignalListModel* model) {
        std::vector<std::pair<bool, bool>> out;  // (revoked, drawn withdrawn) per row
        for (int i = 0; i < model->rowCount(); ++i)
            out.emplace_back(model->data(model->index(i), SignalListModel::RevokedRole).toBool(),
                             model->data(model->index(i), SignalListModel::WithdrawnRole).toBool());
        return out;
    };
    using Marks = std::vector<std::pair<bool, bool>>;
    EXPECT_EQ(marks(live), (Marks{{false, false}, {false, false}, {false, false}, {false, true}}));

    QSignalSpy repainted(live, &QAbstractItemModel::dataChanged);
    window->mark_withdrawn("b1");
    ASSERT_EQ(repainted.count(), 1);
    EXPECT_EQ(repainted[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(repainted[0][1].value<QModelIndex>().row(), 0);
    EXPECT_EQ(marks(live), (Marks{{true, true}, {false, false}, {false, false}, {false, true}}));
    EXPECT_EQ(marks(group), (Marks{{true, true}, {false, false}, {false, false}}));
    // The tag is read out and copied with the row; the withdrawal itself carries none.
    EXPECT_EQ(live->data(live->index(0), Qt::AccessibleTextRole).toString(),
              u("09:31:00 买入 已撤 600001 旭光电子 策略 32A 仓位 1/6"));
    EXPECT_EQ(live->rows_as_text({0, 3}).split(QLatin1Char('\n'))[0].split(QLatin1Char('\t'))[1],
              u("买入 已撤"));
    EXPECT_EQ(live->rows_as_text({3}).split(QLatin1Char('\t'))[1], u("撤单"));
    // Marked again, or an empty id: nothing repaints, the row without an id stays unmarked.
    window->mark_withdrawn("b1");
    window->mark_withdrawn("");
    EXPECT_EQ(repainted.count(), 1);
    EXPECT_FALSE(live->data(live->index(2), SignalListModel::RevokedRole).toBool());

    // A search keeps the mark, and so does the day swapped in again.
    window->search_field()->setText(u("600001"));
    ASSERT_EQ(live->rowCount(), 2);
    EXPECT_EQ(marks(live), (Marks{{true, true}, {false, true}}));
    window->search_field()->clear();
    window->set_signals({buy, other, nameless_id, cancel});
    EXPECT_TRUE(live->data(live->index(0), SignalListModel::RevokedRole).toBool());

    // A mark that comes before its row: the row is marked when it is listed.
    window->mark_withdrawn("b9");
    ASSERT_TRUE(
        window->add_signal(with_id(event("BUY", "600009", "32A", "2026-08-19T09:39:00+08:00"), "b9")));
    EXPECT_EQ(marks(live).back(), std::make_pair(true, true));
    EXPECT_EQ(marks(group).back(), std::make_pair(true, true));

    // Another day's set replaces the marks: only the rows it names are marked.
    repainted.clear();
    window->set_withdrawn({"b2"});
    EXPECT_EQ(marks(group), (Marks{{false, false}, {true, true}, {false, false}, {false, false}}));
    EXPECT_EQ(repainted.count(), 1);
    window->set_withdrawn({"b2"});
    EXPECT_EQ(repainted.count(), 1);  // the same set: nothing repaints
}

// The pixels of a revoked row in the light theme: the withdrawn look (no fill, `revoke` bar,
// code struck out) and, at full strength, the tag in front of the name.
TEST(RowPaint, RevokedRowIsDrawnWithdrawnWithItsTag) {
    SignalWindow window("arctic");
    window.resize(1200, 700);
    window.show();
    Json buy = event("BUY", "600001", "32A");
    buy["event_id"] = "b1";
    Json other = event("BUY", "600002", "32A");
    other["event_id"] = "b2";
    window.set_signals({buy, other});
    window.mark_withdrawn("b1");
    QListView* view = view_in(window.tabs()->widget(0));
    const SignalListModel* model = model_in(window.tabs()->widget(0));
    ASSERT_TRUE(model->data(model->index(0), SignalListModel::RevokedRole).toBool());
    ASSERT_FALSE(model->data(model->index(1), SignalListModel::RevokedRole).toBool());

    const QImage image = painted(window);
    const QPoint revoked_at = view->viewport()->mapTo(&window, view->visualRect(model->index(0)).topLeft());
    const QPoint plain_at = view->viewport()->mapTo(&window, view->visualRect(model->index(1)).topLeft());
    const QColor surface(QStringLiteral("#FFFFFF"));
    const QColor revoke(QStringLiteral("#A6B3BF"));
    const QColor ground = image.pixelColor(revoked_at + QPoint(window.width() - 30, 20));
    // No fill; the bar in `revoke`, faded.
    EXPECT_TRUE(test::near_color(image.pixelColor(revoked_at + QPoint(8, 20)), ground));
    EXPECT_FALSE(test::near_color(ground, surface, 6));
    EXPECT_TRUE(test::near_color(image.pixelColor(revoked_at + QPoint(23, 20)),
                                 test::blend(revoke, ground, REVOKED_OPACITY), 4));
    EXPECT_TRUE(
        test::near_color(image.pixelColor(plain_at + QPoint(23, 20)), QColor(QStringLiteral("#C8382F"))));

    // The tag's box in `revoke` at full strength where the name of a plain row begins, with
    // text inside it; the plain row has its white ground there.
    const int tag_left = RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                         RowGeometry::CODE_WIDTH + 3 * Metrics::gutter;
    const int tag_top = (Metrics::row_height - RowTag::HEIGHT) / 2;
    EXPECT_TRUE(test::near_color(image.pixelColor(revoked_at + QPoint(tag_left + 1, tag_top + 1)), revoke))
        << image.pixelColor(revoked_at + QPoint(tag_left + 1, tag_top + 1)).name().toStdString();
    EXPECT_TRUE(test::near_color(image.pixelColor(plain_at + QPoint(tag_left + 1, tag_top + 1)), surface));
    const QColor ink(QStringLiteral("#14202B"));
    int inked = 0;
    for (int y = tag_top; y < tag_top + RowTag::HEIGHT; ++y)
        for (int x = tag_left; x < tag_left + 40; ++x)
            inked += test::near_color(image.pixelColor(revoked_at + QPoint(x, y)), ink, 40) ? 1 : 0;
    EXPECT_GT(inked, 20);

    // The code struck out: a line of ink runs through the whole code, none through the plain one.
    auto struck_through = [&](QPoint row, QColor fill) {
        const int left = row.x() + RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                         2 * Metrics::gutter + 1;
        for (int y = 10; y < 42; ++y) {
            bool all = true;
            for (int x = left; x < left + 50 && all; ++x)
                all = !test::near_color(image.pixelColor(x, row.y() + y), fill, 2);
            if (all) return true;
        }
        return false;
    };
    EXPECT_TRUE(struck_through(revoked_at, ground));
    EXPECT_FALSE(struck_through(plain_at, surface));
}

// In a window as narrow as a scaled laptop screen allows, the detail of a row gives way
// first: elided, its whole text in the row's tooltip, the name still drawn whole.
TEST(RowPaint, NarrowRowElidesTheDetailAndKeepsTheName) {
    Json near = event("NEAR_LIMIT_UP", "001229", "44A");
    near["name"] = "魅视科技";
    near["extra"] = Json{{"current_pct", 17.62},
                         {"limit_pct", 19.99},
                         {"valid_time_range",
                          Json{{"op", ">="}, {"value", "09:35:00"}, {"op2", "<="}, {"value2", "10:30:00"}}},
                         {"max_seal_condition", Json{{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}};
    const Theme& theme = THEMES[0];
    const RowLook look = row_look(near, theme);
    const RowFonts fonts(theme);
    const int name_left = RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                          RowGeometry::CODE_WIDTH + 3 * Metrics::gutter;
    const int name_width = QFontMetrics(fonts.name).horizontalAdvance(look.name) + 2;

    struct Case {
        int width;
        bool elided;
    };
    QImage names[2];
    const Case cases[] = {{1400, false}, {880, true}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].width);
        SignalWindow window(theme.key);
        window.show();
        window.resize(cases[i].width, 600);
        window.set_signals({near});
        QListView* view = view_in(window.tabs()->widget(0));
        const QImage image = painted(window);
        const QRect row = view->visualRect(view->model()->index(0, 0));
        const QPoint at = view->viewport()->mapTo(&window, row.topLeft());
        names[i] = image.copy(at.x() + name_left, at.y(), name_width, row.height());

        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, row.center(), view->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(view->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), cases[i].elided);
        if (cases[i].elided) {
            EXPECT_TRUE(QToolTip::text().contains(row_detail_text(look).toHtmlEscaped()))
                << QToolTip::text().toStdString();
            EXPECT_TRUE(row_detail_text(look).contains(u("封单"))) << row_detail_text(look).toStdString();
        }
        QToolTip::hideText();
    }
    EXPECT_TRUE(names[0] == names[1]) << "the name is cut in the narrow window";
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
    // The eight-digit source date gets dashes here, in the same form as the day label but without
    // a weekday.
    EXPECT_EQ(text_of(page(5), "CandidateDate"), u("依据 2026-09-04 收盘数据 · 用于下一交易日"));
    // The count names the stocks first and the groups second.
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
    // Codes 2, 4 and 6 have an absent, a null and an empty strategy and share the group for
    // unsorted ones. Groups stand in the order of their first item: 32A with 1 and 5, then that
    // group, then the one of code 3.
    const Json items = Json::array({
        Json{{"strategy", "32A"}, {"code", "1"}},
        Json{{"code", "2"}},  // no strategy
        Json{{"strategy", "二波首板"}, {"code", "3"}},
        Json{{"strategy", nullptr}, {"code", "4"}},
        Json{{"strategy", "32A"}, {"code", "5"}, {"name", nullptr}},
        Json{{"strategy", ""}, {"code", "6"}},
    });
    // A snapshot that is not an object, or whose items are null or not a list, counts as having no
    // items. The date is judged apart from them: 2026-09-04 and the too short 2026090 are shown as
    // given, while a null or absent date gives the text for not yet synced.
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
        // One window serves all cases, so each snapshot has to replace the groups of the one
        // before; left-over groups would show up in the next count.
        window->set_candidates(c.snapshot);
        QTreeWidget* tree = window->candidate_tree();
        // A wrong number ends the test here, because the loop uses the tree's row number to index
        // the expected groups.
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
    // With a handler set, closing calls it instead of closing the window. The window disappears
    // here only because this handler hides it.
    window->set_close_handler([&] {
        ++asked;
        window->hide();
    });
    // close() returns false when the close was not accepted, which is how Qt reports that the
    // window stays in existence.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->isVisible());

    window->show();
    // Removing the handler brings back the normal close: it is accepted, and the count of 1 shows
    // that the old handler was not called again.
    window->set_close_handler(nullptr);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 1);
}

TEST(StatusDotTest, StatesStepsAndPhase) {
    const Theme& theme = THEMES[0];
    StatusDot dot(theme);
    EXPECT_EQ(dot.size(), QSize(10, 10));
    // A new dot already has the colour and pace of the connected state, before any set_state.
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
        // Each case starts from a connected dot that has moved one step. A state that stands still
        // must therefore bring the phase back to 0, not merely find it there, and the tick after
        // it must not move it.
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
    // The change to offline just before puts the phase at 0, which the tick counts below rely on.
    dot.set_state(u("connected"));
    for (int i = 0; i < 25; ++i) dot.tick();
    // 25 steps of 0.04 make 1, but floating point may end a hair below 1 or wrap to a hair above
    // 0. Taking the smaller distance to either end accepts both.
    EXPECT_NEAR(std::min(dot.phase(), 1.0 - dot.phase()), 0.0, 1e-9);
    dot.set_state(u("offline"));
    dot.set_state(u("reconnecting"));
    for (int i = 0; i < 7; ++i) dot.tick();
    // 7 * 0.16 is 1.12, and the wrap keeps the remainder of 0.12 instead of restarting at 0, so
    // the rhythm does not drift.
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
    // The dot has holder as its parent, which deletes it, so the plain new needs no matching
    // delete.
    auto* dot = new StatusDot(theme, &holder);
    // Offline is the state to measure, since its opacity stays at 0.55 and does not depend on when
    // the picture is taken.
    dot->set_state(u("offline"));
    const QColor centre = holder.grab().toImage().pixelColor(5, 5);
    // 55 % of the colour over 45 % white: a channel value of 100 would come out as 55 + 114.75,
    // about 170.
    const QColor expected = test::blend(QColor(QString::fromStdString(theme.offline)), Qt::white, 0.55);
    EXPECT_TRUE(test::near_color(centre, expected, 4)) << centre.name().toStdString();
    // The dot's 10 px square starts at (0, 0), but its round shape leaves the corner free, so the
    // holder's white must show there.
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
    // Each digit and the colon must be as wide as an 8, otherwise times and codes would not line
    // up from row to row, or would shift as their digits change.
    for (QChar c : QStringLiteral("0123456789:"))
        EXPECT_EQ(mono_metrics.horizontalAdvance(c), mono_metrics.horizontalAdvance(QLatin1Char('8'))) << c.toLatin1();

    const QFontMetrics ui(qfont(UI_FONTS, 16));
    // Checks that the font itself has a glyph for this character. The width test below cannot show
    // that, since a placeholder box has a width as well.
    EXPECT_TRUE(ui.inFontUcs4(0x4E70)) << QFontInfo(qfont(UI_FONTS, 16)).family().toStdString();  // 买
    EXPECT_GT(ui.horizontalAdvance(QStringLiteral("买入")), 0);
}

}  // namespace
}  // namespace vorantis
