/*
 * Builds the main window and keeps its lists, candidate tree, status line and size in step with
 * what its owner hands in. Each event becomes one immutable record, shared by the live list and
 * the list of each strategy group that names its strategy. `lists_` holds the widgets and the
 * model of each list under the key that is also its tab's title, and `list_changed` has to follow
 * a change of a model's rows, or the count and the empty state go stale. Buttons answer with
 * signals, and closing goes through a handler if one is set. When the window is shown or its
 * screen changes, it is fitted into the room that screen leaves.
 */
#include "widgets/window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "service/connection_state.h"
#include "state/strategy_groups.h"
#include "visual/window_fit.h"
#include "widgets/fonts.h"
#include "widgets/keys.h"
#include "widgets/list_follower.h"
#include "widgets/paint_pacer.h"
#include "widgets/qt_text.h"
#include "widgets/signal_list_model.h"
#include "widgets/signal_row_delegate.h"
#include "widgets/status_dot.h"

namespace vorantis {

namespace {

constexpr int HEADER_SPACING = 10;
constexpr int STATUS_TO_BUTTON = 14;
constexpr int EMPTY_TOP_MARGIN = 90;
constexpr int CANDIDATE_FIRST_COLUMN = 320;
// A burst of reads is painted at most this often (about 30 frames a second).
constexpr int PAINT_INTERVAL_MS = 33;
const char* const EMPTY_HINT = "连接正常，盘中产生信号后会自动出现在这里";
const char* const NO_MATCH_TITLE = "没有找到匹配的信号";
const char* const NO_MATCH_HINT = "换个代码、名称或策略试试，按 Esc 清除搜索";
const char* const PREV_TIP = "上一个有信号的交易日";
const char* const NEXT_TIP = "下一个有信号的交易日";
const char* const NO_PREV_TIP = "没有更早的信号日";
const char* const NO_NEXT_TIP = "没有更晚的信号日";
const char* const TODAY_TIP = "回到今日的信号";

// An empty text passes too, so the callers check the length as well before they cut the text up.
bool all_digits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Without this, Qt would guess the format and could render a text that looks like markup as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    // The style sheet selects by this name, and `build_list` finds the labels of the empty state
    // by it.
    l->setObjectName(QString::fromUtf8(object_name));
    return l;
}

QPushButton* header_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("HeaderButton"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The unit brings its own leading space: 12 with " 条" gives "12 条".
QString count_text(std::size_t n, const char* unit) { return QString::number(n) + qs(unit); }

}  // namespace

QString day_text(const std::string& trade_date, bool is_today) {
    std::string text;
    // Characters are counted here, not bytes. Eight characters that are not all digits are shown
    // as they came; once all are digits, bytes and characters agree and `substr` cuts at the right
    // places.
    if (code_point_count(trade_date) == 8) {
        text = trade_date;
        if (all_digits(trade_date)) {
            using namespace std::chrono;
            // `std::stoi` cannot throw here, since each piece is two or four digits.
            const year_month_day ymd{year(std::stoi(trade_date.substr(0, 4))),
                                     month(static_cast<unsigned>(std::stoi(trade_date.substr(4, 2)))),
                                     day(static_cast<unsigned>(std::stoi(trade_date.substr(6, 2))))};
            // A date that is not in the calendar stays as written: "20240230" gives month 2, day
            // 30, `ok()` is false and the eight digits are shown. The calendar type accepts a year
            // 0, so that is ruled out separately.
            if (ymd.ok() && ymd.year() >= year(1)) {
                // "20240304" is a Monday, so `iso` is 1 and the text becomes "2024-03-04", two
                // spaces and `WEEKDAYS[0]`. A Sunday is 7 and takes the last of seven names.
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

// The theme is looked up in the initializer list, so an unknown key throws before any child widget
// is made.
SignalWindow::SignalWindow(const std::string& theme_key, QWidget* parent)
    : QWidget(parent), theme_([&]() -> const Theme& {
          const Theme* t = find_theme(theme_key);
          if (t == nullptr) throw std::invalid_argument("unknown theme key: " + theme_key);
          return *t;
      }()) {
    setObjectName(QStringLiteral("Root"));
    setWindowTitle(QStringLiteral("VORANTIS"));
    pacer_ = new PaintPacer(this, PAINT_INTERVAL_MS);
    setMinimumSize(Metrics::window_min_width, Metrics::window_min_height);
    setStyleSheet(qs(build_qss(theme_)));
    // A subclass of QWidget paints the background given by a style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(build_header());

    // One painter of rows for every list: what it keeps of a row serves the live list and
    // the row's group list alike.
    delegate_ = new SignalRowDelegate(theme_, this);
    // The pages depend on what is made before them: the live tab's bar takes in `search_`, and
    // each list is given `delegate_`.
    build_search();
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("MainTabs"));
    DayBar live;
    // `build_list_page` hands back the two labels of its bar through the last argument. Those of
    // the live tab are kept in members and those of the groups in `group_bars_`, so `set_date` has
    // to write to both.
    tabs_->addTab(build_list_page(qs(LIVE_LIST_KEY), true, live), qs(LIVE_LIST_KEY));
    day_label_ = live.date;
    day_count_ = live.count;
    for (const auto& [group, members] : STRATEGY_GROUPS) {
        DayBar labels;
        tabs_->addTab(build_list_page(qs(group), false, labels), qs(group));
        group_bars_.insert(qs(group), labels);
    }
    tabs_->addTab(build_candidate_page(), QStringLiteral("次日备选"));
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab.
    connect(tabs_, &QTabWidget::currentChanged, this, &SignalWindow::place_search);
    root->addWidget(tabs_, 1);
    build_keys();
}

SignalWindow::~SignalWindow() = default;

QWidget* SignalWindow::build_header() {
    auto* block = new QWidget(this);
    // The fixed height is exactly the bar plus the rule under it; a further row in this block
    // needs its height added here.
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
    token_button_ = header_button(QString(), bar);
    // The new name takes the button out of the "HeaderButton" rules and lets the style sheet set
    // on it below match.
    token_button_->setObjectName(QStringLiteral("TokenEntry"));
    // What to do about the state, in the accent: the only way on from here.
    token_button_->setStyleSheet(
        QStringLiteral("#TokenEntry { font-size: 12px; color: ") + qs(theme_.accent) +
        QStringLiteral("; background: transparent; border: none; padding: 4px 8px; }"));
    // Stays hidden until `offer_token_entry` brings a text.
    token_button_->hide();
    connect(token_button_, &QPushButton::clicked, this, &SignalWindow::token_entry_requested);
    row->addWidget(token_button_);
    row->addSpacing(STATUS_TO_BUTTON);
    auto* settings = header_button(QStringLiteral("设置"), bar);
    settings->setToolTip(with_key(QStringLiteral("打开设置"), SETTINGS_KEY));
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
    // The three buttons are members that `set_date` uses without a check, so one page has to be
    // built with arrows before the first date is set. A second such page would overwrite the
    // pointers and leave its first buttons without updates.
    if (with_arrows) {
        prev_button_ = header_button(QStringLiteral("←"), bar);
        prev_button_->setToolTip(with_key(qs(PREV_TIP), PREV_DAY_KEY));
        connect(prev_button_, &QPushButton::clicked, this, [this] { emit date_step_requested(-1); });
        next_button_ = header_button(QStringLiteral("→"), bar);
        next_button_->setToolTip(with_key(qs(NEXT_TIP), NEXT_DAY_KEY));
        connect(next_button_, &QPushButton::clicked, this, [this] { emit date_step_requested(+1); });
        row->addWidget(prev_button_);
        row->addWidget(next_button_);
        today_button_ = header_button(QStringLiteral("回到今日"), bar);
        today_button_->setToolTip(with_key(qs(TODAY_TIP), TODAY_KEY));
        // Shown by `set_date` when the day on view is not today.
        today_button_->hide();
        connect(today_button_, &QPushButton::clicked, this, &SignalWindow::today_requested);
    }
    labels.date = label(QString(), "DayLabel", bar);
    labels.date->setFont(qfont(theme_.fonts.display, 15, QFont::Normal, 2.0));
    row->addWidget(labels.date);
    if (with_arrows) row->addWidget(today_button_);  // beside the date it leaves
    row->addStretch(1);
    // The search field starts in the live tab's bar and moves to the list tab on view.
    if (key == qs(LIVE_LIST_KEY)) row->addWidget(search_);
    day_bars_.insert(page, row);
    labels.count = label(QStringLiteral("0 条"), "DayCount", bar);
    labels.count->setFont(qfont(theme_.fonts.mono, 12));
    row->addWidget(labels.count);
    column->addWidget(bar);
    // The list keeps the count label of the bar above it, so `list_changed` can write there
    // without knowing the page.
    column->addWidget(build_list(key, labels.count), 1);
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
    // Lets the tree take one row height for all items instead of measuring each of them.
    candidate_tree_->setUniformRowHeights(true);
    candidate_tree_->header()->setStretchLastSection(true);
    candidate_tree_->setColumnWidth(0, CANDIDATE_FIRST_COLUMN);
    column->addWidget(candidate_tree_, 1);
    return page;
}

namespace {

// A list whose keyboard search would read every row of a long day for one key press, and
// whose copy key copies every selected row (the view's own copies the current one).
class SignalListView : public QListView {
public:
    SignalListView(std::function<void()> copy, std::function<void()> copy_code, QWidget* parent)
        : QListView(parent), copy_(std::move(copy)), copy_code_(std::move(copy_code)) {}
    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Compares with the platform's own copy keys, not with a fixed Ctrl+C. The event is
        // accepted so that it does not travel on to the parent widgets.
        if (event == QKeySequence::Copy) {
            copy_();
            event->accept();
            return;
        }
        // Enter takes the current row's code, for the trading software.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            copy_code_();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    std::function<void()> copy_;
    std::function<void()> copy_code_;
};

}  // namespace

// Builds one list with its empty state in a stack and enters it in `lists_`. The constructor runs
// this once for the live list and once for each strategy group; later updates rely on those
// entries being there.
QWidget* SignalWindow::build_list(const QString& key, QLabel* count) {
    auto* stack = new QStackedWidget(this);

    // The callbacks look the view up by key when a key is pressed, since neither `view` nor its
    // entry in `lists_` exists yet while they are made. The key is captured by value because the
    // reference ends with this call.
    auto* view =
        new SignalListView([this, key] { copy_selected(list_view(key)); },
                           [this, key] { copy_code(list_view(key), list_view(key)->currentIndex()); }, stack);
    view->setObjectName(QStringLiteral("SignalList"));
    view->setFrameShape(QFrame::NoFrame);
    // The window's ground shows through, as under the rows' own grounds.
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view takes one size for all rows, which spares it measuring a long day; the rows must
    // then really be equally high.
    view->setUniformItemSizes(true);
    // Rows are selected to be copied: Shift and Ctrl with clicks and arrows.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its delegate, so all lists can share this one. Qt advises against
    // sharing because of editors, and editing is switched off above.
    view->setItemDelegate(delegate_);
    auto* model = new SignalListModel(theme_, view);
    view->setModel(model);
    attach_list_actions(view);
    auto* follower = new ListFollower(view, theme_);
    connect(view, &QListView::doubleClicked, this,
            [this, view](const QModelIndex& index) { copy_code(view, index); });
    stack->addWidget(view);

    // The empty state at the top of the list's area, as the first thing a list shows.
    auto* empty = new QWidget(stack);
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A group's title has its key in the middle: the key "X" gives "暂无X信号".
    const QString title = key == qs(LIVE_LIST_KEY) ? QStringLiteral("暂无信号") : QStringLiteral("暂无") + key + QStringLiteral("信号");
    QWidget* state = build_empty_state(title, qs(EMPTY_HINT));
    column->addWidget(state);
    column->addStretch(1);
    stack->addWidget(empty);
    // The view was added first and would otherwise be the page on show.
    stack->setCurrentWidget(empty);

    // The values follow the order of the fields in `RowList`. The two labels are found by the
    // object names given in `build_empty_state`; if a name changes in one place only, the pointer
    // is null and `list_changed` fails on it.
    lists_.insert(key,
                  RowList{model, view, stack, empty, state->findChild<QLabel*>(QStringLiteral("EmptyTitle")),
                          state->findChild<QLabel*>(QStringLiteral("EmptyHint")), title, count, follower});
    return stack;
}

QWidget* SignalWindow::build_empty_state(const QString& title, const QString& hint_text) {
    // Made without a parent; the layout it is added to in `build_list` gives it one.
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, EMPTY_TOP_MARGIN, 0, 0);
    column->setSpacing(10);
    auto* heading = label(title, "EmptyTitle", box);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(qfont(theme_.fonts.display, 15, QFont::Normal, 3.0));
    column->addWidget(heading);
    auto* hint = label(hint_text, "EmptyHint", box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(qfont(theme_.fonts.body, 12));
    column->addWidget(hint);
    return box;
}

const SignalListModel* SignalWindow::list_model(const QString& key) const {
    // A lookup that leaves `lists_` as it is: an unknown key gives null, where `lists_[key]` would
    // add an empty entry that the loops over all lists would then run into.
    const auto found = lists_.constFind(key);
    return found == lists_.constEnd() ? nullptr : found->model;
}

QListView* SignalWindow::list_view(const QString& key) const {
    const auto found = lists_.constFind(key);
    return found == lists_.constEnd() ? nullptr : found->view;
}

// Brings a list's count and its visible page in line with its model. `events()` are the rows left
// by the search and `all_events()` those of the whole day: 3 of 120 read "3 / 120 条", and without
// a search "120 条".
void SignalWindow::list_changed(RowList& list) {
    const std::size_t shown = list.model->events().size();
    const std::size_t total = list.model->all_events().size();
    // Each tab's bar counts its own list, as without a search: "shown / of the day's".
    list.count->setText(list.model->filtered() ? QString::number(shown) + QStringLiteral(" / ") + count_text(total, " 条")
                                               : count_text(total, " 条"));
    if (shown == 0) {
        // A day without events keeps the list's own title even during a search; only rows hidden
        // by the search count as "not found".
        const bool nothing_found = total > 0;
        const QString title = nothing_found ? qs(NO_MATCH_TITLE) : list.title;
        // Title and hint change together, so comparing the title is enough to know whether the
        // hint is right too.
        if (list.empty_title->text() != title) {
            list.empty_title->setText(title);
            list.empty_hint->setText(nothing_found ? qs(NO_MATCH_HINT) : qs(EMPTY_HINT));
        }
    }
    // The stack shows one of two widget types; the cast gives both branches a common type.
    list.stack->setCurrentWidget(shown > 0 ? static_cast<QWidget*>(list.view) : list.empty_state);
}

void SignalWindow::set_date(const std::string& trade_date, bool is_today, bool can_prev, bool can_next) {
    // Another day opens at its newest events, as the day on screen does at start.
    if (trade_date != trade_date_)
        for (auto& list : lists_) list.follower->jump_to_end();
    // Stored only after the comparison above. Any earlier, a change of day would go unnoticed and
    // the lists would keep their old scroll position.
    trade_date_ = trade_date;
    const QString text = day_text(trade_date, is_today);
    day_label_->setText(text);
    for (const auto& bar : group_bars_) bar.date->setText(text);
    prev_button_->setEnabled(can_prev);
    next_button_->setEnabled(can_next);
    // A disabled arrow says why it does nothing.
    prev_button_->setToolTip(can_prev ? with_key(qs(PREV_TIP), PREV_DAY_KEY) : qs(NO_PREV_TIP));
    next_button_->setToolTip(can_next ? with_key(qs(NEXT_TIP), NEXT_DAY_KEY) : qs(NO_NEXT_TIP));
    today_button_->setVisible(!is_today);
}

namespace {

// Positions in STRATEGY_GROUPS of the groups an event's strategy belongs to.
std::vector<std::size_t> group_indices(const ListedEvent& event) {
    // Trimmed, so that spaces around the name do not keep an event out of its group. The
    // comparison itself is exact.
    const std::string strategy(trim(event.field(ListedEvent::Field::strategy)));
    std::vector<std::size_t> out;
    for (std::size_t g = 0; g < STRATEGY_GROUPS.size(); ++g) {
        const auto& members = STRATEGY_GROUPS[g].second;
        // A strategy named in two groups yields two positions and its event appears in both lists;
        // one named in none yields an empty result and the event stays in the live list only.
        if (std::find(members.begin(), members.end(), strategy) != members.end()) out.push_back(g);
    }
    return out;
}

}  // namespace

void SignalWindow::set_signals(std::vector<Json> events) {
    std::vector<SignalListModel::Event> all;
    all.reserve(events.size());
    for (auto& e : events) {
        all.push_back(std::make_shared<const ListedEvent>(e));
        e = Json();  // the parsed object goes as soon as its record is made
    }
    events = {};
    set_records(std::move(all));
}

void SignalWindow::set_records(std::vector<SignalListModel::Event> all) {
    // The entry is there since the constructor. The live list goes first because the group lists
    // are filled from what it leaves in `all`.
    RowList& live = lists_[qs(LIVE_LIST_KEY)];
    live.model->set_events(all);  // `all` now holds the objects the live list keeps
    list_changed(live);

    // The groups receive the same shared pointers as the live list, not copies. `set_names`
    // depends on this, as it finds the rows to replace by the address of their record.
    std::vector<std::vector<SignalListModel::Event>> groups(STRATEGY_GROUPS.size());
    for (const auto& e : all)
        for (const std::size_t g : group_indices(*e)) groups[g].push_back(e);
    // Runs over all groups, also those without an event, so that no rows of an earlier set remain.
    for (std::size_t g = 0; g < STRATEGY_GROUPS.size(); ++g) {
        RowList& list = lists_[qs(STRATEGY_GROUPS[g].first)];
        list.model->set_events(groups[g]);
        list_changed(list);
    }
}

void SignalWindow::pace_paint() {
    pacer_->changing();
}

bool SignalWindow::paint_held() const {
    return pacer_->holding();
}

bool SignalWindow::add_signal(Json event) {
    const auto shared = std::make_shared<const ListedEvent>(event);
    RowList& live = lists_[qs(LIVE_LIST_KEY)];
    // An event the live list does not take ends here, before the groups, so no group shows a row
    // that the live list lacks. The caller learns from `false` that nothing was added.
    if (!live.model->insert_event(shared)) return false;
    list_changed(live);
    for (const std::size_t g : group_indices(*shared)) {
        RowList& list = lists_[qs(STRATEGY_GROUPS[g].first)];
        list.model->insert_event(shared);
        list_changed(list);
    }
    return true;
}

// Gives the events with these numbers a new name in every list. The live list is searched because
// it holds all events, including those hidden by a search, and the result is then applied to the
// groups as well.
void SignalWindow::set_names(const std::vector<std::int64_t>& seqs, const std::string& name) {
    const std::unordered_set<std::int64_t> wanted(seqs.begin(), seqs.end());
    // Maps the old record's address to its replacement. One new record serves all lists, so they
    // go on sharing it.
    std::unordered_map<const ListedEvent*, SignalListModel::Event> renamed;
    for (const auto& e : lists_[qs(LIVE_LIST_KEY)].model->all_events()) {
        // With the numbers 7 and 9, where 9 already bears the name, only 7 is replaced.
        if (!wanted.contains(e->seq()) || e->field(ListedEvent::Field::name) == name) continue;
        // Records are const and shared, so a changed copy is made instead of writing into the one
        // on display.
        Json copy = e->event();
        copy["name"] = name;
        renamed.emplace(e.get(), std::make_shared<const ListedEvent>(copy));
    }
    for (auto& list : lists_) {
        list.model->replace_events(renamed);
        list_changed(list);  // a name learnt may show or hide a row of a search
    }
}

void SignalWindow::set_withdrawn(const std::vector<std::string>& event_ids) {
    // A separate container is built from the ids for each list.
    for (auto& list : lists_) list.model->set_withdrawn({event_ids.begin(), event_ids.end()});
}

void SignalWindow::mark_withdrawn(const std::string& event_id) {
    for (auto& list : lists_) list.model->mark_withdrawn(event_id);
}

void SignalWindow::set_candidates(const Json& snapshot) {
    // Cleared before the snapshot is looked at: one without a usable "items" array leaves an empty
    // tree and zero counts, not the previous day's candidates.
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
            // Searching a vector keeps the groups in the order they are first met, which a map
            // would not: items of A, B, A give A with two and B with one.
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == strategy; });
            if (found == groups.end()) {
                groups.push_back({strategy, {}});
                found = std::prev(groups.end());
            }
            // Only a pointer into `snapshot` is kept. That holds because the snapshot is not
            // changed and the groups end with this call.
            found->second.push_back(&item);
            ++item_count;
        }
    }

