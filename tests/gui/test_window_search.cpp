// The main window's search field, the copy of selected rows and the lists' context menu, with
// real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextLayout>
#include <memory>

#include "gui_test_util.h"
#include "widgets/qt_text.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_row.h"
#include "widgets/signal_search.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

using test::u;

// Builds one event in the service's JSON shape. The id follows from seq (8 gives "e8"), so a
// second call with the same seq describes the same event. The trade date stays 20260904 whatever
// day a test sets on the window, and only the clock time varies, always at +08:00.
Json event(int seq, const std::string& type, const std::string& time, const std::string& code, const std::string& name,
           const std::string& strategy, Json extra = Json::object()) {
    return Json{{"seq", seq},   {"event_id", "e" + std::to_string(seq)}, {"event_type", type}, {"trade_date", "20260904"},
                {"occurred_at", "2026-09-04T" + time + "+08:00"},        {"code", code},       {"name", name},
                {"strategy", strategy}, {"extra", std::move(extra)}};
}

// A day like the service's demo day: every group but one, a withdrawn row, a nameless sell.
std::vector<Json> demo_day() {
    // The rows are in time order, so seq 1 to 7 are list rows 0 to 6. The expected counts and row
    // numbers below rest on this: tab 1 gets three of them (600353 and 002131 twice), tab 2 only
    // 301396, tab 3 none. Adding or moving a row changes the expectations of nearly every test
    // here.
    return {
        event(1, "BUY", "09:31:05", "600353", "旭光电子", "32A"),
        event(2, "BUY", "09:33:41", "002131", "利欧股份", "ZQ反"),
        event(3, "NEAR_LIMIT_UP", "09:35:12", "001229", "魅视科技", "44A",
              Json{{"current_pct", 17.62}, {"limit_pct", 19.99},
                   {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"value2", "10:30:00"}}}}),
        event(4, "BUY", "09:36:20", "301396", "宏景科技", "二波首板"),
        event(5, "BUY_CANCEL", "09:37:02", "002131", "利欧股份", "ZQ反"),
        event(6, "SELL", "09:41:18", "600865", "", "", Json{{"price", 5.62}}),
        event(7, "BUY", "14:30:27", "688981", "中芯国际", "NC1PM"),
    };
}

class SearchTest : public testing::Test {
protected:
    void SetUp() override {
        window->resize(1200, 700);
        window->set_date("20260904", true, true, false);
        window->set_signals(demo_day());
    }
    // The window goes first, while the application still runs, and the flush then completes
    // deletions that were only scheduled, so no widget leaks into the next test.
    void TearDown() override {
        window.reset();
        test::flush_deletions();
    }

    QWidget* page(int index) const { return window->tabs()->widget(index); }
    QListView* view(int index) const { return page(index)->findChild<QListView*>(); }
    const SignalListModel* model(int index) const { return qobject_cast<const SignalListModel*>(view(index)->model()); }
    QString count(int index) const {
        for (auto* label : page(index)->findChildren<QLabel*>(QStringLiteral("DayCount"))) return label->text();
        return QStringLiteral("<none>");
    }
    // Takes the rows the list shows, in list order, from events(). That is the filtered view; the
    // whole day is all_events(). A code with two events appears twice.
    std::vector<std::string> codes(int index) const {
        std::vector<std::string> out;
        for (const auto& e : model(index)->events()) out.push_back(read_text(*e, "code"));
        return out;
    }
    // The title of what the list's area shows instead of rows; empty while it shows rows.
    QString stand_in(int index) const {
        auto* stack = page(index)->findChild<QStackedWidget*>();
        if (stack->currentWidget() == view(index)) return {};
        auto* title = stack->currentWidget()->findChild<QLabel*>(QStringLiteral("EmptyTitle"));
        return title != nullptr ? title->text() : QStringLiteral("<no title>");
    }
    void search(const char* text) { window->search_field()->setText(u(text)); }
    // Keyboard focus needs an active window: without the wait, hasFocus() could still be false
    // after a focus change. Tests that press keys call this first.
    void show_active() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A pointer rather than a plain member, so that TearDown can destroy the window before
    // flushing deletions. Each test has its own fixture object and so starts with a new window.
    std::unique_ptr<SignalWindow> window = std::make_unique<SignalWindow>("obsidian");
};

