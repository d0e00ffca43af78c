#pragma once

#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "state/listed_event.h"
#include "visual/theme.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QScreen;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QWindow;

namespace vorantis {

class ListFollower;
class PaintPacer;
class SignalListModel;
class SignalRowDelegate;
class StatusDot;

inline constexpr const char* WEEKDAYS[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
inline constexpr const char* LIVE_LIST_KEY = "实时信号";

// "2026-08-19  周三" for a valid YYYYMMDD text, "—" for empty text, anything else unchanged;
// "  ·  今日" appended for today.
QString day_text(const std::string& trade_date, bool is_today);

// The main window: header with the connection status, the live list, one list per strategy
// group and the next-day candidates. A passive view: it shows what it is given and reports
// the user's requests as signals.
class SignalWindow : public QWidget {
    Q_OBJECT
public:
    // `theme_key` must name one of THEMES; anything else throws std::invalid_argument.
    explicit SignalWindow(const std::string& theme_key, QWidget* parent = nullptr);
    ~SignalWindow() override;

    void set_date(const std::string& trade_date, bool is_today, bool can_prev, bool can_next);
    // The viewed date's events in display order (occurred_at, then seq), for the live list
    // and every group list: a whole day swapped in. Rows of events that stay the same are
    // kept as they are, so a view scrolled to them does not move.
    void set_signals(std::vector<Json> events);
    // The same day as the lists' records, made where the day was read.
    void set_records(std::vector<std::shared_ptr<const ListedEvent>> events);
    // One event new to the viewed day, placed by its occurred_at and seq in the live list and
    // its groups' lists. False, and nothing changes, when an event with the same occurred_at
    // and seq is listed already (a day swapped in may hold it).
    bool add_signal(Json event);
    // Before the events of one read of the stream are added: a burst of reads (a catch-up) is
    // painted a frame at a time rather than once per read.
    void pace_paint();
    bool paint_held() const;
    // The listed events with these seqs show `name` instead of the one they have.
    void set_names(const std::vector<std::int64_t>& seqs, const std::string& name);
    // The listed events with these event_ids were withdrawn by later events: the viewed day's
    // whole set, every list marks their rows (see SignalListModel::set_withdrawn).
    void set_withdrawn(const std::vector<std::string>& event_ids);
    // One withdrawal more: the event with this event_id is marked wherever it is or will be listed.
    void mark_withdrawn(const std::string& event_id);
    // Reads `source_date` and `items` only.
    void set_candidates(const Json& snapshot);
    // The export of the viewed day could not be written: says why, in a message box of the
    // window's (not blocking the caller).
    void show_export_failure(const QString& text);
    // `note` follows the text and is never cut from the line (the unencrypted connection).
    void set_status(const QString& display_state, const QString& text, const QString& note = QString());
    // A line the status's tooltip adds under the whole status (the machine's clock is off);
    // empty for none.
    void set_status_tooltip_line(const QString& line);
    // A button beside the status that asks for the access token (its text; empty hides it).
    void offer_token_entry(const QString& text);
    QPushButton* token_button() const { return token_button_; }

    // A close request goes to `handler` instead of closing the window (its owner hides or
    // minimises it). Without a handler the window closes normally.
    void set_close_handler(std::function<void()> handler);

    // Bounds the window's minimum by `available` (a screen's available geometry, frame
    // included) and keeps the window inside it, shrunk where it is larger. Every show does this
    // for the window's screen, and so does a move to another screen or a change of its area.
    void fit_into(const QRect& available);

    const Theme& theme() const { return theme_; }
    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* candidate_tree() const { return candidate_tree_; }
    // The list of LIVE_LIST_KEY or of a strategy group; nullptr for any other key.
    const SignalListModel* list_model(const QString& key) const;
    QListView* list_view(const QString& key) const;
    // What keeps the list of `key` at its newest rows; nullptr for any other key.
    ListFollower* list_follower(const QString& key) const;
    // The live tab on view with the row of the event `seq` selected and scrolled into view; a
    // search that hides it is cleared. False when the viewed day does not list it.
    bool select_event(std::int64_t seq);
    // The code of the row at `index` of `view` onto the clipboard, as the row shows it.
    void copy_code(const QListView* view, const QModelIndex& index);
    // The date set_date was last given (YYYYMMDD from the controller).
    const std::string& trade_date() const { return trade_date_; }

    // Search, copy and export of the lists (window_search.cpp).
    //
    // The search field, in the day bar of the list tab on view (Ctrl+F, Esc clears it).
    QLineEdit* search_field() const { return search_; }
    // The rows selected in `view` as text, in list order (what Ctrl+C copies).
    QString selected_text(const QListView* view) const;
    void copy_selected(const QListView* view);
    // The context menu of a list: "复制", "导出为 Excel…" (in builds with the workbook export)
    // and "导出当日 CSV…"; the caller shows and owns it.
    QMenu* list_menu(const QListView* view);
    // Asks where to write the viewed day and emits export_requested (CSV) or
    // workbook_export_requested (Excel) with that path.
    enum class ExportFormat { csv, workbook };
    void export_day(ExportFormat format = ExportFormat::csv);
    // Replaces the save dialog: given the suggested path (its name ends in the format's suffix),
    // returns the chosen one (empty: none).
    void set_save_path_chooser(std::function<QString(const QString&)> chooser);

signals:
    void settings_requested();
    void token_entry_requested();
    void date_step_requested(int step);
    // Back to today's events ("回到今日", Alt+Home), from another day.
    void today_requested();
    // Every notification card closed (Ctrl+Shift+W), as the tray menu's "关闭所有通知".
    void clear_cards_requested();
    // The events of `trade_date` as a CSV file at `path`: the controller owns the cache.
    void export_requested(const QString& trade_date, const QString& path);
    // The events of `trade_date` as an Excel workbook at `path`.
    void workbook_export_requested(const QString& trade_date, const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The whole status, with the extra line under it when there is one.
    void show_status_tooltip();
    // One list: its model and view, and the empty state shown instead while it has no rows.
    struct RowList {
        SignalListModel* model = nullptr;
        QListView* view = nullptr;
        QStackedWidget* stack = nullptr;
        QWidget* empty_state = nullptr;
        // The empty state's texts: "no events" for the list, or while a search hides every
        // event of the list, "nothing found".
        QLabel* empty_title = nullptr;
        QLabel* empty_hint = nullptr;
        QString title;
        QLabel* count = nullptr;
        ListFollower* follower = nullptr;
    };

    struct DayBar {
        QLabel* date = nullptr;
        QLabel* count = nullptr;
    };

    QWidget* build_header();
    QWidget* build_list_page(const QString& key, bool with_arrows, DayBar& labels);
    QWidget* build_candidate_page();
    QWidget* build_list(const QString& key, QLabel* count);
    QWidget* build_empty_state(const QString& title, const QString& hint);
    // The count and the empty state follow the list's rows.
    void list_changed(RowList& list);
    // window_search.cpp: the field, its keys and the lists' menus.
    void build_search();
    void attach_list_actions(QListView* view);
    // Every list shows what the field's text finds.
    void apply_search();
    // window_keys.cpp: the day's, the settings' and the cards' keys.
    void build_keys();
    // The field moves into the day bar of the list tab at `index`.
    void place_search(int index);
    void focus_search();

    void fit_to_screen();
    void follow_screen(QScreen* where);

    const Theme& theme_;
    PaintPacer* pacer_ = nullptr;
    SignalRowDelegate* delegate_ = nullptr;
    QMap<QString, RowList> lists_;
    QMap<QString, DayBar> group_bars_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* candidate_tree_ = nullptr;
    QLabel* candidate_date_ = nullptr;
    QLabel* candidate_count_ = nullptr;
    QLabel* day_label_ = nullptr;
    QLabel* day_count_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* today_button_ = nullptr;  // shown while another day is viewed
    StatusDot* dot_ = nullptr;
    QLabel* status_text_ = nullptr;
    QString status_whole_;         // the status as given, never cut
    QString status_tooltip_line_;  // under it in the tooltip
    QPushButton* token_button_ = nullptr;
    std::function<void()> close_handler_;
    std::string trade_date_;
    QLineEdit* search_ = nullptr;
    QString search_text_;  // trimmed: what the lists are filtered by
    QMap<QWidget*, QHBoxLayout*> day_bars_;  // the day bar of each list tab, by page
    std::function<QString(const QString&)> save_path_chooser_;
    QPointer<QWindow> followed_handle_;
    QMetaObject::Connection followed_screen_;
};

}  // namespace vorantis
