// Looks of the main window measured on its pixels in every theme: a withdrawn row stays readable,
// a selected row looks unlike every other row, a disabled day arrow looks disabled.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gui_test_util.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_row.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(QColor c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel of `area` against `ground`: the ink of a text in it.
double ink_contrast(const QImage& image, const QRect& area, QColor ground) {
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), ground));
    return best;
}

// The strongest contrast between the pixels at the same places of two rows, over the strip at
// their left where no text is drawn: the ground and any marks of the row's state, but not the
// colour bar, which tells the kind of event.
double look_contrast(const QImage& image, QPoint a, QPoint b) {
    double best = 1.0;
    for (int y = 0; y < Metrics::row_height; ++y)
        for (int x = 0; x < RowGeometry::LEFT - 2; ++x) {
            if (x >= Metrics::pad_x && x < Metrics::pad_x + Metrics::accent_bar_width) continue;
            best = std::max(best,
                            contrast(image.pixelColor(a + QPoint(x, y)), image.pixelColor(b + QPoint(x, y))));
        }
    return best;
}

Json event(const std::string& type, int seq) {
    return Json{{"seq", seq},
                {"event_id", "c" + std::to_string(seq)},
                {"event_type", type},
                {"code", std::to_string(600000 + seq)},
                {"name", "旭光电子"},
                {"strategy", "32A"},
                {"occurred_at", "2026-08-19T09:31:05+08:00"},
                {"extra", Json::object()}};
}

class RowContrast : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        window.resize(1200, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Withdrawn rows at the top and near the bottom of the window, where its ground is
        // darkest or lightest.
        const char* types[] = {"BUY_CANCEL", "SELL_REVOKE", "ETF_REVOKE", "BUY",        "BUY",
                               "BUY",        "SELL",        "BUY",        "BUY_CANCEL", "SELL_REVOKE"};
        std::vector<Json> events;
        for (int i = 0; i < 10; ++i) events.push_back(event(types[i], i + 1));
        window.set_signals(events);
        view = window.list_view(test::u(LIVE_LIST_KEY));
        ASSERT_NE(view, nullptr);
        test::flush_deletions();
    }
    void TearDown() override { test::flush_deletions(); }

    QImage painted() {
        for (int i = 0; i < 5; ++i) test::flush_deletions();
        return window.grab().toImage();
    }
    QPoint row_at(int row) const {
        return view->viewport()->mapTo(&window, view->visualRect(view->model()->index(row, 0)).topLeft());
    }
    // A spot of the row's ground: left of the time, right of the colour bar.
    static QPoint ground_spot() {
        return {Metrics::pad_x + Metrics::accent_bar_width + 6, Metrics::row_height / 2};
    }

    SignalWindow window{GetParam()};
    QListView* view = nullptr;
};

TEST_P(RowContrast, WithdrawnRowsReadAtThreeToOne) {
    const QImage image = painted();
    const int withdrawn_rows[] = {0, 1, 2, 8, 9};
    const char* parts[] = {"time", "label", "code"};
    const int lefts[] = {
        RowGeometry::LEFT, RowGeometry::LEFT + RowGeometry::TIME_WIDTH + Metrics::gutter,
        RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH + 2 * Metrics::gutter};
    const int widths[] = {RowGeometry::TIME_WIDTH, RowGeometry::KIND_WIDTH, RowGeometry::CODE_WIDTH};
    for (int p = 0; p < 3; ++p) {
        double weakest = 100.0;
        for (int row : withdrawn_rows) {
            ASSERT_TRUE(view->model()->index(row, 0).data(SignalListModel::WithdrawnRole).toBool()) << row;
            const QPoint at = row_at(row);
            ASSERT_LT(at.y() + Metrics::row_height, window.height())
                << "row " << row << " outside the window";
            const QColor ground = image.pixelColor(at + ground_spot());
            // Inside the rule at the bottom of the row.
            const QRect area(at.x() + lefts[p], at.y() + 4, widths[p], Metrics::row_height - 8);
            weakest = std::min(weakest, ink_contrast(image, area, ground));
        }
        std::printf("[%s] withdrawn %s: %.2f : 1\n", GetParam(), parts[p], weakest);
        EXPECT_GE(weakest, 3.0) << GetParam() << " withdrawn " << parts[p];
    }
}

// A buy that a later event withdrew: its tag reads on its box, and its time, label and code
// read as a withdrawal's do.
TEST_P(RowContrast, RevokedRowsTagAndTextsReadAtThreeToOne) {
    window.mark_withdrawn("c4");  // row 3, in the middle of the window
    window.mark_withdrawn("c8");  // row 7, near its bottom
    const QImage image = painted();
    const int tag_left = RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                         RowGeometry::CODE_WIDTH + 3 * Metrics::gutter;
    const int tag_top = (Metrics::row_height - RowTag::HEIGHT) / 2;
    const QRect parts[] = {
        {RowGeometry::LEFT, 4, RowGeometry::TIME_WIDTH, Metrics::row_height - 8},
        {RowGeometry::LEFT + RowGeometry::TIME_WIDTH + Metrics::gutter, 4, RowGeometry::KIND_WIDTH,
         Metrics::row_height - 8},
        {RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH + 2 * Metrics::gutter, 4,
         RowGeometry::CODE_WIDTH, Metrics::row_height - 8},
    };
    double weakest_text = 100.0;
    double weakest_tag = 100.0;
    for (int row : {3, 7}) {
        ASSERT_TRUE(view->model()->index(row, 0).data(SignalListModel::RevokedRole).toBool()) << row;
        const QPoint at = row_at(row);
        ASSERT_LT(at.y() + Metrics::row_height, window.height()) << "row " << row << " outside the window";
        const QColor ground = image.pixelColor(at + ground_spot());
        for (const QRect& part : parts)
            weakest_text = std::min(weakest_text, ink_contrast(image, part.translated(at), ground));
        const QRect tag(at.x() + tag_left, at.y() + tag_top, 30, RowTag::HEIGHT);
        // The tag's own box, in the colour of withdrawals at full strength.
        const QColor box = image.pixelColor(tag.topLeft() + QPoint(1, 1));
        EXPECT_EQ(box, QColor(QString::fromStdString(find_theme(GetParam())->revoke))) << row;
        weakest_tag =
            std::min(weakest_tag, ink_contrast(image, tag, image.pixelColor(tag.topLeft() + QPoint(1, 1))));
    }
    std::printf("[%s] revoked row: texts %.2f : 1, tag %.2f : 1\n", GetParam(), weakest_text, weakest_tag);
    EXPECT_GE(weakest_text, 3.0) << GetParam();
    EXPECT_GE(weakest_tag, 3.0) << GetParam();
}