    const QFont group_font = qfont(theme_.fonts.display, 14, QFont::Bold, 1.0);
    const QFont code_font = qfont(theme_.fonts.mono, Metrics::row_font, QFont::Bold);
    const QFont name_font = qfont(theme_.fonts.body, Metrics::row_font);
    for (const auto& [strategy, members] : groups) {
        // Passing the tree, or below the group's item, as parent appends the new item and hands
        // over its ownership.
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
        // An item can be expanded only once it is in a tree, and it is by now.
        top->setExpanded(true);
    }

    const std::string source = snapshot.is_object() ? read_text(snapshot, "source_date") : std::string();
    std::string date = source;
    // "20240304" becomes "2024-03-04"; a text of another form is shown as it came, and an empty
    // one selects the "not yet synchronised" wording below.
    if (source.size() == 8 && all_digits(source))
        date = source.substr(0, 4) + "-" + source.substr(4, 2) + "-" + source.substr(6, 2);
    candidate_date_->setText(date.empty() ? QStringLiteral("尚未同步次日备选股")
                                          : QStringLiteral("依据 ") + qs(date) + QStringLiteral(" 收盘数据 · 用于下一交易日"));
    // Five items in two groups read "5 只 · 2 个策略".
    candidate_count_->setText(count_text(item_count, " 只 · ") + count_text(groups.size(), " 个策略"));
}

