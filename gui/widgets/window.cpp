#include "widgets/window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "widgets/fonts.h"
#include "widgets/qt_text.h"
#include "widgets/signal_row.h"
#include "state/strategy_groups.h"
#include "widgets/status_dot.h"

namespace vorantis {

namespace {

constexpr int HEADER_SPACING = 10;
constexpr int STATUS_TO_BUTTON = 14;
constexpr int EMPTY_TOP_MARGIN = 90;
constexpr int CANDIDATE_FIRST_COLUMN = 320;
constexpr int OLDER_NOTE_HEIGHT = 36;
const char* const EMPTY_HINT = "连接正常，盘中产生信号后会自动出现在这里";

bool all_digits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromUtf8(object_name));
    return l;
}

QPushButton* header_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("HeaderButton"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString count_text(std::size_t n, const char* unit) { return QString::number(n) + qs(unit); }

}  // namespace

QString day_text(const std::string& trade_date, bool is_today) {
    std::string text;
    if (code_point_count(trade_date) == 8) {
        text = trade_date;
        if (all_digits(trade_date)) {
            using namespace std::chrono;
            const year_month_day ymd{year(std::stoi(trade_date.substr(0, 4))),
                                     month(static_cast<unsigned>(std::stoi(trade_date.substr(4, 2)))),
                                     day(static_cast<unsigned>(std::stoi(trade_date.substr(6, 2))))};
            if (ymd.ok() && ymd.year() >= year(1)) {
                const unsigned iso = weekday(sys_days(ymd)).iso_encoding();  // Monday is 1
                text = trade_date.substr(0, 4) + "-" + trade_date.substr(4, 2) + "-" + trade_date.substr(6, 2) +
                       "  " + WEEKDAYS[iso - 1];
            }
        }
    } else {
        text = trade_date.empty() ? "—" : trade_date;
    }
    if (is_today) text += "  ·  今日";
    return qs(text);
}

SignalWindow::SignalWindow(const std::string& theme_key, QWidget* parent)
    : QWidget(parent), theme_([&]() -> const Theme& {
          const Theme* t = find_theme(theme_key);
          if (t == nullptr) throw std::invalid_argument("unknown theme key: " + theme_key);
          return *t;
      }()) {
    setObjectName(QStringLiteral("Root"));
    setWindowTitle(QStringLiteral("VORANTIS"));
    setMinimumSize(Metrics::window_min_width, Metrics::window_min_height);
    setStyleSheet(qs(build_qss(theme_)));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(build_header());

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("MainTabs"));
    DayBar live;
    tabs_->addTab(build_list_page(qs(LIVE_LIST_KEY), true, live), qs(LIVE_LIST_KEY));
    day_label_ = live.date;
    day_count_ = live.count;
    for (const auto& [group, members] : STRATEGY_GROUPS) {
        DayBar labels;
        tabs_->addTab(build_list_page(qs(group), false, labels), qs(group));
        group_bars_.insert(qs(group), labels);
    }
    tabs_->addTab(build_candidate_page(), QStringLiteral("次日备选"));
    root->addWidget(tabs_, 1);
}

SignalWindow::~SignalWindow() = default;

QWidget* SignalWindow::build_header() {
    auto* block = new QWidget(this);
    block->setFixedHeight(Metrics::header_height + Metrics::rule_height);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(block);
    bar->setObjectName(QStringLiteral("Header"));
    bar->setFixedHeight(Metrics::header_height);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(Metrics::pad_x, 0, Metrics::pad_x, 0);
    row->setSpacing(HEADER_SPACING);

    auto* brand = label(QStringLiteral("VORANTIS"), "Brand", bar);
    brand->setFont(qfont(theme_.fonts.display, 19, QFont::Bold, 5.0));
    row->addWidget(brand);
    row->addStretch(1);
    dot_ = new StatusDot(theme_, bar);
    row->addWidget(dot_);
    status_text_ = label(QString(), "StatusText", bar);
    status_text_->setFont(qfont(theme_.fonts.mono, 12));
    row->addWidget(status_text_);
    row->addSpacing(STATUS_TO_BUTTON);
    auto* settings = header_button(QStringLiteral("设置"), bar);
    connect(settings, &QPushButton::clicked, this, &SignalWindow::settings_requested);
    row->addWidget(settings);
    column->addWidget(bar);

    auto* rule = new QFrame(block);
    rule->setObjectName(QStringLiteral("BrandRule"));
    rule->setFixedHeight(Metrics::rule_height);
    column->addWidget(rule);
    return block;
}