TEST_P(RowContrast, SelectedRowLooksUnlikeHoveredPlainAndWithdrawnRows) {
    // Row 4 selected (what the copy key copies), row 5 the keyboard's row, row 3 plain.
    view->setFocus();
    auto* selection = view->selectionModel();
    selection->select(view->model()->index(4, 0), QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(view->model()->index(5, 0), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(view->hasFocus());
    const QImage image = painted();
    const QPoint plain = row_at(3);
    const QPoint selected = row_at(4);
    const QPoint hovered = row_at(5);
    const QPoint withdrawn = row_at(8);

    const double vs_plain = look_contrast(image, selected, plain);
    const double vs_hover = look_contrast(image, selected, hovered);
    const double vs_withdrawn = look_contrast(image, selected, withdrawn);
    const double hover_vs_plain = look_contrast(image, hovered, plain);
    std::printf(
        "[%s] selected vs plain %.2f, vs hover %.2f, vs withdrawn %.2f; hover vs plain %.2f; grounds: "
        "selected/plain %.2f, hover/plain %.2f\n",
        GetParam(), vs_plain, vs_hover, vs_withdrawn, hover_vs_plain,
        contrast(image.pixelColor(selected + ground_spot()), image.pixelColor(plain + ground_spot())),
        contrast(image.pixelColor(hovered + ground_spot()), image.pixelColor(plain + ground_spot())));
    // A mark a user sees at a glance: the contrast asked of any part of a control.
    EXPECT_GE(vs_plain, 3.0) << GetParam();
    EXPECT_GE(vs_hover, 3.0) << GetParam();
    EXPECT_GE(vs_withdrawn, 3.0) << GetParam();
    // The keyboard's row keeps its own ground, unlike a plain row.
    EXPECT_GT(hover_vs_plain, 1.02) << GetParam();

    // Texts on the selected row stay as readable as on a plain one.
    const QRect code_column(
        RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH + 2 * Metrics::gutter, 4,
        RowGeometry::CODE_WIDTH, Metrics::row_height - 8);
    const double code_selected =
        ink_contrast(image, code_column.translated(selected), image.pixelColor(selected + ground_spot()));
    EXPECT_GE(code_selected, 4.5) << GetParam();
}

// A disabled arrow is drawn weaker than an enabled one and its tip says why it does nothing.
TEST(DayArrows, DisabledArrowLooksDisabledAndSaysWhy) {
    for (const auto& theme : THEMES) {
        SCOPED_TRACE(theme.key);
        SignalWindow window(theme.key);
        window.resize(1100, 600);
        window.show();
        QList<QPushButton*> buttons;  // the arrows; "回到今日" is a button of the bar as well
        for (auto* b : window.tabs()->widget(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton")))
            if (b->text() == test::u("←") || b->text() == test::u("→")) buttons << b;
        ASSERT_EQ(buttons.size(), 2);
        QPushButton* prev = buttons[0];
        QPushButton* next = buttons[1];

        // The contrast of the arrow's ink against the bar's ground.
        auto ink = [&](QPushButton* button) {
            for (int i = 0; i < 5; ++i) test::flush_deletions();
            const QImage image = window.grab().toImage();
            const QRect area(button->mapTo(&window, QPoint(0, 0)), button->size());
            return ink_contrast(image, area, image.pixelColor(area.topLeft() + QPoint(1, 1)));
        };

        window.set_date("20260819", false, true, false);
        EXPECT_EQ(prev->toolTip(), test::u("上一个有信号的交易日（Alt+Left）"));
        EXPECT_EQ(next->toolTip(), test::u("没有更晚的信号日"));
        const double prev_enabled = ink(prev);
        const double next_disabled = ink(next);
        window.set_date("20260819", false, false, true);
        EXPECT_EQ(prev->toolTip(), test::u("没有更早的信号日"));
        EXPECT_EQ(next->toolTip(), test::u("下一个有信号的交易日（Alt+Right）"));
        const double prev_disabled = ink(prev);
        const double next_enabled = ink(next);
        std::printf("[%s] arrows enabled %.2f / %.2f, disabled %.2f / %.2f\n", theme.key.c_str(),
                    prev_enabled, next_enabled, prev_disabled, next_disabled);
        EXPECT_GT(prev_enabled, 1.5 * prev_disabled);
        EXPECT_GT(next_enabled, 1.5 * next_disabled);

        // The tip shows on the disabled arrow too.
        QHelpEvent help(QEvent::ToolTip, prev->rect().center(), prev->mapToGlobal(prev->rect().center()));
        QCoreApplication::sendEvent(prev, &help);
        EXPECT_EQ(QToolTip::text(), test::u("没有更早的信号日"));
        QToolTip::hideText();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, RowContrast, testing::Values("obsidian", "rouge", "arctic"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace vorantis
