#pragma once

#include <QMap>
#include <QString>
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
    // The viewed date's events in display order; rebuilds the live list and every group list.
    void set_signals(const std::vector<Json>& events);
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
    struct GroupBar {
        QLabel* date = nullptr;
        QLabel* count = nullptr;
    };

    QWidget* build_header();
    QWidget* build_live_page();
    QWidget* build_group_page(const QString& label);
    QWidget* build_candidate_page();
    QWidget* build_list(const QString& key);
    QWidget* build_empty_state(const QString& title);
    void rebuild_list(const QString& key, const std::vector<const Json*>& events, const QString& title);

    const Theme& theme_;
    QMap<QString, QScrollArea*> lists_;
    QMap<QString, GroupBar> group_bars_;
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