TEST_F(SearchTest, FieldSitsInTheDayBarWithAChinesePlaceholder) {
    QLineEdit* field = window->search_field();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), u("搜索代码、名称或策略"));
    EXPECT_TRUE(page(0)->isAncestorOf(field));
    EXPECT_EQ(count(0), u("7 条"));  // no search: the plain count
}

TEST_F(SearchTest, FindsByCodeNameStrategyAndKindIgnoringCaseAndBlanks) {
    // The expected codes are in list order, one entry per row found. For "00" that is five of
    // seven: 301396 and 688981 have no double zero, and 002131 counts for both its buy and its
    // cancel.
    struct Case {
        const char* typed;
        std::vector<std::string> live;
        const char* live_count;
        const char* chain_count;  // 连板策略: 600353, 002131 twice
    };
    const Case cases[] = {
        {"600353", {"600353"}, "1 / 7 条", "1 / 3 条"},
        {"  6003 ", {"600353"}, "1 / 7 条", "1 / 3 条"},  // trimmed
        {"00", {"600353", "002131", "001229", "002131", "600865"}, "5 / 7 条", "3 / 3 条"},
        {"魅视", {"001229"}, "1 / 7 条", "0 / 3 条"},
        {"利欧", {"002131", "002131"}, "2 / 7 条", "2 / 3 条"},
        {"zq", {"002131", "002131"}, "2 / 7 条", "2 / 3 条"},  // strategy "ZQ反", any case
        {"nc1pm", {"688981"}, "1 / 7 条", "0 / 3 条"},
        {"二波", {"301396"}, "1 / 7 条", "0 / 3 条"},
        {"32a", {"600353"}, "1 / 7 条", "1 / 3 条"},
        {"撤单", {"002131"}, "1 / 7 条", "1 / 3 条"},  // the kind label of BUY_CANCEL
        {"接近涨停", {"001229"}, "1 / 7 条", "0 / 3 条"},
        {"卖出", {"600865"}, "1 / 7 条", "0 / 3 条"},
        {"买入", {"600353", "002131", "301396", "688981"}, "4 / 7 条", "2 / 3 条"},
        {"仓位", {}, "0 / 7 条", "0 / 3 条"},  // detail texts are not searched
        {"", {"600353", "002131", "001229", "301396", "002131", "600865", "688981"}, "7 条", "3 条"},
        {"   ", {"600353", "002131", "001229", "301396", "002131", "600865", "688981"}, "7 条", "3 条"},
    };
    // All cases run on one window, so each search also has to replace the one before. The blank
    // ones at the end must bring back all seven rows after "仓位" has emptied the list.
    for (const auto& c : cases) {
        search(c.typed);
        EXPECT_EQ(codes(0), c.live) << c.typed;
        EXPECT_EQ(count(0), u(c.live_count)) << c.typed;
        EXPECT_EQ(count(1), u(c.chain_count)) << c.typed;
        EXPECT_EQ(stand_in(0), c.live.empty() ? u("没有找到匹配的信号") : QString()) << c.typed;
        // Filtering hides rows but does not drop them: the model still holds all seven events even
        // when none is shown.
        EXPECT_EQ(model(0)->all_events().size(), 7u) << c.typed;
    }
}

TEST_F(SearchTest, AnEmptyGroupKeepsItsOwnEmptyStateUnderASearch) {
    // "600" is in 600353 and 600865 only. Tab 2 holds 301396, so its list has an event but no
    // match, while tab 3 has nothing to search. The text shown depends on the unfiltered day, not
    // just on there being no rows.
    search("600");
    EXPECT_EQ(count(3), u("0 / 0 条"));  // 月股策略 has no event today
    EXPECT_EQ(stand_in(3), u("暂无月股策略信号"));
    EXPECT_EQ(stand_in(2), u("没有找到匹配的信号"));  // 二波策略 has one, not found
}

