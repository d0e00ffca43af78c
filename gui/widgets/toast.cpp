/*
 * Draws the notification cards and keeps them stacked. A payload given to ToastManager becomes a
 * Toast. push() folds older cards when room is short, closes the gaps and slides the new card into
 * the top slot; folded cards live on only as a number on the OverflowCard. Cards don't remove
 * themselves: they emit requests, and the manager drops its pointer first and deletes the card
 * later, since the request may come from inside that card's handler. The order of `cards_` is the
 * stacking order from the bottom, and positions are worked out from it and the cards' fixed
 * heights.
 */
#include "widgets/toast.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/events.h"
#include "common/text.h"
#include "widgets/fonts.h"
#include "widgets/outage_card.h"
#include "widgets/qt_text.h"
#include "widgets/signal_row.h"
#include "visual/conditions.h"
#include "visual/display.h"
#include "visual/stacking.h"

namespace vorantis {

namespace {

// The contents start 20 px right of the coloured bar, which paintEvent draws on the card itself
// and not in a child widget.
constexpr int CARD_LEFT = BAR_WIDTH + 20;
// Keeps child widgets out of the close box's column. The box is only painted, so a button laid
// over it would take the presses meant for it.
constexpr int CARD_RIGHT = CLOSE_BOX + 6;
constexpr int CARD_V = 14;
constexpr int CLOSE_BUTTON_HEIGHT = 34;
constexpr int CLOSE_BUTTON_MIN_WIDTH = 96;
// The summary card's right-hand strip takes presses over all its 86 px, while its text ends 14 px
// short of the edge, which leaves 72 px for the words.
constexpr int CLEAR_AREA_WIDTH = 86;
constexpr int CLEAR_TEXT_INSET = 14;
// How long "已复制" stands on the copy button.
constexpr int COPIED_MS = 1500;

// The text is escaped, so markup in an event's field shows as plain characters; the colour goes in
// as it is. Both places are filled by one arg() call, so a "%1" inside the text is not taken for a
// placeholder.
QString span(const std::string& colour, const std::string& text) {
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(qs(colour), qs(html_escape(text)));
}

// Rich text of a renderer, or nothing when the event cannot be rendered: one bad field
// must not cost the card.
std::string safe_html(std::string (*render)(const Json&, const Theme&), const Json& event, const Theme& theme) {
    // A renderer that throws leaves a line on stderr and an empty string. The constructor then
    // shows an empty detail label, or leaves the conditions line out.
    try {
        return render(event, theme);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "通知卡片详情无法显示：%s\n", error.what());
        return {};
    }
}

QLabel* rich_label(const QString& html, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setFont(font);
    // Presses anywhere but on the buttons belong to the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// --- FloatingCard ---------------------------------------------------------------------

FloatingCard::FloatingCard(const Theme& theme, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      theme_(theme) {
    // Works with WindowDoesNotAcceptFocus: showing the card must not take the keyboard from the
    // window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The size is fixed because the manager stacks by height(); a layout that could grow the card
    // would make neighbours overlap.
    setFixedSize(size);
    // Animates the widget's `pos` property, so while it runs it owns the card's position. As a
    // child of the card it is deleted with it.
    slide_ = new QPropertyAnimation(this, "pos", this);
    slide_->setDuration(SLIDE_MS);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
}

// The card is moved to its starting point before it is shown, so it does not flash at an older
// position. For a target x of 1000 it appears at 1044 and glides left by 44 px; y stays the same.
void FloatingCard::slide_in(QPoint target) {
    target_ = target;
    const QPoint start(target.x() + SLIDE_DISTANCE, target.y());
    slide_->stop();
    move(start);
    QWidget::show();
    slide_->setStartValue(start);
    slide_->setEndValue(target);
    slide_->start();
}

// The slide must stop before the move: a running animation would put the card back on its old path
// at its next step.
void FloatingCard::place(QPoint target) {
    target_ = target;
    slide_->stop();
    move(target);
}

void FloatingCard::show_at(QPoint target) {
    place(target);
    QWidget::show();
}

bool FloatingCard::sliding() const { return slide_->state() == QAbstractAnimation::Running; }

// --- Toast ----------------------------------------------------------------------------

int Toast::natural_height(const Json& payload) { return vorantis::natural_height(payload); }

// Takes the payload over and fixes the height; the contents come from the constructor that calls
// this one. Mouse tracking makes move events arrive with no button held, which the hover of the
// painted close box depends on.
Toast::Toast(const Theme& theme, Json payload, int height, const std::string& accent, QWidget* parent)
    : FloatingCard(theme, QSize(TOAST_WIDTH, height), parent), payload_(std::move(payload)), accent_(qs(accent)) {
    setMouseTracking(true);
}

// The payload is copied here, not moved, because the same argument list also measures it and the
// order of evaluation is not fixed. `theme.muted` only stands in until the event's kind gives the
// real accent below.
Toast::Toast(const Theme& theme, Json payload, QWidget* parent)
    : Toast(theme, payload, vorantis::natural_height(payload), theme.muted, parent) {
    // Drawn from a bounded copy; the card keeps the event as it came.
    const Json shown = display_copy(payload_);
    const std::string type = read_text(shown, "event_type");
    const KindStyle style = kind_style(type);
    const std::string& accent = color(theme_, style.token);
    // Must be set before any button is made: make_card_button() writes the accent into the
    // button's style sheet, and a later change would not reach it.
    accent_ = QColor(qs(accent));
    revoked_ = is_revoked_kind(type);

    const Fonts& fonts = theme_.fonts;
    QVBoxLayout* column = make_column();

    head_ = make_head_line(style.label, accent, row_time(read_text(shown, "occurred_at")), theme_.text);
    head_->setObjectName(QStringLiteral("ToastHead"));
    // Kept without a tag, so that mark_withdrawn() can build the marked line from it.
    head_html_ = head_->text();
    column->addWidget(head_);

    auto* code_row = new QHBoxLayout();
    code_row->setSpacing(12);
    auto* code = new QLabel(this);
    code->setObjectName(QStringLiteral("ToastCode"));
    code->setTextFormat(Qt::PlainText);
    // The code as the list shows it, in its stored order whatever letters it holds.
    code->setText(qs(left_to_right_run(display_code(read_text(payload_, "code")))));
    code->setFont(qfont(fonts.mono, FONT_CODE, QFont::Bold));
    // Only the colour belongs in this style sheet. A font set here would win over setFont(), and
    // the strike-out of mark_withdrawn() would not show.
    code->setStyleSheet(QStringLiteral("color: ") + qs(theme_.text) + QStringLiteral(";"));
    code_row->addWidget(code);
    code_ = code;
    // The summary of late events names a count, not a stock: nothing to copy there.
    if (type != event_type::BACKFILL) code_text_ = qs(display_code(read_text(payload_, "code")));
    // Without a code to copy the label lets presses through, and they count as clicks on the
    // card's body. With one, it must receive the mouse itself for the cursor, the tooltip and the
    // event filter.
    if (code_text_.isEmpty()) {
        code->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        // A click on the code copies it as the button does.
        code->setCursor(Qt::PointingHandCursor);
        code->setToolTip(QStringLiteral("点击复制代码"));
        code->installEventFilter(this);
    }
    if (const std::string name = read_text(shown, "name"); !name.empty()) {
        auto* name_label = new QLabel(this);
        name_label->setTextFormat(Qt::PlainText);
        name_label->setText(qs(name));
        name_label->setFont(qfont(fonts.body, FONT_NAME));
        name_label->setStyleSheet(QStringLiteral("color: ") + qs(theme_.sub) + QStringLiteral(";"));
        name_label->setMinimumWidth(1);  // an over-long name gives way
        name_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        code_row->addWidget(name_label);
    }
    code_row->addStretch(1);
    column->addLayout(code_row);

    // The detail label is added even when its text is empty; the conditions line below is added
    // only when there is something to show. Both are rendered from the bounded copy.
    auto* detail = rich_label(qs(safe_html(&detail_html, shown, theme_)), qfont(fonts.mono, FONT_DETAIL), this);
    detail->setObjectName(QStringLiteral("ToastDetail"));
    column->addWidget(detail);
    if (const std::string conditions = safe_html(&conditions_html, shown, theme_); !conditions.empty()) {
        auto* line = rich_label(qs(conditions), qfont(fonts.mono, FONT_CONDITION), this);
        line->setObjectName(QStringLiteral("ToastConditions"));
        column->addWidget(line);
    }
    // Takes up the spare height, so the buttons sit at the bottom of the fixed-size card.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // On a card without a code `copy_button_` stays nullptr, which is what copy_button() reports.
    if (!code_text_.isEmpty()) {
        copy_button_ = make_card_button(QStringLiteral("复制代码"), QStringLiteral("ToastCopy"));
        connect(copy_button_, &QPushButton::clicked, this, &Toast::copy_code);
        buttons->addWidget(copy_button_);
    }
    buttons->addWidget(make_close_button());
    column->addLayout(buttons);
}

// Reached from the button and from a click on the code. The timer is made at the first copy, after
// the null check on the button, so its callback can use the button without checking again.
void Toast::copy_code() {
    if (code_text_.isEmpty()) return;
    QGuiApplication::clipboard()->setText(code_text_);
    if (copy_button_ == nullptr) return;
    copy_button_->setText(QStringLiteral("已复制"));
    if (copied_timer_ == nullptr) {
        copied_timer_ = new QTimer(this);
        copied_timer_->setSingleShot(true);
        connect(copied_timer_, &QTimer::timeout, this,
                [this] { copy_button_->setText(QStringLiteral("复制代码")); });
    }
    // Restarting a running single-shot timer drops its old deadline: copies at 0 s and 1 s bring
    // the old label back at 2.5 s, not at 1.5 s.
    copied_timer_->start(COPIED_MS);  // a second copy keeps the word up from now
}

// Returning true ends the press here. Passed on, it could reach the card's mousePressEvent and
// open the event as well as copy its code. Other events and buttons take the usual way.
bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == code_ && !code_text_.isEmpty() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        copy_code();
        return true;
    }
    return FloatingCard::eventFilter(watched, event);
}

// Installs the layout on the card itself. A widget holds one layout, so call this once per card.
QVBoxLayout* Toast::make_column() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(CARD_LEFT, CARD_V, CARD_RIGHT, CARD_V);
    column->setSpacing(6);
    return column;
}

