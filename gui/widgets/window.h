#pragma once

#include <QMap>
#include <QString>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "visual/theme.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

namespace vorantis {

class SignalRow;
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
    static constexpr int FILL_SLICE_MS = 25;
    // Built in any case: an everyday change (a live event, a small day) is shown at once,
    // however slow the machine is at that moment.
    static constexpr int MIN_ROWS_PER_SLICE = 16;
    // Rows one list shows at most: the newest. A row is a handful of styled widgets (about
    // 100 KB), so a day of tens of thousands of events would otherwise take gigabytes; the
    // count still counts every event, and a line above the rows says how many older ones
    // are not listed. A trading day has a few dozen.
    static constexpr std::size_t MAX_LIST_ROWS = 200;

    // `theme_key` must name one of THEMES; anything else throws std::invalid_argument.
    explicit SignalWindow(const std::string& theme_key, QWidget* parent = nullptr);
    ~SignalWindow() override;

    void set_date(const std::string& trade_date, bool is_today, bool can_prev, bool can_next);
    // The viewed date's events in display order, for the live list and every group list. A row
    // whose event is unchanged is kept (a row never changes after it is built); new rows are
    // built in slices of about FILL_SLICE_MS, one slice per turn of the event loop, so that a
    // catch-up of thousands of events never freezes the window. The lists end exactly as a
    // rebuild from scratch would leave them.
    void set_signals(const std::vector<Json>& events);
    // True while rows of the last `set_signals` are still being built.
    bool filling() const { return fill_scheduled_; }
    // Reads `source_date` and `items` only.
    void set_candidates(const Json& snapshot);
    void set_status(const QString& display_state, const QString& text);

    // A close request goes to `handler` instead of closing the window (its owner hides or
    // minimises it). Without a handler the window closes normally.
    void set_close_handler(std::function<void()> handler);

    const Theme& theme() const { return theme_; }
    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* candidate_tree() const { return candidate_tree_; }

signals:
    void settings_requested();
    void date_step_requested(int step);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One scrolling list: the events it must show and the rows it shows now, in order.
    struct RowList {
        QScrollArea* area = nullptr;
        QString title;  // of the empty state
        std::vector<Json> events;  // the newest MAX_LIST_ROWS of them
        std::size_t older = 0;     // events left out
        std::vector<SignalRow*> rows;
        QWidget* leading = nullptr;  // the empty state, or the line about older events
        bool leading_is_empty_state = false;
    };

    struct DayBar {
        QLabel* date = nullptr;
        QLabel* count = nullptr;
    };

    QWidget* build_header();
    QWidget* build_list_page(const QString& key, bool with_arrows, DayBar& labels);
    QWidget* build_candidate_page();
    QWidget* build_list(const QString& key);
    QWidget* build_empty_state(const QString& title);
    QLabel* build_older_note();
    // Brings one list closer to its events, building new rows while the slice has time left
    // (at least MIN_ROWS_PER_SLICE per slice); false while rows are still missing.
    bool fill_list(RowList& list, const QElapsedTimer& slice, int& built);
    void set_list_events(const QString& key, const std::vector<const Json*>& events);
    void fill_lists();

    const Theme& theme_;
    QMap<QString, RowList> lists_;
    bool fill_scheduled_ = false;
    QMap<QString, DayBar> group_bars_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* candidate_tree_ = nullptr;
    QLabel* candidate_date_ = nullptr;
    QLabel* candidate_count_ = nullptr;
    QLabel* day_label_ = nullptr;
    QLabel* day_count_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    StatusDot* dot_ = nullptr;
    QLabel* status_text_ = nullptr;
    std::function<void()> close_handler_;
};

}  // namespace vorantis