TEST_F(SearchTest, TheSearchHoldsForLiveEventsNamesLearntAndANewDay) {
    search("利欧");
    ASSERT_EQ(codes(0), (std::vector<std::string>{"002131", "002131"}));

    // Live events: one that matches is shown in its place, one that does not only counted.
    EXPECT_TRUE(window->add_signal(event(8, "SELL", "09:34:00", "002131", "利欧股份", "ZQ反", Json{{"price", 4.1}})));
    EXPECT_TRUE(window->add_signal(event(9, "BUY", "09:34:30", "600000", "浦发银行", "32A")));
    EXPECT_FALSE(window->add_signal(event(9, "BUY", "09:34:30", "600000", "浦发银行", "32A")));  // listed already
    EXPECT_EQ(codes(0), (std::vector<std::string>{"002131", "002131", "002131"}));
    EXPECT_EQ(model(0)->events()[1]->seq(), 8);
    EXPECT_EQ(count(0), u("3 / 9 条"));
    EXPECT_EQ(count(1), u("3 / 5 条"));

    // A name learnt later can make a row found.
    search("百大");
    EXPECT_TRUE(codes(0).empty());
    window->set_names({6}, "百大集团");
    EXPECT_EQ(codes(0), std::vector<std::string>{"600865"});
    EXPECT_EQ(count(0), u("1 / 9 条"));

    // The day read again, and another day: the field's text still filters.
    search("002131");
    std::vector<Json> next_day{event(21, "BUY", "09:30:00", "002131", "利欧股份", "ZQ反"),
                               event(22, "BUY", "09:31:00", "600353", "旭光电子", "32A")};
    window->set_date("20260905", false, true, false);
    window->set_signals(next_day);
    EXPECT_EQ(window->search_field()->text(), u("002131"));
    EXPECT_EQ(codes(0), std::vector<std::string>{"002131"});
    EXPECT_EQ(count(0), u("1 / 2 条"));
    EXPECT_EQ(count(1), u("1 / 2 条"));
    window->set_signals({});
    EXPECT_EQ(count(0), u("0 / 0 条"));
    EXPECT_EQ(stand_in(0), u("暂无信号"));
}

