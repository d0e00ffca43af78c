#include "widgets/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "common/text.h"
#include "widgets/connection_section.h"
#include "widgets/qt_text.h"

namespace vorantis {

namespace {

constexpr int WINDOW_WIDTH = 420;
// A window fitted to a very low screen is still this tall: a few rows to scroll through.
constexpr int MIN_FITTED_HEIGHT = 240;
constexpr int MARGIN_Y = 20;
constexpr int SECTION_SPACING = 18;
constexpr int SECTION_TITLE_SPACING = 6;
constexpr int FORM_SPACING = 12;
constexpr int GRID_MARGIN = 4;
constexpr int GRID_SPACING_X = 18;
constexpr int GRID_SPACING_Y = 8;
constexpr int STRATEGY_AREA_MAX_HEIGHT = 190;
constexpr int TEST_BUTTON_SPACING = 8;
constexpr int VOLUME_MAX = 100;
// Strategy names come from the service: a longer one is shown cut (its full text in the
// tool tip) so that it cannot widen the grid beyond the window.
constexpr std::size_t STRATEGY_TEXT_LIMIT = 12;
constexpr std::size_t TOOLTIP_LIMIT = 200;

const char* const REVOKE_HINT =
    "撤单与撤回默认不弹窗——它们不是行动信号；\n被撤的信号在列表和卡片上标“已撤”、代码划掉。";
const char* const STRATEGY_HINT =
    "取消勾选后，该策略不弹窗、不在实时信号和次日备选中展示；\n重新勾选即可恢复，历史记录不会被删除。";
const char* const TEST_HINT =
    "点一下会真的弹一个通知并播放对应提示音，\n用来确认弹窗位置、音量和三种声音是否分得清。";
const char* const NO_STRATEGY_HINT = "收到策略或备选股数据后会在这里列出";

QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromUtf8(object_name));
    return l;
}

QLabel* hint(const char* text, QWidget* parent) {
    auto* l = label(qs(text), "SettingsHint", parent);
    l->setWordWrap(true);
    return l;
}

// Height of the strategy area: the whole grid when it fits, else as many whole rows as fit. A
// top-level window opens no taller than its content needs (Qt caps it at two thirds of the
// screen), which would squeeze the area to a sliver with half a row cut off.
int strategy_area_height(QWidget* host, QGridLayout* grid) {
    host->ensurePolished();
    for (auto* child : host->findChildren<QWidget*>()) child->ensurePolished();
    const int content = grid->sizeHint().height();
    if (content <= STRATEGY_AREA_MAX_HEIGHT || grid->count() == 0)
        return std::min(content, STRATEGY_AREA_MAX_HEIGHT);
    const int pitch = grid->itemAt(0)->sizeHint().height() + GRID_SPACING_Y;
    const int rows = std::max(1, (STRATEGY_AREA_MAX_HEIGHT - 2 * GRID_MARGIN + GRID_SPACING_Y) / pitch);
    return 2 * GRID_MARGIN + rows * pitch - GRID_SPACING_Y;
}

QFormLayout* form_layout() {
    auto* form = new QFormLayout;
    form->setSpacing(FORM_SPACING);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// A row without a label: the widget sits in the field column, under the labelled fields.
void add_unlabelled(QFormLayout* form, QWidget* field) {
    form->setWidget(form->rowCount(), QFormLayout::FieldRole, field);
}

}  // namespace

std::vector<std::string> strategy_box_names(const std::vector<std::string>& strategies) {
    std::set<std::string> names;  // byte order of UTF-8 is code-point order
    for (const auto& s : strategies) {
        const auto name = trim(s);
        if (!name.empty()) names.emplace(name);
    }
    return {names.begin(), names.end()};
}

