#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "gui_test_util.h"
#include "widgets/qt_text.h"
#include "widgets/settings_window.h"

namespace vorantis {

// Readable failure output: the file text plus the fields the file leaves out.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << settings_file_text(s) << " token=" << s.token;
}

namespace {

using test::flush_deletions;
using test::u;

Settings sample_settings() {
    Settings s;
    s.server_url = "http://127.0.0.1:8765";
    s.token = "tok-123";
    s.theme = "rouge";
    s.volume = 70;
    s.hidden_strategies = {"32A", "旧策略"};  // 旧策略 is not offered below
    s.last_seq = 4242;
    return s;
}

const std::vector<std::string> OFFERED = {"1A", "32A", "ZQ", "二波首板"};
// Available geometry of a screen on which the whole form fits.
const QRect LARGE_SCREEN(0, 0, 1920, 1400);

Settings record_of(const QSignalSpy& spy, qsizetype i) {
    return spy.at(i).at(0).value<Settings>();
}

QCheckBox* box_with_text(QWidget* window, const QString& text) {
    for (auto* box : window->findChildren<QCheckBox*>())
        if (box->text() == text) return box;
    return nullptr;
}

// A click on the box's indicator, where a user clicks (a wide box's centre may be empty space).
void click(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QPushButton* button_with_text(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QStringList texts_of(QWidget* window, const char* object_name) {
    QStringList out;
    for (auto* l : window->findChildren<QLabel*>(QString::fromUtf8(object_name))) out << l->text();
    return out;
}

// The scrolling area of the strategy grid (the whole form scrolls in another one).
QScrollArea* strategy_area(QWidget* window) {
    return window->findChild<QScrollArea*>(QStringLiteral("StrategyArea"));
}

// The strategy grid's check boxes by (row, column), and any other widget it holds.
struct Grid {
    std::map<std::pair<int, int>, QString> boxes;
    QStringList labels;
    int label_column_span = 0;
};

Grid grid_of(QWidget* window) {
    Grid out;
    auto* area = strategy_area(window);
    auto* grid = qobject_cast<QGridLayout*>(area->widget()->layout());
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        QWidget* w = grid->itemAt(i)->widget();
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            out.boxes[{row, column}] = box->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            out.labels << l->text();
            out.label_column_span = columns;
        }
    }
    return out;
}

class SettingsWindowTest : public testing::Test {
protected:
    void build(const Settings& settings = sample_settings(),
               const std::vector<std::string>& strategies = OFFERED, const std::string& theme = "rouge") {
        window = std::make_unique<SettingsWindow>(*find_theme(theme), settings, strategies);
        changed = std::make_unique<QSignalSpy>(window.get(), &SettingsWindow::changed);
        tests = std::make_unique<QSignalSpy>(window.get(), &SettingsWindow::test_requested);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        changed.reset();
        tests.reset();
        window.reset();
        flush_deletions();
    }

