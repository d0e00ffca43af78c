#include "widgets/signal_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cstdio>
#include <exception>

#include "common/text.h"
#include "widgets/fonts.h"
#include "widgets/qt_text.h"
#include "visual/conditions.h"
#include "visual/display.h"

namespace vorantis {

namespace {

QLabel* plain_label(const std::string& text, const char* object_name, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Service texts are shown as they are, never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    label->setObjectName(QString::fromUtf8(object_name));
    label->setFont(font);
    return label;
}

// The detail and conditions lines joined; a field that cannot be rendered drops its line
// rather than the row.
std::string row_detail(const Json& event, const Theme& theme) {
    std::string out;
    for (auto* render : {&detail_html, &conditions_html}) {
        std::string part;
        try {
            part = render(event, theme);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "信号行详情无法显示：%s\n", error.what());
        }
        if (part.empty()) continue;
        if (!out.empty()) out += "&nbsp;&nbsp;";
        out += part;
    }
    return out;
}

}  // namespace

std::string row_time(const std::string& occurred_at) {
    if (code_point_count(occurred_at) >= 19) return code_point_slice(occurred_at, 11, 8);
    return occurred_at;
}

SignalRow::SignalRow(const Theme& theme, Json event, QWidget* parent)
    : QWidget(parent), theme_(theme), event_(std::move(event)) {
    // Drawn from a bounded copy; the row keeps the event as it came.
    const Json shown = display_copy(event_);
    const std::string type = read_text(shown, "event_type");
    const KindStyle style = kind_style(type);
    withdrawn_ = is_revoked_kind(type);
    kind_color_ = theme_color(theme_, style.token);

    setFixedHeight(Metrics::row_height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Metrics::pad_x + Metrics::accent_bar_width + 12, 0, Metrics::pad_x, 0);
    layout->setSpacing(Metrics::gutter);

    const Fonts& fonts = theme_.fonts;
    auto* time = plain_label(row_time(read_text(shown, "occurred_at")), "RowTime",
                             qfont(fonts.mono, Metrics::row_font), this);
    time->setFixedWidth(TIME_WIDTH);
    layout->addWidget(time);

    auto* kind = plain_label(style.label, "RowKind", qfont(fonts.body, Metrics::row_font, QFont::Bold, 1.0), this);
    kind->setStyleSheet(QStringLiteral("color: %1;").arg(qs(color(theme_, style.token))));
    kind->setFixedWidth(KIND_WIDTH);
    layout->addWidget(kind);

    QFont code_font = qfont(fonts.mono, Metrics::row_font, QFont::Bold);
    code_font.setStrikeOut(withdrawn_);
    auto* code = plain_label(read_text(shown, "code"), "RowCode", code_font, this);
    code->setFixedWidth(CODE_WIDTH);
    layout->addWidget(code);

    auto* name = plain_label(read_text(shown, "name"), "RowName", qfont(fonts.body, Metrics::row_font), this);
    // An over-long name gives way before the detail does.
    name->setMinimumWidth(1);
    layout->addWidget(name);

    layout->addStretch(1);

    auto* detail = new QLabel(this);
    detail->setTextFormat(Qt::RichText);
    detail->setText(qs(row_detail(shown, theme_)));
    detail->setObjectName(QStringLiteral("RowDetail"));
    detail->setFont(qfont(fonts.mono, Metrics::row_font));
    detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(detail);

    if (withdrawn_) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(REVOKED_OPACITY);
        setGraphicsEffect(effect);
    }
}

void SignalRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    if (!withdrawn_) painter.fillRect(rect(), theme_color(theme_, "surface"));
    painter.fillRect(QRect(Metrics::pad_x, 0, Metrics::accent_bar_width, height()),
                     withdrawn_ ? theme_color(theme_, "revoke") : kind_color_);
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme_color(theme_, "line"));
}

}  // namespace vorantis