// A tab with its day bar (the date arrows on the live tab only, the date, the count) over
// its scrolling list.
QWidget* SignalWindow::build_list_page(const QString& key, bool with_arrows, DayBar& labels) {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(page);
    bar->setFixedHeight(Metrics::daybar_height);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(Metrics::pad_x, 0, Metrics::pad_x, 0);
    row->setSpacing(HEADER_SPACING);
    if (with_arrows) {
        prev_button_ = header_button(QStringLiteral("←"), bar);
        prev_button_->setToolTip(QStringLiteral("上一个有信号的交易日"));
        connect(prev_button_, &QPushButton::clicked, this, [this] { emit date_step_requested(-1); });
        next_button_ = header_button(QStringLiteral("→"), bar);
        next_button_->setToolTip(QStringLiteral("下一个有信号的交易日"));
        connect(next_button_, &QPushButton::clicked, this, [this] { emit date_step_requested(+1); });
        row->addWidget(prev_button_);
        row->addWidget(next_button_);
    }
    labels.date = label(QString(), "DayLabel", bar);
    labels.date->setFont(qfont(theme_.fonts.display, 15, QFont::Normal, 2.0));
    row->addWidget(labels.date);
    row->addStretch(1);
    labels.count = label(QStringLiteral("0 条"), "DayCount", bar);
    labels.count->setFont(qfont(theme_.fonts.mono, 12));
    row->addWidget(labels.count);
    column->addWidget(bar);
    column->addWidget(build_list(key), 1);
    return page;
}

QWidget* SignalWindow::build_candidate_page() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(Metrics::pad_x, 12, Metrics::pad_x, 14);
    column->setSpacing(10);

    auto* summary = new QHBoxLayout();
    summary->setContentsMargins(0, 0, 0, 0);
    candidate_date_ = label(QStringLiteral("等待同步次日备选股"), "CandidateDate", page);
    candidate_date_->setFont(qfont(theme_.fonts.display, 14, QFont::Normal, 1.0));
    summary->addWidget(candidate_date_);
    summary->addStretch(1);
    candidate_count_ = label(QStringLiteral("0 只"), "DayCount", page);
    candidate_count_->setFont(qfont(theme_.fonts.mono, 12));
    summary->addWidget(candidate_count_);
    column->addLayout(summary);

    candidate_tree_ = new QTreeWidget(page);
    candidate_tree_->setObjectName(QStringLiteral("CandidateTree"));
    candidate_tree_->setColumnCount(2);
    candidate_tree_->setHeaderLabels({QStringLiteral("策略 / 股票代码"), QStringLiteral("股票名称")});
    candidate_tree_->setRootIsDecorated(true);
    candidate_tree_->setUniformRowHeights(true);
    candidate_tree_->header()->setStretchLastSection(true);
    candidate_tree_->setColumnWidth(0, CANDIDATE_FIRST_COLUMN);
    column->addWidget(candidate_tree_, 1);
    return page;
}

static QWidget* list_content() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    return content;
}

QWidget* SignalWindow::build_list(const QString& key) {
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(list_content());
    RowList list;
    list.area = area;
    list.title = key == qs(LIVE_LIST_KEY) ? QString() : key;
    lists_.insert(key, list);
    return area;
}

QLabel* SignalWindow::build_older_note() {
    // In the look of the empty state's hint: a remark about the list, not a row.
    auto* note = label(QString(), "EmptyHint", nullptr);
    note->setAlignment(Qt::AlignCenter);
    note->setFont(qfont(theme_.fonts.body, 12));
    note->setFixedHeight(OLDER_NOTE_HEIGHT);
    return note;
}

QWidget* SignalWindow::build_empty_state(const QString& title) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, EMPTY_TOP_MARGIN, 0, 0);
    column->setSpacing(10);
    auto* heading = label(title.isEmpty() ? QStringLiteral("暂无信号") : QStringLiteral("暂无") + title + QStringLiteral("信号"),
                          "EmptyTitle", box);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(qfont(theme_.fonts.display, 15, QFont::Normal, 3.0));
    column->addWidget(heading);
    auto* hint = label(qs(EMPTY_HINT), "EmptyHint", box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(qfont(theme_.fonts.body, 12));
    column->addWidget(hint);
    return box;
}