// Called again with the same values, this changes nothing on screen. The note is added after the
// text has been shortened, so it is never cut itself.
void SignalWindow::set_status(const QString& display_state, const QString& text, const QString& note) {
    dot_->set_state(display_state);  // the same state again leaves the dot as it is
    // Every heartbeat comes here; an unchanged text is no relayout and no repaint. A long failure
    // is cut on the line and read whole in the tooltip.
    const QString shown = QString::fromStdString(status_line_shown(text.toStdString())) + note;
    if (status_text_->text() != shown) status_text_->setText(shown);
    // Kept whole and apart from the tooltip's extra line, since the two arrive through different
    // setters and either may change alone.
    status_whole_ = text + note;
    show_status_tooltip();
}

void SignalWindow::set_status_tooltip_line(const QString& line) {
    status_tooltip_line_ = line;
    show_status_tooltip();
}

void SignalWindow::show_status_tooltip() {
    const QString tip = status_tooltip_line_.isEmpty()
                            ? status_whole_
                            : status_whole_ + QLatin1Char('\n') + status_tooltip_line_;
    if (status_text_->toolTip() != tip) status_text_->setToolTip(tip);
}

// Sets the smallest size this room allows and then, unless the system places the window, moves and
// shrinks it to fit. Sizes with and without the frame are both in play: `fit_inside` works on
// outer ones, while `resize` and `setMinimumSize` take inner ones.
void SignalWindow::fit_into(const QRect& available) {
    const bool placed_by_system = windowState().testAnyFlags(Qt::WindowMaximized | Qt::WindowFullScreen);
    // The frame is the outer size less the inner: 816 by 639 around 800 by 600 leaves 16 by 39.
    QSize frame = frameGeometry().size() - size();
    // Until the window system has framed the window, a title bar and borders are assumed.
    if (frame.isEmpty()) frame = QSize(FRAME_ALLOWANCE.width, FRAME_ALLOWANCE.height);
    QSize content;
    if (layout() != nullptr) {
        // Applies the style sheet's fonts and padding first; measured before that, the layout's
        // minimum could be wrong.
        ensurePolished();
        content = layout()->totalMinimumSize();
    }
    const Extent least =
        window_min_size({available.width(), available.height()}, {frame.width(), frame.height()},
                        {content.width(), content.height()});
    // Must come before `resize`, which would otherwise be held at the previous, possibly larger
    // minimum. It also applies to a maximized window, so that the minimum is right once it is
    // restored.
    setMinimumSize(least.width, least.height);
    if (placed_by_system) return;
    // `pos()` is the corner of the frame but `size()` is without it, hence the frame is added to
    // the size only.
    const QRect outer(pos(), size() + frame);
    const Area fitted = fit_inside({outer.x(), outer.y(), outer.width(), outer.height()},
                                   {available.x(), available.y(), available.width(), available.height()},
                                   {least.width + frame.width(), least.height + frame.height()});
    // Back to the inner size: with a frame of 16 by 39, a fitted 1000 by 700 leaves 984 by 661.
    const QSize inner(fitted.width - frame.width(), fitted.height - frame.height());
    // Size and position are set only if they differ, which spares needless resize and move events.
    if (inner != size()) resize(inner);
    if (QPoint(fitted.left, fitted.top) != pos()) move(fitted.left, fitted.top);
}