// The gap is made of non-breaking spaces because rich text folds a run of ordinary ones into one.
QLabel* Toast::make_head_line(const std::string& label, const std::string& label_colour, const std::string& clock,
                              const std::string& clock_colour) {
    return rich_label(span(label_colour, label) + QStringLiteral("&nbsp;&nbsp;&nbsp;") + span(clock_colour, clock),
                      qfont(theme_.fonts.body, FONT_KIND, QFont::Bold, 1.0), this);
}

// The button only asks. Closing the card here would leave the manager with a pointer to it in
// `cards_` and a hole in the stack.
QPushButton* Toast::make_close_button() {
    auto* close = make_card_button(QStringLiteral("关闭"), QStringLiteral("ToastClose"));
    connect(close, &QPushButton::clicked, this, [this] { emit close_requested(this); });
    return close;
}

// Marking is one-way and a second call does nothing. The null checks are for cards built through
// the protected constructor, which have neither a head line nor a code label here; on those only
// the bar changes.
void Toast::mark_withdrawn() {
    if (marked_withdrawn_) return;
    marked_withdrawn_ = true;
    if (head_ != nullptr) {
        // The tag in the text colour on the colour of withdrawals, as on the list's row.
        head_->setText(head_html_ +
                       QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:%1; background-color:%2\">"
                                      "&nbsp;%3&nbsp;</span>")
                           .arg(qs(theme_.text), qs(theme_.revoke), qs(WITHDRAWN_TAG)));
    }
    if (code_ != nullptr) {
        QFont struck = code_->font();
        struck.setStrikeOut(true);
        code_->setFont(struck);
    }
    // The labels repaint themselves when their text or font is set, but the bar is painted by the
    // card and needs this call.
    update();
}