namespace {

// Rows are looked up by what identifies an event; the whole event must still be equal.
std::string row_key(const Json& event) {
    if (!event.is_object()) return event.dump();
    return read_text(event, "event_id") + '\x1f' + std::to_string(read_int(event, "seq").value_or(0));
}

void discard(QWidget* widget) {
    // Deleted once the current event has been handled: it may be the one being delivered.
    widget->hide();
    widget->deleteLater();
}

}  // namespace

bool SignalWindow::fill_list(RowList& list, const QElapsedTimer& slice, int& built_rows) {
    QWidget* content = list.area->widget();
    auto* layout = static_cast<QVBoxLayout*>(content->layout());

    std::unordered_map<std::string, std::vector<SignalRow*>> built;
    for (SignalRow* row : list.rows) built[row_key(row->event())].push_back(row);

    std::vector<SignalRow*> rows;
    rows.reserve(list.events.size());
    bool complete = true;
    for (const Json& event : list.events) {
        SignalRow* row = nullptr;
        auto found = built.find(row_key(event));
        if (found != built.end()) {
            auto& candidates = found->second;
            const auto same = std::find_if(candidates.begin(), candidates.end(),
                                           [&](const SignalRow* r) { return r->event() == event; });
            if (same != candidates.end()) {
                row = *same;
                candidates.erase(same);
            }
        }
        if (row == nullptr) {
            if (built_rows >= MIN_ROWS_PER_SLICE && slice.elapsed() >= FILL_SLICE_MS) {
                complete = false;  // built on a later turn of the event loop
                continue;
            }
            try {
                row = new SignalRow(theme_, event, content);
                // Styled and measured here, inside the slice, not all at once when shown.
                row->ensurePolished();
                row->sizeHint();
                ++built_rows;
            } catch (const std::exception& error) {
                // One event that cannot be shown must not hide the others.
                std::fprintf(stderr, "信号行无法显示：%s\n", error.what());
                continue;
            }
        }
        rows.push_back(row);
    }
    // Rows whose event is gone leave the layout first, so that the rows after them keep
    // their places when only the oldest ones dropped out.
    std::unordered_set<SignalRow*> gone;
    for (auto& [key, left] : built) {
        for (SignalRow* row : left) {
            layout->removeWidget(row);
            discard(row);
            gone.insert(row);
        }
    }
    std::vector<SignalRow*> kept;
    kept.reserve(list.rows.size());
    for (SignalRow* row : list.rows)
        if (!gone.contains(row)) kept.push_back(row);

    // Only the part after the unchanged beginning is laid out anew (a catch-up appends).
    std::size_t same = 0;
    while (same < rows.size() && same < kept.size() && rows[same] == kept[same]) ++same;
    const int first_changed = static_cast<int>(same) + (list.leading != nullptr ? 1 : 0);
    while (layout->count() > first_changed + 1) delete layout->takeAt(first_changed);
    for (std::size_t i = same; i < rows.size(); ++i) layout->insertWidget(layout->count() - 1, rows[i]);
    list.rows = std::move(rows);

    // Above the rows: the empty state, or the line about older events, or nothing.
    const bool want_empty_state = list.events.empty();
    const bool want_leading = want_empty_state || list.older > 0;
    if (list.leading != nullptr && (!want_leading || list.leading_is_empty_state != want_empty_state)) {
        layout->removeWidget(list.leading);
        discard(list.leading);
        list.leading = nullptr;
    }
    if (want_leading && list.leading == nullptr) {
        list.leading = want_empty_state ? build_empty_state(list.title) : build_older_note();
        list.leading_is_empty_state = want_empty_state;
        layout->insertWidget(0, list.leading);
    }
    if (list.leading != nullptr && !want_empty_state) {
        auto* note = static_cast<QLabel*>(list.leading);
        note->setText(QStringLiteral("另有 %1 条较早的信号未在此列出").arg(list.older));
    }
    return complete;
}

void SignalWindow::fill_lists() {
    fill_scheduled_ = false;
    QElapsedTimer slice;
    slice.start();
    int built = 0;
    // The live list first: it is the one most often in view.
    bool complete = fill_list(lists_[qs(LIVE_LIST_KEY)], slice, built);
    for (const auto& [group, members] : STRATEGY_GROUPS) complete = fill_list(lists_[qs(group)], slice, built) && complete;
    if (!complete) {
        fill_scheduled_ = true;
        QTimer::singleShot(0, this, &SignalWindow::fill_lists);
    }
}