    std::unique_ptr<SettingsWindow> window;
    std::unique_ptr<QSignalSpy> changed;
    std::unique_ptr<QSignalSpy> tests;
};

TEST_F(SettingsWindowTest, BuildsTheWholeWindowWithoutEmitting) {
    build();
    EXPECT_EQ(changed->count(), 0);
    EXPECT_EQ(window->windowTitle(), u("VORANTIS 设置"));
    EXPECT_EQ(window->objectName(), u("Root"));
    window->fit_into(LARGE_SCREEN);
    EXPECT_EQ(window->width(), 420);
    EXPECT_EQ(window->minimumWidth(), 420);
    EXPECT_EQ(window->maximumWidth(), 420);
    EXPECT_EQ(texts_of(window.get(), "SettingsSection"),
              (QStringList{u("连接"), u("外观"), u("提醒"), u("策略筛选"), u("试一下")}));
    EXPECT_EQ(texts_of(window.get(), "SettingsLabel"),
              (QStringList{u("服务地址"), u("访问令牌"), u("主题"), u("音量"), u("弹窗提醒")}));
    EXPECT_EQ(
        texts_of(window.get(), "SettingsHint"),
        (QStringList{
            u("撤单与撤回默认不弹窗——它们不是行动信号；\n被撤的信号在列表和卡片上标“已撤”、代码划掉。"),
            u("取消勾选后，该策略不弹窗、不在实时信号和次日备选中展示；\n重新勾选即可恢复，"
              "历史记录不会被删除。"),
            u("点一下会真的弹一个通知并播放对应提示音，\n用来确认弹窗位置、音量和三种声音是否分得清。")}));

    // No OK or Cancel: the only buttons are the token's reveal, the connection test, the two
    // strategy buttons, the four tests and the guide.
    QStringList buttons;
    for (auto* b : window->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{u("显示"), u("测试连接"), u("全选"), u("全不选"), u("买入"), u("卖出"),
                                    u("接近涨停"), u("ETF开多"), u("使用说明")}));
    for (int i = 4; i < buttons.size(); ++i)
        EXPECT_EQ(button_with_text(window.get(), buttons[i])->cursor().shape(), Qt::PointingHandCursor);

    // The controls show the record given.
    auto* combo = window->findChild<QComboBox*>();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), u("曜石收报机\u3000纯黑 · 琥珀 · 电子蓝"));
    EXPECT_EQ(combo->itemText(1), u("胭脂账簿\u3000酒红 · 香槟金 · 微软雅黑"));
    EXPECT_EQ(combo->itemText(2), u("雪原电报\u3000冷白 · 钴蓝 · 极简"));
    EXPECT_EQ(combo->itemData(2).toString(), u("arctic"));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(window->findChild<QSlider*>()->value(), 70);
    EXPECT_FALSE(box_with_text(window.get(), u("开机自动启动"))->isChecked());
    EXPECT_TRUE(box_with_text(window.get(), u("买入信号"))->isChecked());
    EXPECT_FALSE(box_with_text(window.get(), u("撤单 / 撤回"))->isChecked());
    EXPECT_FALSE(box_with_text(window.get(), u("32A"))->isChecked());
    EXPECT_TRUE(box_with_text(window.get(), u("1A"))->isChecked());

    // Nothing was emitted on the way; the record it would emit is the one it was given.
    EXPECT_EQ(changed->count(), 0);
    EXPECT_EQ(window->current(), sample_settings().normalized());
}

TEST_F(SettingsWindowTest, AThemeThatNamesNoThemeSelectsTheFirstAndStaysQuiet) {
    Settings s = sample_settings();
    s.theme = "sepia";
    s.volume = 250;  // out of range: shown clamped, still not reported
    build(s);
    auto* combo = window->findChild<QComboBox*>();
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), u("曜石收报机\u3000纯黑 · 琥珀 · 电子蓝"));
    EXPECT_EQ(window->findChild<QSlider*>()->value(), 100);
    QApplication::processEvents();
    EXPECT_EQ(changed->count(), 0);
}