SettingsWindow::SettingsWindow(const Theme& theme, const Settings& settings,
                               const std::vector<std::string>& strategies, QWidget* parent)
    : QWidget(parent), theme_(theme), settings_(settings) {
    loading_ = true;
    setObjectName(QStringLiteral("Root"));
    setWindowTitle(QStringLiteral("VORANTIS 设置"));
    setStyleSheet(qs(build_qss(theme_)));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(WINDOW_WIDTH);

    // The whole form scrolls when the screen is lower than the form: every control, the test
    // buttons at the end included, stays reachable. There is no OK or Cancel that would have to
    // stay in sight; each button belongs to its section and scrolls with it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_area_ = new QScrollArea(this);
    form_area_->setObjectName(QStringLiteral("SettingsScroll"));
    form_area_->setWidgetResizable(true);
    form_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window opens with the focus on its first control, not on the area around the form:
    // keys go to the controls, and moving the focus scrolls the control into sight anyway.
    form_area_->setFocusPolicy(Qt::NoFocus);
    form_ = new QWidget(form_area_);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(Metrics::pad_x, MARGIN_Y, Metrics::pad_x, MARGIN_Y);
    column->setSpacing(SECTION_SPACING);
    build_connection(column);
    build_appearance(column);
    build_alerts(column);
    build_strategies(column, strategies);
    build_tests(column);
    // The user guide, in the browser.
    auto* guide = new QPushButton(QStringLiteral("使用说明"), this);
    guide->setCursor(Qt::PointingHandCursor);
    connect(guide, &QPushButton::clicked, this, &SettingsWindow::guide_requested);
    column->addWidget(guide, 0, Qt::AlignLeft);
    column->addStretch(1);
    form_area_->setWidget(form_);
    outer->addWidget(form_area_);
    // The theme list keeps the first focus, above the connection fields: keys typed on opening
    // choose a theme and never edit the service address.
    theme_box_->setFocus(Qt::OtherFocusReason);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) fit_into(screen->availableGeometry());
    loading_ = false;
}

int SettingsWindow::natural_height() const {
    form_->ensurePolished();
    return form_->sizeHint().height() + 2 * form_area_->frameWidth();
}

void SettingsWindow::fit_into(const QRect& available) {
    const int natural = natural_height();
    const int room = std::max(MIN_FITTED_HEIGHT, available.height() - FRAME_ALLOWANCE);
    const int height = std::min(natural, room);
    const bool scrolls = height < natural;
    form_area_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? form_area_->verticalScrollBar()->sizeHint().width() : 0;
    // Fixed, as the window always was: no empty band under the form, and an adjustSize() of
    // the caller's cannot undo the fit.
    setFixedSize(WINDOW_WIDTH + bar, height);
    // A window put somewhere (the controller reopens it where it was) is kept on the screen;
    // otherwise the window manager places it.
    if (replaced_) {
        // In place of a window that was on screen: only a taller one moves up, by what it grew,
        // so that its lower edge stays where the other's was.
        const int grown = height - replaced_->height();
        if (grown > 0) setGeometry(QRect(replaced_->topLeft() - QPoint(0, grown), size()));
    } else if (testAttribute(Qt::WA_Moved)) {
        const int frame = std::max(FRAME_ALLOWANCE, frameGeometry().height() - this->height());
        const int bottom = available.y() + available.height();
        if (y() + height + frame > bottom) move(x(), std::max(available.y(), bottom - height - frame));
    }
}

void SettingsWindow::take_place_of(const QWidget& previous) {
    // By its client area, as the main window is rebuilt: a position given to move() counts the
    // frame, which a window manager has not put around a window that was never shown, so the
    // window would climb by a title bar at every rebuild.
    replaced_ = previous.geometry();
    setGeometry(QRect(replaced_->topLeft(), size()));
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (const QScreen* where = screen()) fit_into(where->availableGeometry());
}

SettingsWindow::~SettingsWindow() = default;

QWidget* SettingsWindow::section(const QString& title) {
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SECTION_TITLE_SPACING);
    column->addWidget(label(title, "SettingsSection", holder));
    auto* rule = new QFrame(holder);
    rule->setObjectName(QStringLiteral("BrandRule"));
    rule->setFixedHeight(1);
    // The sheet gives #BrandRule the accent; section rules are quieter, in the line colour.
    rule->setStyleSheet(QStringLiteral("background: ") + qs(theme_.line) + QStringLiteral(";"));
    column->addWidget(rule);
    return holder;
}