void SignalWindow::set_date(const std::string& trade_date, bool is_today, bool can_prev, bool can_next) {
    const QString text = day_text(trade_date, is_today);
    day_label_->setText(text);
    for (const auto& bar : group_bars_) bar.date->setText(text);
    prev_button_->setEnabled(can_prev);
    next_button_->setEnabled(can_next);
}

void SignalWindow::set_list_events(const QString& key, const std::vector<const Json*>& events) {
    RowList& list = lists_[key];
    list.older = events.size() > MAX_LIST_ROWS ? events.size() - MAX_LIST_ROWS : 0;
    list.events.clear();
    list.events.reserve(events.size() - list.older);
    for (std::size_t i = list.older; i < events.size(); ++i) list.events.push_back(*events[i]);
}

void SignalWindow::set_signals(const std::vector<Json>& events) {
    std::vector<const Json*> all;
    all.reserve(events.size());
    std::vector<std::vector<const Json*>> groups(STRATEGY_GROUPS.size());
    for (const auto& e : events) {
        all.push_back(&e);
        const std::string strategy(trim(read_text(e, "strategy")));
        for (std::size_t g = 0; g < STRATEGY_GROUPS.size(); ++g) {
            const auto& members = STRATEGY_GROUPS[g].second;
            if (std::find(members.begin(), members.end(), strategy) != members.end()) groups[g].push_back(&e);
        }
    }
    set_list_events(qs(LIVE_LIST_KEY), all);
    day_count_->setText(count_text(events.size(), " 条"));
    for (std::size_t g = 0; g < STRATEGY_GROUPS.size(); ++g) {
        const QString label_text = qs(STRATEGY_GROUPS[g].first);
        group_bars_.value(label_text).count->setText(count_text(groups[g].size(), " 条"));
        set_list_events(label_text, groups[g]);
    }
    if (!fill_scheduled_) fill_lists();
}

void SignalWindow::set_candidates(const Json& snapshot) {
    candidate_tree_->clear();
    const Json* items = nullptr;
    if (snapshot.is_object()) {
        const auto it = snapshot.find("items");
        if (it != snapshot.end() && it->is_array()) items = &*it;
    }

    // Groups in the order of their first item; items in their given order.
    std::vector<std::pair<std::string, std::vector<const Json*>>> groups;
    std::size_t item_count = 0;
    if (items != nullptr) {
        for (const auto& item : *items) {
            std::string strategy = read_text(item, "strategy");
            if (strategy.empty()) strategy = "未分类";
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == strategy; });
            if (found == groups.end()) {
                groups.push_back({strategy, {}});
                found = std::prev(groups.end());
            }
            found->second.push_back(&item);
            ++item_count;
        }
    }

    const QFont group_font = qfont(theme_.fonts.display, 14, QFont::Bold, 1.0);
    const QFont code_font = qfont(theme_.fonts.mono, Metrics::row_font, QFont::Bold);
    const QFont name_font = qfont(theme_.fonts.body, Metrics::row_font);
    for (const auto& [strategy, members] : groups) {
        auto* top = new QTreeWidgetItem(candidate_tree_);
        top->setText(0, qs(strategy));
        top->setText(1, count_text(members.size(), " 只"));
        top->setFont(0, group_font);
        for (const Json* item : members) {
            auto* child = new QTreeWidgetItem(top);
            child->setText(0, qs(read_text(*item, "code")));
            child->setText(1, qs(read_text(*item, "name")));
            child->setFont(0, code_font);
            child->setFont(1, name_font);
        }
        top->setExpanded(true);
    }

    const std::string source = snapshot.is_object() ? read_text(snapshot, "source_date") : std::string();
    std::string date = source;
    if (source.size() == 8 && all_digits(source))
        date = source.substr(0, 4) + "-" + source.substr(4, 2) + "-" + source.substr(6, 2);
    candidate_date_->setText(date.empty() ? QStringLiteral("尚未同步次日备选股")
                                          : QStringLiteral("依据 ") + qs(date) + QStringLiteral(" 收盘数据 · 用于下一交易日"));
    candidate_count_->setText(count_text(item_count, " 只 · ") + count_text(groups.size(), " 个策略"));
}

void SignalWindow::set_status(const QString& display_state, const QString& text) {
    dot_->set_state(display_state);
    status_text_->setText(text);
}

void SignalWindow::set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

void SignalWindow::closeEvent(QCloseEvent* event) {
    if (close_handler_) {
        event->ignore();
        close_handler_();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace vorantis
