/*
 * Fills a Toast with the outage's texts and two buttons, and rewrites two of the labels as time
 * passes. Both derive from since_, now_ and retry_due_, and the card reads no clock: the owner
 * passes the time through set_now and the next attempt through set_retry. Reconnecting is left to
 * the owner too, who is told by a signal.
 */
#include "widgets/outage_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "visual/outage.h"
#include "visual/stacking.h"
#include "widgets/fonts.h"
#include "widgets/qt_text.h"
#include "widgets/signal_row.h"

namespace vorantis {

namespace {

constexpr int FONT_LINE = 20;
constexpr int FONT_HINT = 15;
constexpr int BUTTON_SPACING = 8;

QLabel* plain_label(const QString& text, const QFont& font, const std::string& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Fixed before the text is set, so that characters that look like markup are shown as they
    // are.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: ") + qs(colour) + QStringLiteral(";"));
    // Presses anywhere but on the button belong to the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

OutageCard::OutageCard(const Theme& theme, Instant since, Instant now, std::optional<Instant> retry_due,
                       QWidget* parent)
    : Toast(theme, outage_event(since), OUTAGE_CARD_HEIGHT, theme.offline, parent),
      since_(since),
      now_(now),
      retry_due_(retry_due) {
    const Fonts& fonts = theme_.fonts;
    QVBoxLayout* column = make_column();
    // Quiet: the title in muted, the time in sub, no accent anywhere.
    column->addWidget(make_head_line(std::string(OUTAGE_TITLE), theme_.muted,
                                     row_time(read_text(payload(), "occurred_at")), theme_.sub));
    // Starts empty, like retry_ below; set_now at the end of the constructor writes both.
    line_ = plain_label(QString(), qfont(fonts.body, FONT_LINE), theme_.text, this);
    line_->setObjectName(QStringLiteral("OutageLine"));
    column->addWidget(line_);
    auto* hint = plain_label(qs(std::string(OUTAGE_HINT)), qfont(fonts.body, FONT_HINT), theme_.sub, this);
    hint->setObjectName(QStringLiteral("OutageHint"));
    column->addWidget(hint);
    // Takes up the spare height, which keeps the button row at the bottom edge.
    column->addStretch(1);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(BUTTON_SPACING);
    retry_ = plain_label(QString(), qfont(fonts.mono, FONT_HINT), theme_.sub, this);
    retry_->setObjectName(QStringLiteral("OutageRetry"));
    bottom->addWidget(retry_, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    reconnect_ = make_card_button(qs(std::string(OUTAGE_RECONNECT)), QStringLiteral("OutageReconnect"));
    reconnect_->setToolTip(QStringLiteral("不等重试间隔，马上重新连接服务"));
    // Signal to signal: a click neither closes the card nor changes its countdown.
    connect(reconnect_, &QPushButton::clicked, this, &OutageCard::reconnect_requested);
    bottom->addWidget(reconnect_);
    bottom->addWidget(make_close_button());
    column->addLayout(bottom);
    // Has to stay after both labels are created, since it writes to them through their pointers.
    set_now(now);
}

// The new card has no parent, so the caller owns it until it is given one. Connections made to
// this card from outside are not carried over, and this card itself is left as it is.
OutageCard* OutageCard::rebuilt(const Theme& theme) const {
    return new OutageCard(theme, since_, now_, retry_due_);
}

void OutageCard::set_now(Instant now) {
    // Kept so that a later set_retry and rebuilt work from the same moment as the lines on show.
    now_ = now;
    line_->setText(qs(outage_line(since_, now)));
    retry_->setText(qs(retry_countdown_text(retry_due_, now)));
}

void OutageCard::set_retry(std::optional<Instant> due) {
    retry_due_ = due;
    // Counts from the stored now_, not from the present: a due time 30 s after the last set_now is
    // worked out as 30 s away, even if some seconds have passed since. The outage line does not
    // depend on the due time and stays.
    retry_->setText(qs(retry_countdown_text(retry_due_, now_)));
}

QString OutageCard::line_text() const {
    return line_->text();
}

QString OutageCard::retry_text() const {
    return retry_->text();
}

}  // namespace vorantis