void SignalWindow::fit_to_screen() {
    if (const QScreen* where = screen()) fit_into(where->availableGeometry());
}

void SignalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window returns; the
    // place the user gave it is left alone.
    if (event->spontaneous()) return;
    // The native window is new after a change of flags: its screen is followed from here.
    if (QWindow* handle = windowHandle(); handle != nullptr && handle != followed_handle_) {
        // Remembering the handle keeps a later show of the same native window from connecting a
        // second time.
        followed_handle_ = handle;
        connect(handle, &QWindow::screenChanged, this, &SignalWindow::follow_screen);
        // `screenChanged` reports only later moves, so the present screen is taken up by hand.
        follow_screen(handle->screen());
    }
    // Also needed when the handle is an old one: the room may have changed while the window was
    // hidden.
    fit_to_screen();
}

void SignalWindow::follow_screen(QScreen* where) {
    // One screen is followed at a time. Without this, changes on a screen the window has left
    // would still move it. The first call has no connection to cut, which does no harm.
    disconnect(followed_screen_);
    if (where == nullptr) return;
    // A taskbar moved or resized changes the room as much as another screen does.
    followed_screen_ = connect(where, &QScreen::availableGeometryChanged, this, &SignalWindow::fit_into);
    // A hidden window is not fitted here; `showEvent` does it on the next show.
    if (isVisible()) fit_into(where->availableGeometry());
}

void SignalWindow::offer_token_entry(const QString& text) {
    token_button_->setText(text);
    // An empty text both clears and hides the button, so one call is enough to withdraw the offer.
    token_button_->setVisible(!text.isEmpty());
}

// An empty handler brings back Qt's normal closing.
void SignalWindow::set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

void SignalWindow::closeEvent(QCloseEvent* event) {
    if (close_handler_) {
        // With a handler set, the close request is refused and the window stays as it is unless
        // the handler does something about it.
        event->ignore();
        close_handler_();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace vorantis