void SettingsWindow::build_connection(QVBoxLayout* column) {
    column->addWidget(section(QStringLiteral("连接")));
    connection_ = new ConnectionSection(theme_, settings_.server_url, settings_.token, this);
    connect(connection_, &ConnectionSection::committed, this, &SettingsWindow::on_input_changed);
    column->addWidget(connection_);
}

void SettingsWindow::build_appearance(QVBoxLayout* column) {
    column->addWidget(section(QStringLiteral("外观")));
    auto* form = form_layout();

    theme_box_ = new QComboBox(this);
    // The default menu-like delegate ignores the sheet's selection colours and falls back to
    // the platform highlight; this one draws the selected entry in accent with bg text.
    theme_box_->setItemDelegate(new QStyledItemDelegate(theme_box_));
    for (const auto& t : THEMES) theme_box_->addItem(qs(t.label) + QChar(0x3000) + qs(t.tagline), qs(t.key));
    const int selected = theme_box_->findData(qs(settings_.theme));
    theme_box_->setCurrentIndex(selected >= 0 ? selected : 0);
    connect(theme_box_, &QComboBox::currentIndexChanged, this, &SettingsWindow::on_input_changed);
    form->addRow(label(QStringLiteral("主题"), "SettingsLabel", this), theme_box_);

    autostart_box_ = new QCheckBox(QStringLiteral("开机自动启动"), this);
    autostart_box_->setChecked(settings_.autostart);
    connect(autostart_box_, &QCheckBox::stateChanged, this, &SettingsWindow::on_input_changed);
    add_unlabelled(form, autostart_box_);
    column->addLayout(form);
}

void SettingsWindow::build_alerts(QVBoxLayout* column) {
    column->addWidget(section(QStringLiteral("提醒")));
    auto* form = form_layout();
    auto check_box = [this](const char* text, bool checked) {
        auto* box = new QCheckBox(qs(text), this);
        box->setChecked(checked);
        connect(box, &QCheckBox::stateChanged, this, &SettingsWindow::on_input_changed);
        return box;
    };

    sound_box_ = check_box("播放提示音", settings_.sound_enabled);
    add_unlabelled(form, sound_box_);

    volume_slider_ = new QSlider(Qt::Horizontal, this);
    volume_slider_->setRange(0, VOLUME_MAX);
    volume_slider_->setValue(std::clamp(settings_.volume, 0, VOLUME_MAX));
    // Every value the slider takes, also while it is dragged.
    volume_slider_->setTracking(true);
    connect(volume_slider_, &QSlider::valueChanged, this, &SettingsWindow::on_input_changed);
    form->addRow(label(QStringLiteral("音量"), "SettingsLabel", this), volume_slider_);

    notify_buy_box_ = check_box("买入信号", settings_.notify_buy);
    form->addRow(label(QStringLiteral("弹窗提醒"), "SettingsLabel", this), notify_buy_box_);
    notify_sell_box_ = check_box("卖出信号", settings_.notify_sell);
    add_unlabelled(form, notify_sell_box_);
    notify_near_box_ = check_box("接近涨停提示", settings_.notify_near_limit_up);
    add_unlabelled(form, notify_near_box_);
    notify_etf_box_ = check_box("ETF 开平仓", settings_.notify_etf);
    add_unlabelled(form, notify_etf_box_);
    notify_revoke_box_ = check_box("撤单 / 撤回", settings_.notify_revoke);
    add_unlabelled(form, notify_revoke_box_);
    column->addLayout(form);
    column->addWidget(hint(REVOKE_HINT, this));
}