// Opened, the window's focus is on its first control, the theme list, so that the arrow keys
// choose a theme at once (and not scroll the form around it).
TEST_F(SettingsWindowTest, OpensWithTheFocusOnTheThemeList) {
    build();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* combo = window->findChild<QComboBox*>();
    ASSERT_EQ(combo->currentData().toString().toStdString(), "rouge");
    QWidget* focused = window->focusWidget();
    EXPECT_EQ(focused, combo) << (focused ? focused->metaObject()->className() : "no focus");

    QTest::keyClick(window->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(combo->currentData().toString().toStdString(), "arctic");
    ASSERT_EQ(changed->count(), 1);
    EXPECT_EQ(record_of(*changed, 0).theme, "arctic");
    EXPECT_EQ(window->form_area()->verticalScrollBar()->value(), 0);
}

// Each control, changed once by the user, gives exactly one record: the whole record with
// that one field changed; server, token and cursor pass through.
TEST_F(SettingsWindowTest, EachControlReportsOneCompleteRecord) {
    struct Case {
        const char* name;
        std::function<void(SettingsWindow*)> act;
        std::function<void(Settings&)> expect;
    };
    auto click_on = [](const char* text) {
        return [text](SettingsWindow* w) { click(box_with_text(w, u(text))); };
    };
    const Case cases[] = {
        {"third theme", [](SettingsWindow* w) { w->findChild<QComboBox*>()->setCurrentIndex(2); },
         [](Settings& s) { s.theme = "arctic"; }},
        {"first theme", [](SettingsWindow* w) { w->findChild<QComboBox*>()->setCurrentIndex(0); },
         [](Settings& s) { s.theme = "obsidian"; }},
        {"autostart", click_on("开机自动启动"), [](Settings& s) { s.autostart = true; }},
        {"sound", click_on("播放提示音"), [](Settings& s) { s.sound_enabled = false; }},
        {"volume", [](SettingsWindow* w) { w->findChild<QSlider*>()->setValue(0); },
         [](Settings& s) { s.volume = 0; }},
        {"buy", click_on("买入信号"), [](Settings& s) { s.notify_buy = false; }},
        {"sell", click_on("卖出信号"), [](Settings& s) { s.notify_sell = false; }},
        {"near", click_on("接近涨停提示"), [](Settings& s) { s.notify_near_limit_up = false; }},
        {"etf", click_on("ETF 开平仓"), [](Settings& s) { s.notify_etf = false; }},
        {"revoke", click_on("撤单 / 撤回"), [](Settings& s) { s.notify_revoke = true; }},
        {"hide a strategy", click_on("二波首板"),
         [](Settings& s) {
             s.hidden_strategies = {"32A", "旧策略", "二波首板"};
         }},
        {"show a hidden strategy", click_on("32A"), [](Settings& s) { s.hidden_strategies = {"旧策略"}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.act(window.get());
        ASSERT_EQ(changed->count(), 1);
        Settings expected = sample_settings();
        c.expect(expected);
        expected = expected.normalized();
        EXPECT_EQ(record_of(*changed, 0), expected);
        EXPECT_EQ(window->settings(), expected);
        EXPECT_EQ(tests->count(), 0);
        TearDown();
    }
}

TEST_F(SettingsWindowTest, ChangesAccumulateInTheRecords) {
    build();
    click(box_with_text(window.get(), u("播放提示音")));
    window->findChild<QSlider*>()->setValue(30);
    click(box_with_text(window.get(), u("1A")));
    ASSERT_EQ(changed->count(), 3);
    const Settings last = record_of(*changed, 2);
    EXPECT_FALSE(last.sound_enabled);
    EXPECT_EQ(last.volume, 30);
    EXPECT_EQ(last.hidden_strategies, (std::vector<std::string>{"1A", "32A", "旧策略"}));
    // The sound switch off does not stop the volume from being set, nor the other way round.
    EXPECT_FALSE(record_of(*changed, 1).sound_enabled);
    EXPECT_EQ(record_of(*changed, 1).volume, 30);
}

TEST_F(SettingsWindowTest, EveryValueTheSliderTakesIsOneRecord) {
    build();
    auto* slider = window->findChild<QSlider*>();
    slider->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(changed->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(record_of(*changed, i).volume, 71 + i);

    // A drag: the handle held down and moved through three positions, then let go.
    changed->clear();
    slider->setSliderDown(true);
    for (int v : {60, 42, 43}) slider->setSliderPosition(v);
    slider->setSliderDown(false);
    ASSERT_EQ(changed->count(), 3);
    EXPECT_EQ(record_of(*changed, 0).volume, 60);
    EXPECT_EQ(record_of(*changed, 1).volume, 42);
    EXPECT_EQ(record_of(*changed, 2).volume, 43);
    EXPECT_TRUE(record_of(*changed, 2).sound_enabled);
}

TEST_F(SettingsWindowTest, StrategyGridIsTrimmedDeduplicatedAndInCodePointOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::map<std::pair<int, int>, QString> boxes;
    };
    const Case cases[] = {
        {"blanks, duplicates, empty",
         {"32A", " 32A\t", "", "  ", "1A"},
         {{{0, 0}, u("1A")}, {{0, 1}, u("32A")}}},
        {"two columns, row by row",
         {"ZQ", "1A", "二波首板", "32A", "6A"},
         {{{0, 0}, u("1A")},
          {{0, 1}, u("32A")},
          {{1, 0}, u("6A")},
          {{1, 1}, u("ZQ")},
          {{2, 0}, u("二波首板")}}},
        // Code-point order puts the full-width letter (U+FF3A) before a character beyond the
        // basic plane (U+20000); UTF-16 order would not.
        {"code points, not UTF-16 units",
         {"\xF0\xA0\x80\x80", "\xEF\xBC\xBA", "\xE4\xBA\x8C\xE6\xB3\xA2"},
         {{{0, 0}, u("二波")}, {{0, 1}, u("Ｚ")}, {{1, 0}, u("\xF0\xA0\x80\x80")}}},
        // Ideographic spaces around a name are white space too.
        {"ideographic blanks", {"\u3000新股首板\u3000", "新股首板"}, {{{0, 0}, u("新股首板")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(sample_settings(), c.given);
        const Grid grid = grid_of(window.get());
        EXPECT_EQ(grid.boxes, c.boxes);
        EXPECT_TRUE(grid.labels.isEmpty());
        EXPECT_EQ(changed->count(), 0);
        TearDown();
    }
}

TEST_F(SettingsWindowTest, WithoutStrategiesTheGridHoldsOnlyItsHint) {
    build(sample_settings(), {});
    const Grid grid = grid_of(window.get());
    EXPECT_TRUE(grid.boxes.empty());
    EXPECT_EQ(grid.labels, QStringList{u("收到策略或备选股数据后会在这里列出")});
    EXPECT_EQ(grid.label_column_span, 2);
    auto* empty = strategy_area(window.get())->widget()->findChild<QLabel*>();
    EXPECT_EQ(empty->objectName(), u("SettingsHint"));
    EXPECT_FALSE(empty->wordWrap());

    QTest::mouseClick(button_with_text(window.get(), u("全选")), Qt::LeftButton);
    ASSERT_EQ(changed->count(), 1);
    // Nothing offered: every hidden name stays hidden.
    EXPECT_EQ(record_of(*changed, 0).hidden_strategies, (std::vector<std::string>{"32A", "旧策略"}));
}

TEST_F(SettingsWindowTest, SelectAllAndNoneEmitOneRecordPerClick) {
    build();
    auto* all = button_with_text(window.get(), u("全选"));
    auto* none = button_with_text(window.get(), u("全不选"));

    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_EQ(changed->count(), 1);
    // The offered 32A is shown again; the name this window does not offer stays hidden.
    EXPECT_EQ(record_of(*changed, 0).hidden_strategies, std::vector<std::string>{"旧策略"});
    for (const char* name : {"1A", "32A", "ZQ", "二波首板"})
        EXPECT_TRUE(box_with_text(window.get(), u(name))->isChecked());

    // Again, with no box changing state: still exactly one record.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(changed->count(), 2);

    QTest::mouseClick(none, Qt::LeftButton);
    ASSERT_EQ(changed->count(), 3);
    EXPECT_EQ(record_of(*changed, 2).hidden_strategies,
              (std::vector<std::string>{"1A", "32A", "ZQ", "二波首板", "旧策略"}));

    // The boxes report one by one again afterwards.
    click(box_with_text(window.get(), u("ZQ")));
    ASSERT_EQ(changed->count(), 4);
    EXPECT_EQ(record_of(*changed, 3).hidden_strategies,
              (std::vector<std::string>{"1A", "32A", "二波首板", "旧策略"}));
}

TEST_F(SettingsWindowTest, HiddenExcludedNamesAreDroppedFromTheRecord) {
    // 月股 can never be hidden: a record naming it loses it on the way out.
    Settings s = sample_settings();
    s.hidden_strategies = {"月股", "32A"};
    build(s);
    click(box_with_text(window.get(), u("ZQ")));
    ASSERT_EQ(changed->count(), 1);
    EXPECT_EQ(record_of(*changed, 0).hidden_strategies, (std::vector<std::string>{"32A", "ZQ"}));
}

TEST_F(SettingsWindowTest, TestButtonsAskForTheirEventTypeAndChangeNothing) {
    build();
    const std::pair<const char*, const char*> buttons[] = {
        {"买入", "BUY"}, {"卖出", "SELL"}, {"接近涨停", "NEAR_LIMIT_UP"}, {"ETF开多", "ETF_OPEN_LONG"}};
    for (const auto& [text, type] : buttons) {
        SCOPED_TRACE(text);
        tests->clear();
        QTest::mouseClick(button_with_text(window.get(), u(text)), Qt::LeftButton);
        ASSERT_EQ(tests->count(), 1);
        EXPECT_EQ(tests->at(0).at(0).toString(), u(type));
    }
    EXPECT_EQ(changed->count(), 0);
    EXPECT_EQ(window->settings(), sample_settings());
    EXPECT_EQ(window->current(), sample_settings().normalized());
}

// At its natural size the window gives the strategy area at most 190 px, showing whole rows
// only: a half-cut row looks like a drawing fault.
TEST_F(SettingsWindowTest, StrategyAreaShowsWholeRowsUpTo190Pixels) {
    std::vector<std::string> many;
    many.reserve(25);
    for (int i = 0; i < 25; ++i) many.push_back("S" + std::to_string(10 + i));
    for (const auto& [name, strategies] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"many", many}, {"few", {"1A", "32A", "ZQ"}}}) {
        SCOPED_TRACE(name);
        build(sample_settings(), strategies);
        window->adjustSize();
        QApplication::processEvents();
        auto* area = strategy_area(window.get());
        EXPECT_LE(area->height(), 190);
        const QRect viewport = area->viewport()->rect();
        int whole = 0;
        for (auto* box : area->widget()->findChildren<QCheckBox*>()) {
            const QRect at(box->mapTo(area->viewport(), QPoint(0, 0)), box->size());
            EXPECT_TRUE(viewport.contains(at) || !viewport.intersects(at)) << box->text().toStdString();
            whole += viewport.contains(at) ? 1 : 0;
        }
        if (strategies.size() == 3)
            EXPECT_EQ(whole, 3);
        else
            EXPECT_GE(whole, 8);  // at least four rows of two
        TearDown();
    }
}

// Pixels of `image` within `area` near `colour`, counted per row (rows without any left out).
std::vector<int> rows_of_colour(const QImage& image, const QRect& area, const QColor& colour) {
    std::vector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x) n += test::near_color(image.pixelColor(x, y), colour) ? 1 : 0;
        if (n > 0) rows.push_back(n);
    }
    return rows;
}

// Twenty-five strategies make the form about 970 px tall: more than a 1366x768 screen offers.
std::vector<std::string> many_strategies() {
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("S" + std::to_string(10 + i));
    return many;
}

// On a lower screen the window fits, with its frame, and the form scrolls inside it; every
// control can be scrolled into the window. Where the form fits, nothing scrolls.
TEST_F(SettingsWindowTest, OnALowScreenTheWindowFitsAndEveryControlCanBeReached) {
    build(sample_settings(), many_strategies());
    const int natural = window->natural_height();
    ASSERT_GT(natural + SettingsWindow::FRAME_ALLOWANCE, 768) << "the form must be taller than the low screens";

    // Shown, it fits the screen it is on (the offscreen screen is 800x600).
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->height() + SettingsWindow::FRAME_ALLOWANCE, screen.height());

    struct Case {
        const char* name;
        QRect available;
        bool scrolls;
    };
    const Case cases[] = {
        {"2560x1440, task bar", QRect(0, 0, 2560, 1400), false},
        {"1366x768, task bar", QRect(0, 0, 1366, 728), true},
        {"1024x600", QRect(0, 0, 1024, 600), true},
        {"1366x768 below another screen", QRect(0, 1080, 1366, 728), true},
    };
    QScrollArea* area = window->form_area();
    QScrollArea* strategies = strategy_area(window.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened low on that screen, as the controller reopens it where it was.
        window->move(c.available.topLeft() + QPoint(40, 300));
        window->fit_into(c.available);
        QApplication::processEvents();

        EXPECT_EQ(window->height() < natural, c.scrolls);
        if (!c.scrolls) EXPECT_EQ(window->height(), natural);
        EXPECT_GE(window->y(), c.available.top());
        EXPECT_LE(window->y() + window->height() + SettingsWindow::FRAME_ALLOWANCE, c.available.bottom() + 1);
        // The form keeps its width: a scroll bar makes the window wider, not the form narrower.
        EXPECT_EQ(area->viewport()->width(), 420);
        EXPECT_EQ(window->width(), c.scrolls ? 420 + area->verticalScrollBar()->width() : 420);

        // Scrolled to the top, the last test button is out of sight exactly when the form scrolls.
        area->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        QPushButton* last = button_with_text(window.get(), u("ETF开多"));
        const QRect last_at(last->mapTo(window.get(), QPoint(0, 0)), last->size());
        EXPECT_EQ(!window->rect().contains(last_at), c.scrolls);

        // Every control outside the strategy grid (which scrolls in its own area) can be
        // brought wholly into the window.
        QList<QWidget*> controls;
        for (auto* w : window->findChildren<QWidget*>())
            if ((qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w) ||
                 qobject_cast<QCheckBox*>(w)) &&
                !strategies->isAncestorOf(w))
                controls << w;
        ASSERT_EQ(controls.size(), 18);  // 9 buttons, the list, the slider, 7 boxes
        for (QWidget* control : controls) {
            area->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            const QRect at(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(window->rect().contains(at)) << control->metaObject()->className() << " at "
                                                      << at.y() << " in " << window->height();
        }
    }
}

// The theme list's drop-down arrow: a triangle in the theme's `sub`, in `accent` while the
// list is open; the sheet once hid it.
TEST_F(SettingsWindowTest, ThemeListDrawsItsArrowInTheThemeColours) {
    for (const auto& theme : THEMES) {
        SCOPED_TRACE(theme.key);
        build(sample_settings(), OFFERED, theme.key);
        auto* combo = window->findChild<QComboBox*>();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect arrow_area =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        ASSERT_FALSE(arrow_area.isEmpty());

        const QImage closed = combo->grab().toImage();
        const std::vector<int> rows = rows_of_colour(closed, arrow_area, theme_color(theme, "sub"));
        ASSERT_GE(rows.size(), 4u) << "no arrow in the sub colour";
        // A triangle pointing down: wide at the top, narrow at the tip, not a bar.
        EXPECT_GE(rows.front(), 7);
        EXPECT_LE(rows.back(), 3);
        // Nowhere else in the list's field: the arrow is the drop-down's alone.
        const QRect text_area(0, 0, arrow_area.left(), closed.height());
        EXPECT_TRUE(rows_of_colour(closed, text_area, theme_color(theme, "sub")).empty());

        combo->showPopup();
        QApplication::processEvents();
        const QImage open = combo->grab().toImage();
        EXPECT_GE(rows_of_colour(open, arrow_area, theme_color(theme, "accent")).size(), 4u)
            << "the open list's arrow is not in the accent colour";
        combo->hidePopup();
        TearDown();
    }
}

TEST_F(SettingsWindowTest, HostileStrategyNamesStayOnOneShortLineAndKeepTheirFullName) {
    const std::string long_name = "策略\n\x1b[31m" + std::string(5000, 'X');
    build(sample_settings(), {long_name, "1A"});
    QCheckBox* hostile = nullptr;
    for (auto* box : window->findChildren<QCheckBox*>())
        if (box->text().startsWith(u("策略"))) hostile = box;
    ASSERT_NE(hostile, nullptr);
    EXPECT_FALSE(hostile->text().contains(QLatin1Char('\n')));
    EXPECT_FALSE(hostile->text().contains(QChar(0x1b)));
    EXPECT_LE(hostile->text().size(), 12);
    QApplication::processEvents();
    EXPECT_EQ(window->form_area()->viewport()->width(), 420);  // the form, whether it scrolls or not
    EXPECT_EQ(window->form_area()->widget()->width(), 420);
    EXPECT_LE(strategy_area(window.get())->widget()->width(), 420);

    // Hiding it hides the exact name the service sent.
    click(hostile);
    ASSERT_EQ(changed->count(), 1);
    const auto hidden = record_of(*changed, 0).hidden_strategies;
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), long_name), hidden.end());
}