// The rules are tied to the object name, so they apply to this button alone. The accent is read
// now, for the hover border. The first body font is used, with a check for an empty list because
// front() on one is undefined.
QPushButton* Toast::make_card_button(const QString& text, const QString& object_name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(CLOSE_BUTTON_HEIGHT);
    button->setMinimumWidth(CLOSE_BUTTON_MIN_WIDTH);
    const QString first_body = theme_.fonts.body.empty() ? QString() : qs(theme_.fonts.body.front());
    button->setStyleSheet(QStringLiteral("QPushButton#%7 { font-family: %1; font-size: 15px; color: %2; "
                                         "background: %3; border: 1px solid %4; padding: 4px 18px; }\n"
                                         "QPushButton#%7:hover { color: %5; border-color: %6; }")
                              .arg(first_body, qs(theme_.sub), qs(theme_.surface_hover), qs(theme_.line),
                                   qs(theme_.text), accent_.name(QColor::HexRgb).toUpper(), object_name));
    return button;
}

QRect Toast::close_box() const { return QRect(width() - CLOSE_BOX, 0, CLOSE_BOX, CLOSE_BOX); }

void Toast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor line = theme_color(theme_, "line");
    painter.fillRect(rect(), theme_color(theme_, "surface"));
    painter.fillRect(QRect(0, 0, width(), 1), line);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    // Painted after the frame lines, so the bar covers their left ends. A card is in the
    // withdrawal colour for either reason: its own event is a withdrawal, or a later one withdrew
    // it.
    painter.fillRect(QRect(0, 0, BAR_WIDTH, height()),
                     revoked_ || marked_withdrawn_ ? theme_color(theme_, "revoke") : accent_);

    QPen pen(theme_color(theme_, close_hover_ ? "text" : "muted"), 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The cross is centred 17 px from the box's left edge and from the top, with arms of 5 px each
    // way: vertically it runs from 12 to 22.
    const int cx = width() - CLOSE_BOX + 17;
    const int cy = 17;
    painter.drawLine(QPointF(cx - 5, cy - 5), QPointF(cx + 5, cy + 5));
    painter.drawLine(QPointF(cx + 5, cy - 5), QPointF(cx - 5, cy + 5));
}