void SettingsWindow::build_strategies(QVBoxLayout* column, const std::vector<std::string>& strategies) {
    column->addWidget(section(QStringLiteral("策略筛选")));

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("全选"), this);
    connect(all, &QPushButton::clicked, this, [this] { set_all_strategies(true); });
    auto* none = new QPushButton(QStringLiteral("全不选"), this);
    connect(none, &QPushButton::clicked, this, [this] { set_all_strategies(false); });
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("StrategyArea"));
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(area);
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(GRID_MARGIN, GRID_MARGIN, GRID_MARGIN, GRID_MARGIN);
    grid->setHorizontalSpacing(GRID_SPACING_X);
    grid->setVerticalSpacing(GRID_SPACING_Y);

    const std::vector<std::string> names = strategy_box_names(strategies);
    const auto& hidden = settings_.hidden_strategies;
    int i = 0;
    for (const auto& name : names) {
        auto* box = new QCheckBox(qs(printable(bounded(name, STRATEGY_TEXT_LIMIT))), host);
        if (code_point_count(name) > STRATEGY_TEXT_LIMIT)
            box->setToolTip(QStringLiteral("<p>") +
                            qs(printable(bounded(name, TOOLTIP_LIMIT))).toHtmlEscaped() +
                            QStringLiteral("</p>"));
        const bool is_hidden =
            std::any_of(hidden.begin(), hidden.end(), [&](const std::string& h) { return trim(h) == name; });
        box->setChecked(!is_hidden);
        connect(box, &QCheckBox::stateChanged, this, &SettingsWindow::on_input_changed);
        grid->addWidget(box, i / 2, i % 2);
        strategy_boxes_.emplace(name, box);
        ++i;
    }
    if (names.empty()) {
        auto* empty = label(qs(NO_STRATEGY_HINT), "SettingsHint", host);
        grid->addWidget(empty, 0, 0, 1, 2);
    }
    area->setWidget(host);
    area->ensurePolished();  // the sheet takes the frame away; measure without it
    area->setFixedHeight(strategy_area_height(host, grid) + 2 * area->frameWidth());
    column->addWidget(area);
    column->addWidget(hint(STRATEGY_HINT, this));
}

void SettingsWindow::build_tests(QVBoxLayout* column) {
    column->addWidget(section(QStringLiteral("试一下")));
    auto* row = new QHBoxLayout;
    row->setSpacing(TEST_BUTTON_SPACING);
    for (const auto& [text, event_type] : TEST_ALERT_BUTTONS) {
        auto* button = new QPushButton(qs(text), this);
        button->setCursor(Qt::PointingHandCursor);
        const QString type = qs(event_type);
        connect(button, &QPushButton::clicked, this, [this, type] { emit test_requested(type); });
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(hint(TEST_HINT, this));
}

void SettingsWindow::set_all_strategies(bool checked) {
    // One click is one change: the boxes' own reports are held back, then one record goes out.
    struct Loading {
        bool& flag;
        explicit Loading(bool& f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;
    };
    {
        const Loading hold(loading_);
        for (auto& [name, box] : strategy_boxes_) box->setChecked(checked);
    }
    on_input_changed();
}

void SettingsWindow::on_input_changed() {
    if (loading_) return;
    settings_ = current();
    emit changed(settings_);
}

Settings SettingsWindow::current() const {
    Settings s;
    s.server_url = connection_->server_url();
    s.token = connection_->token();
    const QVariant key = theme_box_->currentData();
    s.theme = key.isValid() ? key.toString().toStdString() : settings_.theme;
    s.sound_enabled = sound_box_->isChecked();
    s.volume = volume_slider_->value();
    s.notify_buy = notify_buy_box_->isChecked();
    s.notify_sell = notify_sell_box_->isChecked();
    s.notify_near_limit_up = notify_near_box_->isChecked();
    s.notify_etf = notify_etf_box_->isChecked();
    s.notify_revoke = notify_revoke_box_->isChecked();
    std::set<std::string> hidden;  // code-point order
    for (const auto& name : settings_.hidden_strategies)
        if (strategy_boxes_.count(std::string(trim(name))) == 0) hidden.insert(name);
    for (const auto& [name, box] : strategy_boxes_)
        if (!box->isChecked()) hidden.insert(name);
    s.hidden_strategies.assign(hidden.begin(), hidden.end());
    s.autostart = autostart_box_->isChecked();
    s.last_seq = settings_.last_seq;
    return s.normalized();
}

}  // namespace vorantis