TEST_F(SettingsWindowTest, RulesGroundAndThemeListTakeTheThemeColours) {
    for (const auto& theme : THEMES) {
        SCOPED_TRACE(theme.key);
        build(sample_settings(), OFFERED, theme.key);
        window->fit_into(LARGE_SCREEN);  // every rule in the picture
        QApplication::processEvents();
        const QImage picture = window->grab().toImage();
        const auto rules = window->findChildren<QFrame*>(QStringLiteral("BrandRule"));
        ASSERT_EQ(rules.size(), 5);
        for (auto* rule : rules) {
            const QPoint at = rule->mapTo(window.get(), rule->rect().center());
            EXPECT_TRUE(test::near_color(picture.pixelColor(at), theme_color(theme, "line")))
                << picture.pixelColor(at).name().toStdString();
        }
        // The window ground is the theme's gradient, starting at `bg` at the top.
        EXPECT_TRUE(test::near_color(picture.pixelColor(2, 2), theme_color(theme, "bg"), 4))
            << picture.pixelColor(2, 2).name().toStdString();

        // The theme list opened: the current entry in accent, the others on surface.
        auto* combo = window->findChild<QComboBox*>();
        combo->setCurrentIndex(2);
        changed->clear();
        combo->showPopup();
        QApplication::processEvents();
        QAbstractItemView* view = combo->view();
        const QImage list = view->viewport()->grab().toImage();
        const QRect selected = view->visualRect(view->model()->index(2, 0));
        const QRect other = view->visualRect(view->model()->index(0, 0));
        const QPoint selected_ground(selected.right() - 3, selected.center().y());
        const QPoint other_ground(other.right() - 3, other.center().y());
        // (The style softens the selection's edge a little; the platform's own highlight or no
        // highlight at all would be far off.)
        EXPECT_TRUE(test::near_color(list.pixelColor(selected_ground), theme_color(theme, "accent"), 24))
            << list.pixelColor(selected_ground).name().toStdString();
        EXPECT_TRUE(test::near_color(list.pixelColor(other_ground), theme_color(theme, "surface")))
            << list.pixelColor(other_ground).name().toStdString();
        // Around the entries only the list's border and ground: no band of another colour
        // above or below them.
        QWidget* popup = view->window();
        const QImage whole = popup->grab().toImage();
        const QRect entries(view->viewport()->mapTo(popup, QPoint(0, 0)), view->viewport()->size());
        int foreign = 0;
        QColor first_foreign;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                if (entries.contains(x, y)) continue;
                const QColor c = whole.pixelColor(x, y);
                if (test::near_color(c, theme_color(theme, "line")) ||
                    test::near_color(c, theme_color(theme, "surface")))
                    continue;
                if (foreign++ == 0) first_foreign = c;
            }
        EXPECT_EQ(foreign, 0) << "first: " << first_foreign.name().toStdString() << " in a list of "
                              << whole.width() << "x" << whole.height();
        combo->hidePopup();
        TearDown();
    }
}

}  // namespace
}  // namespace vorantis