void Toast::mouseMoveEvent(QMouseEvent* event) {
    const bool hover = close_box().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the box's edge, not at each move.
    if (hover != close_hover_) {
        close_hover_ = hover;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

// No move event comes once the pointer is outside the card, so without this the cross would stay
// lit.
void Toast::leaveEvent(QEvent* event) {
    if (close_hover_) {
        close_hover_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}

// Gets the presses its children leave to it: the labels are transparent to the mouse, the buttons
// keep their own.
void Toast::mousePressEvent(QMouseEvent* event) {
    if (close_box().contains(event->position().toPoint())) {
        emit close_requested(this);
    } else {
        emit body_clicked();
    }
}

// --- OverflowCard ---------------------------------------------------------------------

OverflowCard::OverflowCard(const Theme& theme, int count, QWidget* parent)
    : FloatingCard(theme, QSize(TOAST_WIDTH, OVERFLOW_HEIGHT), parent), count_(count) {
    setMouseTracking(true);
}

void OverflowCard::set_count(int count) {
    count_ = count;
    update();
}

// Used for painting, hover and presses alike, so a change of its size keeps the three in step.
QRect OverflowCard::clear_area() const { return QRect(width() - CLEAR_AREA_WIDTH, 0, CLEAR_AREA_WIDTH, height()); }

void OverflowCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), theme_color(theme_, "surface_hover"));
    painter.fillRect(QRect(0, 0, BAR_WIDTH, OVERFLOW_HEIGHT), theme_color(theme_, "accent"));

    painter.setPen(theme_color(theme_, "sub"));
    painter.setFont(qfont(theme_.fonts.body, 12));
    painter.drawText(QRect(BAR_WIDTH + 14, 0, 200, OVERFLOW_HEIGHT), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("另有 %1 条未查看").arg(count_));

    painter.setPen(theme_color(theme_, clear_hover_ ? "text" : "muted"));
    painter.setFont(qfont(theme_.fonts.body, 13));
    painter.drawText(clear_area().adjusted(0, 0, -CLEAR_TEXT_INSET, 0), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("全部关闭"));
}

