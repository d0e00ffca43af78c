// What the trader does with one row of the main window's lists: its code taken for the trading
// software, and the row a card names brought into view.
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QToolTip>

#include "visual/display.h"
#include "widgets/list_follower.h"
#include "widgets/qt_text.h"
#include "widgets/signal_list_model.h"
#include "widgets/window.h"

namespace vorantis {

namespace {

constexpr int COPIED_TIP_MS = 1500;

// The row of the event `seq` among `rows`, or -1.
int row_of(const std::vector<SignalListModel::Event>& rows, std::int64_t seq) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->seq() == seq) return static_cast<int>(i);
    return -1;
}

}  // namespace

ListFollower* SignalWindow::list_follower(const QString& key) const {
    const auto found = lists_.constFind(key);
    return found == lists_.constEnd() ? nullptr : found->follower;
}

bool SignalWindow::select_event(std::int64_t seq) {
    const QString key = qs(LIVE_LIST_KEY);
    RowList& live = lists_[key];
    tabs_->setCurrentWidget(tabs_->widget(0));
    int row = row_of(live.model->events(), seq);
    if (row < 0 && live.model->filtered() && row_of(live.model->all_events(), seq) >= 0) {
        search_->clear();  // the search hid it: the day again, whole
        row = row_of(live.model->events(), seq);
    }
    if (row < 0) return false;
    QListView* view = live.view;
    const QModelIndex index = live.model->index(row);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view->doItemsLayout();  // the rows of a day just swapped in have their places before the scroll
    view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    view->setFocus(Qt::OtherFocusReason);
    return true;
}

void SignalWindow::copy_code(const QListView* view, const QModelIndex& index) {
    if (view == nullptr || !index.isValid()) return;
    const auto* model = qobject_cast<const SignalListModel*>(view->model());
    if (model == nullptr || index.model() != model || index.row() >= model->rowCount()) return;
    const QString code = qs(display_code(read_text(model->event(index.row()), "code")));
    if (code.isEmpty()) return;
    QGuiApplication::clipboard()->setText(code);
    // Said where the eyes are: at the row.
    const QRect rect = view->visualRect(index);
    QToolTip::showText(view->viewport()->mapToGlobal(rect.center()), QStringLiteral("已复制 ") + code,
                       view->viewport(), rect, COPIED_TIP_MS);
}

}  // namespace vorantis