TEST_F(SearchTest, EscapeClearsAndCtrlFFocusesTheField) {
    show_active();
    QLineEdit* field = window->search_field();
    view(0)->setFocus();
    QTest::keyClick(view(0), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    // The text changes four times. Up to "600" both 600353 and 600865 match; the last key leaves
    // one.
    QTest::keyClicks(field, u("6003"));  // as typed: one filter per key
    EXPECT_EQ(codes(0), std::vector<std::string>{"600353"});
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(model(0)->rowCount(), 7);
    // Clearing must leave the model unfiltered, not merely with a filter that lets all rows
    // through, since the count goes back to its plain form.
    EXPECT_FALSE(model(0)->filtered());
    EXPECT_EQ(count(0), u("7 条"));

    // Esc from the list as well.
    field->setText(u("旭光"));
    view(0)->setFocus();
    QTest::keyClick(view(0), Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(model(0)->rowCount(), 7);

    // On a group tab the field is in that tab's bar; from the candidates, Ctrl+F goes to the live tab.
    window->tabs()->setCurrentIndex(1);
    // There is one search field for all tabs; it moves into the bar of the current one, so its
    // parent page changes with the tab.
    EXPECT_TRUE(page(1)->isAncestorOf(field));
    EXPECT_TRUE(field->isVisible());
    view(1)->setFocus();
    QTest::keyClick(view(1), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    // Tab 5 has no place for the field, so the shortcut has to switch the tab first and then give
    // focus to the field.
    window->tabs()->setCurrentIndex(5);
    window->tabs()->setFocus();
    QTest::keyClick(window->tabs(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_TRUE(page(0)->isAncestorOf(field));
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(SearchTest, CtrlCCopiesTheSelectedRowsInListOrder) {
    show_active();
    QListView* list = view(0);
    test::flush_deletions();
    list->setFocus();
    QGuiApplication::clipboard()->setText(u("before"));

    // Arrows move and select; Shift extends, Ctrl+click adds a row further down.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list->currentIndex().row(), 2);
    const QRect sixth = list->visualRect(model(0)->index(5));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, sixth.center());
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u("09:33:41\t买入\t002131\t利欧股份\t策略 ZQ反 仓位 1/6\n"
                "09:35:12\t接近涨停\t001229\t魅视科技\t涨幅 17.62% 涨停 19.99% 时段 09:35 ~ 10:30\n"
                "09:41:18\t卖出\t600865\t\t价格 5.62"));

    // Selected rows keep their look without the focus: the accent mark at the left edge on a
    // ground tinted with the accent. The others keep their ground.
    window->search_field()->setFocus();
    const QImage image = window->grab().toImage();
    const auto pixel = [&](int row, int x) {
        const QRect rect = list->visualRect(model(0)->index(row));
        return image.pixelColor(list->viewport()->mapTo(window.get(), rect.topLeft() + QPoint(x, 20)));
    };
    const QColor accent(QStringLiteral("#FFB000"));
    const QColor tinted = test::blend(accent, QColor(QStringLiteral("#0A0B0D")), SELECTED_TINT);
    for (int row : {1, 5}) {
        EXPECT_TRUE(test::near_color(pixel(row, 1), accent))
            << row << " " << pixel(row, 1).name().toStdString();
        EXPECT_TRUE(test::near_color(pixel(row, 8), tinted))
            << row << " " << pixel(row, 8).name().toStdString();
    }
    EXPECT_TRUE(test::near_color(pixel(0, 1), QColor(QStringLiteral("#0A0B0D"))))
        << pixel(0, 1).name().toStdString();
    EXPECT_TRUE(test::near_color(pixel(0, 8), QColor(QStringLiteral("#0A0B0D"))))
        << pixel(0, 8).name().toStdString();

    // Under a search, the rows shown are what is copied.
    search("利欧");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u("09:33:41\t买入\t002131\t利欧股份\t策略 ZQ反 仓位 1/6\n09:37:02\t撤单\t002131\t利欧股份\t策略 ZQ反"));
}

// Whether the visible characters of a text, laid out as the rows and cards lay it out (a
// left-to-right paragraph), go from left to right in their stored order: each one starts where
// the one before it ends.
bool drawn_in_stored_order(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    for (int i = 0; i < text.size(); ++i)
        if (text[i].category() != QChar::Other_Format && !(line.cursorToX(i + 1) > line.cursorToX(i)))
            return false;
    return true;
}

QString without_format_characters(QString text) {
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    return text;
}

QImage painted_row(const Json& event) {
    const Theme& theme = THEMES[0];
    const RowFonts fonts(theme);
    const RowLook look = row_look(event, theme);
    const auto detail = row_detail_document(look, fonts);
    QImage image(900, Metrics::row_height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paint_row(painter, image.rect(), theme, fonts, look, *detail);
    return image;
}

TEST_F(SearchTest, ACodeIsShownSearchedAndCopiedAsOneText) {
    const struct {
        const char* what;
        Json event;
        const char* shown;
    } cases[] = {
        {"zero-width spaces", event(1, "BUY", "09:31:05", "6\u200b0\u200b0353", "旭光电子", "32A"), "600353"},
        {"a Hebrew letter, a Hebrew name",
         event(2, "BUY", "09:32:00", "600\u05D0353", "\u05E9\u05DC\u05D5\u05DD", "32A"), "600\u05D0353"},
        {"an Arabic letter first", event(3, "SELL", "09:33:00", "\u0627600354", "\u0627\u0644\u0639", ""),
         "\u0627600354"},
        {"bidirectional controls", event(4, "BUY", "09:34:00", "\u202E353006\u202C", "旭光电子", "32A"),
         "353006"},
    };
    std::vector<Json> day;
    for (const auto& c : cases) day.push_back(c.event);
    window->set_signals(day);

    const RowFonts fonts(THEMES[0]);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QString shown = u(c.shown);
        // The row and the card show the same code, and draw it as one run in its stored order.
        const RowLook look = row_look(c.event, THEMES[0]);
        EXPECT_EQ(look.code, shown) << c.what;
        EXPECT_EQ(without_format_characters(look.code_drawn), shown) << c.what;
        EXPECT_TRUE(drawn_in_stored_order(look.code_drawn, fonts.code)) << c.what;
        Toast card(THEMES[0], c.event);
        auto* label = card.findChild<QLabel*>(QStringLiteral("ToastCode"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), look.code_drawn) << c.what;
        EXPECT_TRUE(drawn_in_stored_order(label->text(), label->font())) << c.what;
        EXPECT_TRUE(model(0)->data(model(0)->index(static_cast<int>(i))).toString().contains(shown))
            << c.what;

        // What is shown is found, and copied.
        search(c.shown);
        ASSERT_EQ(model(0)->rowCount(), 1) << c.what;
        EXPECT_EQ(model(0)->event(0), c.event) << c.what;
        search("");
        view(0)->selectionModel()->select(model(0)->index(static_cast<int>(i)),
                                          QItemSelectionModel::ClearAndSelect);
        view(0)->setFocus();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view(0), Qt::Key_C, Qt::ControlModifier);
        const QStringList cells = QGuiApplication::clipboard()->text().split(QLatin1Char('\t'));
        ASSERT_GE(cells.size(), 3) << c.what;
        EXPECT_EQ(cells[2], shown) << c.what;
    }
    // The digits keep their place beside a right-to-left letter: two codes that differ are drawn
    // differently, in the list and on the card.
    Json other = cases[1].event;
    other["code"] = "600353\u05D0";
    EXPECT_NE(painted_row(cases[1].event), painted_row(other));
    EXPECT_NE(Toast(THEMES[0], cases[1].event).grab().toImage(), Toast(THEMES[0], other).grab().toImage());
}

// What a spreadsheet would make of pasted rows: a cell that starts a formula (at its start, or
// where a tab or a semicolon splits it) runs it.
TEST_F(SearchTest, CopiedCellsAreInertAndStayInTheirColumns) {
    window->set_signals({
        event(1, "BUY", "09:31:05", "=2+2", "=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")", "32A"),
        event(2, "BUY", "09:32:00", "600353", "旭光\t=1+1", "32A"),
        event(3, "SELL", "09:33:00", "x;=1+1", "两行\n-1", "32A"),
        event(4, "BUY", "09:34:00", "000001", "平安银行", "@SUM(A1)"),
    });
    QListView* list = view(0);
    list->selectAll();
    window->copy_selected(list);
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << QGuiApplication::clipboard()->text().toStdString();
    const auto cells = [&](int row) { return lines[row].split(QLatin1Char('\t')); };
    for (int row = 0; row < 4; ++row) EXPECT_EQ(cells(row).size(), 5) << lines[row].toStdString();
    EXPECT_EQ(cells(0)[2], u("'=2+2"));
    EXPECT_EQ(cells(0)[3], u("'=HYPERLINK(\"http://evil.invalid/\",\"旭光电子\")"));
    // Tabs and line breaks in a cell are shown as a replacement character, never copied.
    EXPECT_EQ(cells(1)[3], u("旭光\uFFFD=1+1"));
    EXPECT_EQ(cells(2)[2], u("x;'=1+1"));
    EXPECT_EQ(cells(2)[3], u("两行\uFFFD-1"));
    EXPECT_EQ(lines[3], u("09:34:00\t买入\t000001\t平安银行\t策略 @SUM(A1) 仓位 1/6"));
}

TEST_F(SearchTest, ContextMenuCopiesAndAsksWhereToExport) {
    QListView* list = view(0);
    std::unique_ptr<QMenu> menu(window->list_menu(list));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), u("复制"));
    EXPECT_EQ(actions[1]->text(), u("导出为 Excel…"));
    EXPECT_EQ(actions[2]->text(), u("导出当日 CSV…"));
    EXPECT_FALSE(actions[0]->isEnabled());  // nothing selected
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());

    list->selectionModel()->select(model(0)->index(6), QItemSelectionModel::Select);
    menu.reset(window->list_menu(list));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u("14:30:27\t买入\t688981\t中芯国际\t策略 NC1PM 仓位 1/6"));

    // The export: the suggested file is named after the day; the chosen path goes to the owner.
    QSignalSpy asked(window.get(), &SignalWindow::export_requested);
    QString suggested;
    QString answer = u("/tmp/选好的.csv");
    window->set_save_path_chooser([&](const QString& offered) {
        suggested = offered;
        return answer;
    });
    QSignalSpy asked_workbook(window.get(), &SignalWindow::workbook_export_requested);
    menu->actions()[2]->trigger();
    EXPECT_TRUE(suggested.endsWith(u("/VORANTIS-20260904.csv"))) << suggested.toStdString();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), u("20260904"));
    EXPECT_EQ(asked[0][1].toString(), answer);
    EXPECT_EQ(asked_workbook.count(), 0);
    // The workbook: its own name, its own request.
    answer = u("/tmp/选好的.xlsx");
    menu->actions()[1]->trigger();
    EXPECT_TRUE(suggested.endsWith(u("/VORANTIS-20260904.xlsx"))) << suggested.toStdString();
    ASSERT_EQ(asked_workbook.count(), 1);
    EXPECT_EQ(asked_workbook[0][0].toString(), u("20260904"));
    EXPECT_EQ(asked_workbook[0][1].toString(), answer);
    EXPECT_EQ(asked.count(), 1);
    answer.clear();  // the dialog cancelled
    window->export_day();
    EXPECT_EQ(asked.count(), 1);

    // A date from outside names no folder in the suggestion.
    window->set_date("../../x", false, false, false);
    answer = u("/tmp/x.csv");
    window->export_day();
    EXPECT_TRUE(suggested.endsWith(u("/VORANTIS-x.csv"))) << suggested.toStdString();
    // No day shown yet: nothing to export.
    window->set_date("", false, false, false);
    menu.reset(window->list_menu(list));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
}

