/*
 * Decides from the scroll bar whether the reader is at the end of the list, and reacts to model
 * and scroll bar signals accordingly. While following_ is set, a grown range moves the bar to its
 * new maximum; otherwise rows_inserted holds the reader's place and adds to unseen_, which the
 * button shows. Moves made here are wrapped in adjusting_, so that value_changed takes only other
 * moves as the reader's. Reaching the end, by scrolling or through jump_to_end, clears the count.
 */
#include "widgets/list_follower.h"

#include <QEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include "widgets/qt_text.h"

namespace vorantis {

namespace {

constexpr int BUTTON_HEIGHT = 32;
constexpr int BUTTON_BOTTOM_GAP = 14;

}  // namespace

// The signals are connected to the model and scroll bar the view has now; a model set later would
// not be watched. The button is a child of the view, not of its viewport, so it does not scroll
// with the rows.
ListFollower::ListFollower(QListView* view, const Theme& theme)
    : QObject(view), view_(view), button_(new QPushButton(view)) {
    button_->setObjectName(QStringLiteral("NewSignals"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFixedHeight(BUTTON_HEIGHT);
    button_->setFocusPolicy(Qt::NoFocus);  // the keys stay with the list
    const QString family = theme.fonts.body.empty() ? QString() : qs(theme.fonts.body.front());
    button_->setStyleSheet(
        QStringLiteral("QPushButton#NewSignals { font-family: %1; font-size: 14px; font-weight: bold; "
                       "color: %2; background: %3; border: 1px solid %4; padding: 0px 18px; }\n"
                       "QPushButton#NewSignals:hover { background: %5; }")
            .arg(family, qs(theme.text), qs(theme.surface_hover), qs(theme.accent), qs(theme.surface)));
    button_->hide();
    connect(button_, &QPushButton::clicked, this, &ListFollower::jump_to_end);

    QAbstractItemModel* model = view_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ListFollower::rows_inserted);
    // Another filter lists other rows: they open at their newest, like a new day.
    connect(model, &QAbstractItemModel::modelReset, this, &ListFollower::jump_to_end);
    QScrollBar* bar = view_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &ListFollower::range_changed);
    connect(bar, &QScrollBar::valueChanged, this, &ListFollower::value_changed);
    view_->installEventFilter(this);
}

void ListFollower::lay_out() {
    view_->doItemsLayout();
}

void ListFollower::jump_to_end() {
    // Set before the layout, so that a range change during lay_out already moves the bar to the
    // end.
    following_ = true;
    unseen_ = 0;
    button_->hide();
    lay_out();
    QScrollBar* bar = view_->verticalScrollBar();
    adjusting_ = true;
    bar->setValue(bar->maximum());
    adjusting_ = false;
}

void ListFollower::rows_inserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid() || following_) return;  // following: the range change takes the view along
    const int count = last - first + 1;
    // The row at the top of the view before the insertion: rows placed at or above it would
    // push the rows the reader looks at down by their height.
    QScrollBar* bar = view_->verticalScrollBar();
    const int row_height = view_->sizeHintForRow(0);
    // Takes the bar's value as pixels and row 0's height as that of all rows: value 400 with 40 px
    // rows makes row 10 the top one. Two rows inserted at row 3 then move the value to 480; an
    // insertion at row 12 leaves it alone. A height of zero or less, as for an empty list, skips
    // the correction.
    const int top_row = row_height > 0 ? bar->value() / row_height : 0;
    if (first <= top_row && row_height > 0) {
        const int value = bar->value() + count * row_height;
        // The layout must come first: setValue clamps to the maximum, which does not yet include
        // the new rows.
        lay_out();
        adjusting_ = true;
        bar->setValue(value);
        adjusting_ = false;
    }
    unseen_ += count;
    show_unseen();
}

void ListFollower::range_changed(int, int maximum) {
    if (!following_) return;
    adjusting_ = true;
    view_->verticalScrollBar()->setValue(maximum);
    adjusting_ = false;
}

void ListFollower::value_changed(int value) {
    if (adjusting_) return;
    // A list that fits the view has maximum 0 and value 0, which counts as being at the end.
    following_ = value >= view_->verticalScrollBar()->maximum();
    if (following_ && unseen_ > 0) {
        unseen_ = 0;
        button_->hide();
    }
}

void ListFollower::show_unseen() {
    button_->setText(QString::number(unseen_) + QStringLiteral(" 条新信号"));
    button_->adjustSize();
    place_button();
    button_->show();
    button_->raise();
}

void ListFollower::place_button() {
    const QRect area = view_->viewport()->geometry();
    // Asks for the size hint afresh because the width changes with the count. In a 400 x 300
    // viewport at the origin, a 120 px wide button lands at x 140, y 254 (300 - 32 - 14).
    const QSize size = button_->sizeHint().expandedTo(QSize(0, BUTTON_HEIGHT));
    button_->setGeometry(area.x() + (area.width() - size.width()) / 2,
                         area.y() + area.height() - BUTTON_HEIGHT - BUTTON_BOTTOM_GAP, size.width(),
                         BUTTON_HEIGHT);
}

bool ListFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
        button_->isVisible())
        place_button();
    return QObject::eventFilter(watched, event);
}

}  // namespace vorantis
