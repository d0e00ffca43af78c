// The main window's search field, the copy of selected rows and the lists' context menu.
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <algorithm>

#include "widgets/fonts.h"
#include "widgets/qt_text.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_search.h"
#include "widgets/window.h"

namespace vorantis {

namespace {

constexpr int SEARCH_WIDTH = 260;

// "VORANTIS-20260904.csv" (or ".xlsx"); a date from outside names no folder and nothing odd.
QString export_file_name(const std::string& trade_date, const QString& suffix) {
    QString date;
    // Only ASCII letters, digits and hyphens get through, so dots, slashes and the bytes of
    // multi-byte characters drop out: "2026/09/04" becomes "20260904" and "../x" becomes "x".
    for (const char c : trade_date)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')
            date += QLatin1Char(c);
    date.truncate(32);
    // When no character is left the hyphen goes too, giving "VORANTIS.csv".
    return (date.isEmpty() ? QStringLiteral("VORANTIS") : QStringLiteral("VORANTIS-") + date) + suffix;
}

}  // namespace

// Creates the field as a plain child of the window, in no layout yet; place_search puts it into a
// day bar. It has to run before anything that uses search_, such as place_search, focus_search or
// select_event.
void SignalWindow::build_search() {
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("SearchField"));
    search_->setPlaceholderText(QStringLiteral("搜索代码、名称或策略"));
    search_->setClearButtonEnabled(true);
    search_->setMaxLength(SignalSearch::MAX_LENGTH);
    search_->setFixedWidth(SEARCH_WIDTH);
    search_->setFont(qfont(theme_.fonts.body, 13));
    // As the trader types: one pass over the day's events per key, in the UI thread.
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_search(); });

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { focus_search(); });
    // Wherever the focus is in the window: the search is taken off, the lists show the day.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Clearing a field that holds text emits textChanged, so the lists are refiltered through
    // apply_search; on an empty field nothing happens.
    connect(escape, &QShortcut::activated, search_, &QLineEdit::clear);
}

void SignalWindow::attach_list_actions(QListView* view) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        QMenu* menu = list_menu(view);
        // popup() returns at once and the menu's parent is the window, so without this each right
        // click would leave another menu alive until the window goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A scroll area reports the position in its viewport's coordinates, hence the mapping from
        // the viewport and not from the view.
        menu->popup(view->viewport()->mapToGlobal(at));
    });
}

void SignalWindow::apply_search() {
    const SignalSearch search(search_->text());
    if (search.text() == search_text_) return;  // blanks around the same text find the same rows
    // A text that holds the one before finds only rows found before: typing on looks at the
    // rows shown, not at the whole day again.
    const bool narrows = !search_text_.isEmpty() && search.text().contains(search_text_, Qt::CaseInsensitive);
    // Stored only after `narrows` has compared the new text with the old. Going from "60" to "600"
    // narrows; "600" back to "60", or a first search from empty text, does not.
    search_text_ = search.text();
    SignalListModel::Filter filter;
    // The lambda holds its own copy of the search, since the filter outlives this call. With no
    // active search the filter stays empty.
    if (search.active()) filter = [search](const ListedEvent& event) { return search.matches(event); };
    for (auto& list : lists_) {
        list.model->set_filter(filter, narrows);
        list_changed(list);
    }
}

void SignalWindow::place_search(int index) {
    const auto found = day_bars_.constFind(tabs_->widget(index));
    if (found == day_bars_.constEnd()) return;  // the candidates: no day bar, nothing to search
    QHBoxLayout* row = *found;
    if (row->indexOf(search_) >= 0) return;
    // Read before the move: going under another page's bar reparents the field, which hides it and
    // takes its focus. The show() and setFocus() below restore both, so typing can go on.
    const bool had_focus = search_->hasFocus();
    // In a bar of four items the field goes in at index 3, and the count moves to 4.
    row->insertWidget(row->count() - 1, search_);  // before the count, the bar's last item
    search_->show();
    if (had_focus) search_->setFocus(Qt::OtherFocusReason);
}

void SignalWindow::focus_search() {
    // A tab without a day bar has no place for the field, so the first tab, the live list, is
    // brought forward.
    if (!day_bars_.contains(tabs_->currentWidget())) tabs_->setCurrentIndex(0);
    search_->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it.
    search_->selectAll();
}

QString SignalWindow::selected_text(const QListView* view) const {
    if (view == nullptr || view->selectionModel() == nullptr) return {};
    const auto* model = qobject_cast<const SignalListModel*>(view->model());
    if (model == nullptr) return {};
    std::vector<int> rows;
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    // Ranges come in the order they were selected: rows 5 to 6 and then row 2 give 5, 6, 2, sorted
    // to 2, 5, 6. The sort must precede unique(), which drops only neighbouring repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return model->rows_as_text(rows);
}

void SignalWindow::copy_selected(const QListView* view) {
    const QString text = selected_text(view);
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QMenu* SignalWindow::list_menu(const QListView* view) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ListMenu"));
    QAction* copy = menu->addAction(QStringLiteral("复制"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutVisibleInContextMenu(true);
    // Judged once, while the menu is built, so a menu is made for each showing and not kept. A
    // null view only disables the entry.
    copy->setEnabled(view != nullptr && view->selectionModel() != nullptr && view->selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, [this, view] { copy_selected(view); });
#ifdef VORANTIS_HAVE_XLSX
    // Spreadsheets read a CSV's "000001" as the number 1: the workbook keeps codes as texts.
    QAction* workbook = menu->addAction(QStringLiteral("导出为 Excel…"));
    workbook->setEnabled(!trade_date_.empty());
    connect(workbook, &QAction::triggered, this, [this] { export_day(ExportFormat::workbook); });
#endif
    QAction* save = menu->addAction(QStringLiteral("导出当日 CSV…"));
    save->setEnabled(!trade_date_.empty());
    connect(save, &QAction::triggered, this, [this] { export_day(ExportFormat::csv); });
    return menu;
}

void SignalWindow::set_save_path_chooser(std::function<QString(const QString&)> chooser) {
    // An empty function brings the file dialogs back.
    save_path_chooser_ = std::move(chooser);
}

void SignalWindow::export_day(ExportFormat format) {
    if (trade_date_.empty()) return;
    const bool workbook = format == ExportFormat::workbook;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation() gives an empty string when the system names no such folder.
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(
        export_file_name(trade_date_, workbook ? QStringLiteral(".xlsx") : QStringLiteral(".csv")));
    QString path;
    if (save_path_chooser_)
        path = save_path_chooser_(suggested);
    else if (workbook)
        path = QFileDialog::getSaveFileName(this, QStringLiteral("导出为 Excel"), suggested,
                                            QStringLiteral("Excel 工作簿 (*.xlsx)"));
    else
        path = QFileDialog::getSaveFileName(this, QStringLiteral("导出当日 CSV"), suggested,
                                            QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means the choice was cancelled, and no signal goes out.
    if (path.isEmpty()) return;
    if (workbook)
        emit workbook_export_requested(qs(trade_date_), path);
    else
        emit export_requested(qs(trade_date_), path);
}

void SignalWindow::show_export_failure(const QString& text) {
    // On the heap because open() returns while the box is still showing; it deletes itself when
    // closed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("导出失败"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ExportFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace vorantis