void OverflowCard::mouseMoveEvent(QMouseEvent* event) {
    const bool hover = clear_area().contains(event->position().toPoint());
    if (hover != clear_hover_) {
        clear_hover_ = hover;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void OverflowCard::leaveEvent(QEvent* event) {
    if (clear_hover_) {
        clear_hover_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}

// The whole card is active: what is not the clear strip opens the list.
void OverflowCard::mousePressEvent(QMouseEvent* event) {
    if (clear_area().contains(event->position().toPoint())) {
        emit clear_requested();
    } else {
        emit open_requested();
    }
}

// --- ToastManager ---------------------------------------------------------------------

ToastManager::ToastManager(const Theme& theme, std::function<void()> on_open, QObject* parent)
    : QObject(parent), theme_(&theme), on_open_(std::move(on_open)) {}

// The cards are created without a parent, so the manager must delete them. The outage card is not
// deleted separately because it is also in `cards_`; a second delete would be a double free.
ToastManager::~ToastManager() {
    for (Toast* card : cards_) delete card;
    delete overflow_;
}

void ToastManager::set_area_provider(AreaProvider provider) { area_provider_ = std::move(provider); }

// Asked anew at each layout and not cached, so a changed screen or taskbar counts from the next
// one. The fixed rectangle serves when there is no screen at all.
QRect ToastManager::area() const {
    if (area_provider_) return area_provider_();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

ToastManager::Anchor ToastManager::anchor() const {
    const QRect a = area();
    const StackAnchor s = stack_anchor(Area{a.left(), a.top(), a.width(), a.height()});
    return {s.x, s.bottom};
}

// In the order of `cards_`, bottom first. Positions and fold indices worked out from this list are
// used directly as indices into `cards_`.
std::vector<int> ToastManager::heights() const {
    std::vector<int> out;
    out.reserve(cards_.size());
    for (const Toast* card : cards_) out.push_back(card->height());
    return out;
}

void ToastManager::show(const Json& payload) {
    push(make_card(payload));
}

// The card has no parent and is not yet wired or in `cards_`; the caller must do both.
Toast* ToastManager::make_card(const Json& payload) const {
    auto* card = new Toast(*theme_, payload);
    // A withdrawal may come before what it withdraws (a catch-up): the card says so from the start.
    if (const std::string id = read_text(payload, "event_id"); !id.empty() && withdrawn_.contains(id))
        card->mark_withdrawn();
    return card;
}

void ToastManager::mark_withdrawn(const std::string& event_id) {
    // An empty id would match cards whose payload has none, and mark them all.
    if (event_id.empty()) return;
    // Remembered even when a card is open now: set_theme() builds cards again from their payloads
    // and finds the mark here.
    withdrawn_.insert(event_id);
    for (Toast* card : cards_)
        if (read_text(card->payload(), "event_id") == event_id) card->mark_withdrawn();
}

void ToastManager::show_outage(Instant since, Instant now, std::optional<Instant> retry_due) {
    if (outage_ != nullptr) {
        // In its place: the card does not move up for new minutes.
        outage_->set_retry(retry_due);
        outage_->set_now(now);
        return;
    }
    adopt_outage(new OutageCard(*theme_, since, now, retry_due));
    push(outage_);
}

// Used for a new outage card and for one rebuilt in another theme, so both forward their reconnect
// request. wire() still has to connect the rest.
void ToastManager::adopt_outage(OutageCard* card) {
    outage_ = card;
    connect(card, &OutageCard::reconnect_requested, this, &ToastManager::reconnect_requested);
}

void ToastManager::close_outage() {
    // Does nothing when the user has closed the card already; dismiss() resets `outage_`.
    if (outage_ != nullptr) dismiss(outage_);
}

void ToastManager::wire(Toast* card) {
    connect(card, &Toast::close_requested, this, &ToastManager::dismiss);
    connect(card, &Toast::body_clicked, this, [this, card] { open_card(card); });
}

// Cards that must stay are flagged in `stays`, in the order of heights(). A folded card is
// destroyed and only counted; the count grows here and goes back to 0 in clear_all(), not when a
// single card is dismissed.
void ToastManager::push(Toast* card) {
    std::vector<bool> stays;
    for (const Toast* visible : cards_) stays.push_back(!visible->foldable());
    const std::vector<std::size_t> fold = cards_to_fold(area().height(), heights(), stays, card->height());
    // Highest index first, so the lower indices still name their cards.
    for (auto it = fold.rbegin(); it != fold.rend(); ++it) {
        Toast* folded = cards_[*it];
        cards_.erase(cards_.begin() + static_cast<std::ptrdiff_t>(*it));
        folded->close();
        folded->deleteLater();
        ++overflow_count_;
    }
    relayout();

    wire(card);
    // Must come before heights() is read below: the last position is then the new card's own, on
    // top of the stack.
    cards_.push_back(card);
    const Anchor at = anchor();
    card->slide_in(QPoint(at.x, stack_positions(at.bottom, heights()).back()));
    // Last, because the summary card is placed above the stack, the new card included.
    sync_overflow();
}

void ToastManager::dismiss(Toast* card) {
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    // A card no longer in the stack is ignored, so a second request for one already waiting to be
    // deleted does no harm. The pointer is only compared up to here.
    if (it == cards_.end()) return;
    cards_.erase(it);
    if (card == outage_) outage_ = nullptr;
    card->close();
    // The request comes from the card's own handler: delete it once that has returned.
    card->deleteLater();
    relayout();
}

// Moves the cards without a slide and ends any slide still running at its new target.
void ToastManager::relayout() {
    const Anchor at = anchor();
    const std::vector<int> tops = stack_positions(at.bottom, heights());
    for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->place(QPoint(at.x, tops[i]));
}

// Brings the summary card in line with the count: removed at 0, slid in when it first appears,
// otherwise updated and moved in place. The pointer is cleared at once because the deletion comes
// later.
void ToastManager::sync_overflow() {
    if (overflow_count_ <= 0) {
        if (overflow_ != nullptr) {
            overflow_->close();
            overflow_->deleteLater();
            overflow_ = nullptr;
        }
        return;
    }
    const Anchor at = anchor();
    const QPoint target(at.x, overflow_y(at.bottom, heights()));
    if (overflow_ == nullptr) {
        overflow_ = make_overflow(overflow_count_);
        overflow_->slide_in(target);
    } else {
        overflow_->set_count(overflow_count_);
        overflow_->place(target);
    }
}

OverflowCard* ToastManager::make_overflow(int count) {
    auto* card = new OverflowCard(*theme_, count);
    connect(card, &OverflowCard::open_requested, this, &ToastManager::open);
    connect(card, &OverflowCard::clear_requested, this, &ToastManager::clear_all);
    return card;
}

// May run inside the summary card's own press handler, so that card too is deleted later, by
// sync_overflow(). The count must be 0 before that call, or the summary would be kept.
void ToastManager::clear_all() {
    for (Toast* card : cards_) {
        card->close();
        card->deleteLater();
    }
    cards_.clear();
    outage_ = nullptr;
    overflow_count_ = 0;
    // A withdrawal marks a card of its event that is open or yet to come; with every card gone
    // (a reset, the 09:00 clean-up, "关闭所有通知") nothing is left to mark.
    withdrawn_.clear();
    sync_overflow();
}

// Keeps a pointer to the theme, and cards hold a reference to it, so the theme must outlive both.
// A reference cannot be pointed elsewhere, which is why the cards are rebuilt and not recoloured.
void ToastManager::set_theme(const Theme& theme) {
    theme_ = &theme;
    // A change of colours must not cost the user the alerts not yet read: each card is built
    // again in the new theme and put where the old one is going, in the same order.
    for (Toast*& card : cards_) {
        Toast* fresh = nullptr;
        if (card == outage_) {
            OutageCard* outage = outage_->rebuilt(theme);
            adopt_outage(outage);
            fresh = outage;
        } else {
            fresh = make_card(card->payload());  // in the theme just set, its withdrawal marked
        }
        wire(fresh);
        // Uses the target and not the current position, so a card caught in the middle of a slide
        // is replaced at the place it was heading for.
        fresh->show_at(card->target());
        card->close();
        card->deleteLater();
        // Writes through the reference into the same slot, which keeps the stacking order.
        card = fresh;
    }
    if (overflow_ != nullptr) {
        OverflowCard* fresh = make_overflow(overflow_count_);
        fresh->show_at(overflow_->target());
        overflow_->close();
        overflow_->deleteLater();
        overflow_ = fresh;
    }
}

void ToastManager::open() {
    // Calling an empty std::function throws, and the callback is optional.
    if (on_open_) on_open_();
}

void ToastManager::set_card_handler(CardHandler handler) {
    card_handler_ = std::move(handler);
}

// A click does not dismiss the card by itself; that is left to the handler.
void ToastManager::open_card(const Toast* card) {
    if (!card_handler_) {
        open();
        return;
    }
    const Json payload = card->payload();  // the handler may close cards
    card_handler_(payload);
}

}  // namespace vorantis