TEST_F(SearchTest, RightClickOpensTheMenuAndAFailureIsShown) {
    window->show();
    test::flush_deletions();
    QListView* list = view(0);
    const QPoint at = list->visualRect(model(0)->index(0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &click);
    QMenu* menu = window->findChild<QMenu*>(QStringLiteral("ListMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().size(), 3);
    menu->close();
    test::flush_deletions();
    EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("ListMenu")), nullptr);  // one menu per click, not kept

    window->show_export_failure(u("无法导出到 /x/y.csv：磁盘已满"));
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("ExportFailure"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), u("无法导出到 /x/y.csv：磁盘已满"));
    box->close();
}

// A day of 100,000 events is searched as the trader types: every list, every key.
TEST(SearchLongDay, AHundredThousandEventsAreFilteredWhole) {
    SignalWindow window("obsidian");
    std::vector<Json> day;
    // Codes run from 600001 to 700000. All events share one time, so their order comes from the
    // sequence. Every thousandth has the other name, 100 in all, the first at i = 1000 with code
    // 601000. Every third goes to another strategy, so more than one group's list is long.
    for (int i = 1; i <= 100000; ++i)
        day.push_back(event(i, i % 2 ? "BUY" : "SELL", "10:00:00", std::to_string(600000 + i), i % 1000 ? "旭光电子" : "百大集团",
                            i % 3 ? "32A" : "二波首板"));
    window.set_signals(day);
    window.search_field()->setText(u("百大"));
    const auto* live = window.list_model(qs(LIVE_LIST_KEY));
    EXPECT_EQ(live->rowCount(), 100);
    EXPECT_EQ(read_text(live->event(0), "code"), "601000");
    window.search_field()->setText(u("60999"));
    EXPECT_EQ(live->rowCount(), 11);  // 609990 to 609999, and 660999
    window.search_field()->clear();
    EXPECT_EQ(live->rowCount(), 100000);
}

}  // namespace
}  // namespace vorantis
