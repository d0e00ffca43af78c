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

QLabel* plain_label(const QString& text, const QFont& font, const std::string& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: ") + qs(colour) + QStringLiteral(";"));
    // Presses anywhere but on the button belong to the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

OutageCard::OutageCard(const Theme& theme, Instant since, Instant now, QWidget* parent)
    : Toast(theme, outage_event(since), OUTAGE_CARD_HEIGHT, theme.offline, parent), since_(since), now_(now) {
    const Fonts& fonts = theme_.fonts;
    QVBoxLayout* column = make_column();
    // Quiet: the title in muted, the time in sub, no accent anywhere.
    column->addWidget(make_head_line(std::string(OUTAGE_TITLE), theme_.muted,
                                     row_time(read_text(payload(), "occurred_at")), theme_.sub));
    line_ = plain_label(QString(), qfont(fonts.body, FONT_LINE), theme_.text, this);
    line_->setObjectName(QStringLiteral("OutageLine"));
    column->addWidget(line_);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout();
    auto* hint = plain_label(qs(std::string(OUTAGE_HINT)), qfont(fonts.body, FONT_HINT), theme_.sub, this);
    hint->setObjectName(QStringLiteral("OutageHint"));
    bottom->addWidget(hint, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(make_close_button());
    column->addLayout(bottom);
    set_now(now);
}

Toast* OutageCard::rebuilt(const Theme& theme) const {
    return new OutageCard(theme, since_, now_);
}

void OutageCard::set_now(Instant now) {
    now_ = now;
    line_->setText(qs(outage_line(since_, now)));
}

QString OutageCard::line_text() const {
    return line_->text();
}

}  // namespace vorantis
