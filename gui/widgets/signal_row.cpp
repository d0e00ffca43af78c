/*
 * Turns one list event into a painted row in two stages. row_look reads the event into a RowLook
 * of plain texts, detail HTML and a colour, and row_detail_document lays that HTML out; paint_row
 * then draws from both without touching the event again. Horizontal positions of the tag, name and
 * detail come from row_columns, which painting, the tag and the elision test share, so that they
 * agree for the same rect, look and document. The row's fonts are built once in RowFonts and
 * passed in, since measuring and drawing must use the same ones.
 */
#include "widgets/signal_row.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "common/text.h"
#include "visual/conditions.h"
#include "visual/display.h"
#include "visual/window_fit.h"
#include "widgets/fonts.h"
#include "widgets/qt_text.h"

namespace vorantis {

namespace {

// The detail and conditions lines joined; a field that cannot be rendered drops its line
// rather than the row.
std::string row_detail(const Json& event, const Theme& theme) {
    std::string out;
    for (auto* render : {&detail_html, &conditions_html}) {
        std::string part;
        // The assignment happens only if the renderer returns, so after an exception the part is
        // still empty and the check below skips it; the other line is still tried.
        try {
            part = render(event, theme);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "信号行详情无法显示：%s\n", error.what());
        }
        if (part.empty()) continue;
        // Both parts are HTML, where plain blanks would collapse into one; non-breaking ones keep
        // the gap.
        if (!out.empty()) out += "&nbsp;&nbsp;";
        out += part;
    }
    return out;
}

constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;

// One plain text in its column, clipped to it.
void draw_text(QPainter& painter, const QRect& column, const QFont& font, const QColor& colour, const QString& text) {
    // The font and pen set here stay on the painter, so each call passes its own.
    if (text.isEmpty() || column.width() <= 0) return;
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(column, TEXT_FLAGS, text);
}

}  // namespace

// code_struck is copied from code, so code must stay declared before it: members are initialised
// in declaration order, whatever the order of this list.
RowFonts::RowFonts(const Theme& theme)
    : time(qfont(theme.fonts.mono, Metrics::row_font)),
      kind(qfont(theme.fonts.body, Metrics::row_font, QFont::Bold, 1.0)),
      code(qfont(theme.fonts.mono, Metrics::row_font, QFont::Bold)),
      code_struck(code),
      name(qfont(theme.fonts.body, Metrics::row_font)),
      detail(qfont(theme.fonts.mono, Metrics::row_font)),
      tag(qfont(theme.fonts.body, RowTag::FONT_SIZE, QFont::Bold, 1.0)) {
    code_struck.setStrikeOut(true);
}

std::string row_time(const std::string& occurred_at) {
    // Counted in code points, so a multi-byte character is never cut. Offset 11 skips ten
    // characters of date and one separator; the eight after it are HH:MM:SS, which end at
    // character 19, hence the minimum length.
    if (code_point_count(occurred_at) >= 19) return code_point_slice(occurred_at, 11, 8);
    return occurred_at;
}

// Leaves `revoked` false: that mark is not part of the event, and the caller sets it before
// painting.
RowLook row_look(const Json& event, const Theme& theme) {
    // Drawn from a bounded copy; the list keeps the event as it came.
    const Json shown = display_copy(event);
    const std::string type = read_text(shown, "event_type");
    const KindStyle style = kind_style(type);
    RowLook look;
    look.time = qs(row_time(read_text(shown, "occurred_at")));
    look.kind = qs(style.label);
    // From the event itself: the bounded copy shows invisible characters as U+FFFD.
    const std::string code = display_code(read_text(event, "code"));
    look.code = qs(code);
    look.code_drawn = qs(left_to_right_run(code));
    look.name = qs(read_text(shown, "name"));
    look.detail_html = qs(row_detail(shown, theme));
    look.kind_color = theme_color(theme, style.token);
    look.withdrawn = is_revoked_kind(type);
    return look;
}

QString row_detail_text(const RowLook& look) {
    QString detail = QTextDocumentFragment::fromHtml(look.detail_html).toPlainText();
    detail.replace(QChar::Nbsp, QLatin1Char(' '));
    // Folds each run of blanks and line breaks into one space, so the double gap between the
    // detail and conditions lines becomes a single one.
    return detail.simplified();
}

QString row_plain_text(const RowLook& look) {
    QStringList parts;
    const QString kind = look.revoked ? look.kind + QLatin1Char(' ') + qs(WITHDRAWN_TAG) : look.kind;
    // Empty parts are left out before joining, so a missing name does not leave two spaces in a
    // row.
    for (const QString& part : {look.time, kind, look.code, look.name, row_detail_text(look)})
        if (!part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

std::unique_ptr<QTextDocument> row_detail_document(const RowLook& look, const RowFonts& fonts) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(fonts.detail);
    QTextOption option = doc->defaultTextOption();
    option.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lines break only where the text itself breaks, never for lack of width; elision relies on
    // the detail being one line.
    option.setWrapMode(QTextOption::ManualWrap);
    doc->setDefaultTextOption(option);
    doc->setHtml(look.detail_html);
    // Done after setHtml, which replaces the document's content. Without a margin the document's
    // width is that of its text, which row_columns takes as the detail's natural width.
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setMargin(0);
    doc->rootFrame()->setFrameFormat(frame);
    // Laid out in its natural width, rounded up to whole pixels, as a label of that text is.
    doc->setTextWidth(-1);
    // Right alignment needs a definite width to align in. A natural width of 120.3 becomes 121, so
    // the later cast of textWidth to int loses nothing.
    doc->setTextWidth(std::ceil(doc->size().width()));
    return doc;
}

namespace {

constexpr QChar ELLIPSIS(0x2026);

int ellipsis_width(const RowFonts& fonts) {
    return static_cast<int>(std::ceil(QFontMetricsF(fonts.detail).horizontalAdvance(ELLIPSIS)));
}

// Where the detail is cut for its ellipsis: the last character boundary at most `limit` px
// into its line, blanks before it left out.
int elide_cut(const QTextDocument& detail, int limit) {
    const QTextBlock block = detail.begin();
    QTextLayout* layout = block.layout();
    // With no room or no laid-out line the cut is at 0, and the ellipsis stands alone.
    if (limit <= 0 || layout == nullptr || layout->lineCount() == 0) return 0;
    const QTextLine line = layout->lineAt(0);
    const QString text = block.text();
    int at = line.xToCursor(limit, QTextLine::CursorBetweenCharacters);
    // xToCursor gives the nearest boundary, which may lie past the limit: with boundaries at 42
    // and 51 and a limit of 50 it picks 51, and the loop steps back to 42. Testing `at` first
    // keeps the index at - 1 valid.
    while (at > 0 && (line.cursorToX(at) > limit || text.at(at - 1).isSpace()))
        at = layout->previousCursorPosition(at);
    return std::max(0, static_cast<int>(std::floor(line.cursorToX(at))));
}

struct RowColumns {
    int tag_left = 0;
    int tag_width = 0;  // 0: no tag
    int name_left = 0;
    int detail_left = 0;
    RowSplit split;
};

int tag_width(const RowFonts& fonts) {
    return static_cast<int>(std::ceil(QFontMetricsF(fonts.tag).horizontalAdvance(qs(WITHDRAWN_TAG)))) +
           2 * RowTag::PAD_X;
}

RowColumns row_columns(const QRect& rect, const RowFonts& fonts, const RowLook& look,
                       const QTextDocument& detail) {
    RowColumns out;
    // Must match the steps paint_parts takes through the fixed columns: LEFT, then 88 + 86 + 76
    // px, with one gutter after each of the three.
    out.name_left = rect.x() + RowGeometry::LEFT + RowGeometry::TIME_WIDTH + RowGeometry::KIND_WIDTH +
                    RowGeometry::CODE_WIDTH + 3 * Metrics::gutter;
    if (look.revoked) {
        // The tag leads the name: the name and the detail share what it leaves.
        out.tag_left = out.name_left;
        out.tag_width = tag_width(fonts);
        out.name_left += out.tag_width + RowTag::GAP;
    }
    const int right = rect.x() + rect.width() - RowGeometry::RIGHT;
    const int name_natural = look.name.isEmpty()
                                 ? 0
                                 : QFontMetrics(fonts.name)
                                       .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, look.name)
                                       .width();
    // In a narrow rect the width passed here can be negative, as nothing above limits it.
    out.split = split_row(right - out.name_left, name_natural, static_cast<int>(detail.textWidth()),
                          Metrics::gutter, ellipsis_width(fonts));
    // Measured back from the right edge, so a shortened detail still ends its column there.
    out.detail_left = right - out.split.detail;
    return out;
}

// The bar, the bottom rule and the texts, over whatever ground is there.
void paint_parts(QPainter& painter, const QRect& rect, const Theme& theme, const RowFonts& fonts, const RowLook& look,
                 QTextDocument& detail) {
    painter.fillRect(QRect(rect.x() + Metrics::pad_x, rect.y(), Metrics::accent_bar_width, rect.height()),
                     drawn_withdrawn(look) ? theme_color(theme, "revoke") : look.kind_color);
    painter.fillRect(QRect(rect.x(), rect.bottom(), rect.width(), 1), theme_color(theme, "line"));

    const QColor text = theme_color(theme, "text");
    const int top = rect.y();
    const int height = rect.height();
    int x = rect.x() + RowGeometry::LEFT;
    draw_text(painter, QRect(x, top, RowGeometry::TIME_WIDTH, height), fonts.time, text, look.time);
    x += RowGeometry::TIME_WIDTH + Metrics::gutter;
    draw_text(painter, QRect(x, top, RowGeometry::KIND_WIDTH, height), fonts.kind,
              drawn_withdrawn(look) ? text : look.kind_color, look.kind);
    x += RowGeometry::KIND_WIDTH + Metrics::gutter;
    draw_text(painter, QRect(x, top, RowGeometry::CODE_WIDTH, height),
              drawn_withdrawn(look) ? fonts.code_struck : fonts.code, text, look.code_drawn);

    // The name and the detail share what is left; the detail gives way first.
    const RowColumns columns = row_columns(rect, fonts, look, detail);
    draw_text(painter, QRect(columns.name_left, top, std::max(1, columns.split.name), height), fonts.name,
              text, look.name);

    if (columns.split.detail > 0) {
        const qreal used = detail.documentLayout()->documentSize().height();
        // Centres the detail vertically: a height of 40 and a text of 17 give 11.5, floored to 11.
        // A text taller than the row starts at the top and is clipped below.
        const int offset = static_cast<int>(std::floor(std::max((height - used) / 2.0, 0.0)));
        const int ellipsis = columns.split.detail_elided ? ellipsis_width(fonts) : 0;
        // The ellipsis gets its room first: of 100 px with an ellipsis of 9, the text may use 91.
        // If the last boundary is at 84, the ellipsis is drawn at 84, directly after the text, not
        // at the column's edge.
        const int shown = columns.split.detail_elided ? elide_cut(detail, columns.split.detail - ellipsis)
                                                      : columns.split.detail;
        const QColor sub = theme_color(theme, "sub");
        painter.save();
        // The layout draws from the document's own origin, so the painter is moved there; the
        // restore below brings back row coordinates for the ellipsis.
        painter.translate(columns.detail_left, top + offset);
        QAbstractTextDocumentLayout::PaintContext context;
        // Colours text that has no colour of its own; spans coloured in the HTML keep theirs.
        context.palette.setColor(QPalette::Text, sub);
        const QRect visible(0, 0, shown, height - offset);
        painter.setClipRect(visible, Qt::IntersectClip);
        context.clip = visible;
        detail.documentLayout()->draw(&painter, context);
        painter.restore();
        if (ellipsis > 0)
            draw_text(painter, QRect(columns.detail_left + shown, top, ellipsis, height), fonts.detail, sub,
                      QString(ELLIPSIS));
    }
}

// The tag of a revoked row, unfaded: its text in `text` on a box in `revoke`, the colour of
// withdrawals.
void paint_tag(QPainter& painter, const QRect& rect, const Theme& theme, const RowFonts& fonts,
               const RowLook& look, const QTextDocument& detail) {
    const RowColumns columns = row_columns(rect, fonts, look, detail);
    // A row that is itself a revocation also comes here, but has no tag unless it is revoked too.
    if (columns.tag_width <= 0) return;
    const QRect box(columns.tag_left, rect.y() + (rect.height() - RowTag::HEIGHT) / 2, columns.tag_width,
                    RowTag::HEIGHT);
    painter.save();
    painter.fillRect(box, theme_color(theme, "revoke"));
    painter.setFont(fonts.tag);
    painter.setPen(theme_color(theme, "text"));
    painter.drawText(box, Qt::AlignCenter | Qt::TextForceLeftToRight, qs(WITHDRAWN_TAG));
    painter.restore();
}

}  // namespace

bool row_detail_elided(const QRect& rect, const RowFonts& fonts, const RowLook& look,
                       const QTextDocument& detail) {
    // Matches what is painted only if given the same rect, look and document as paint_row.
    return row_columns(rect, fonts, look, detail).split.detail_elided;
}

void paint_row(QPainter& painter, const QRect& rect, const Theme& theme, const RowFonts& fonts,
               const RowLook& look, QTextDocument& detail, RowState state) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    if (state == RowState::selected) {
        const QColor surface = theme_color(theme, "surface");
        const QColor accent = theme_color(theme, "accent");
        auto mix = [](int a, int s) {
            // Mixes one colour channel: accent 200 over surface 50 gives 200 * 0.2 + 50 * 0.8 =
            // 80.
            return static_cast<int>(std::lround(a * SELECTED_TINT + s * (1.0 - SELECTED_TINT)));
        };
        painter.fillRect(rect, QColor(mix(accent.red(), surface.red()), mix(accent.green(), surface.green()),
                                      mix(accent.blue(), surface.blue())));
    } else if (state == RowState::current || !drawn_withdrawn(look)) {
        painter.fillRect(rect, theme_color(theme, state == RowState::current ? "surface_hover" : "surface"));
    }
    if (!drawn_withdrawn(look)) {
        paint_parts(painter, rect, theme, fonts, look, detail);
    } else {
        // Faded as a whole, as one layer over the ground: where the strike-out line crosses
        // the code's strokes, the pixel is faded once, not twice.
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels to stay sharp on scaled screens: at ratio 2, a row of 300 by 40
        // gets an image of 600 by 80, still drawn in row coordinates because the ratio is set on
        // it.
        QImage layer(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, so it must be cleared before anything is drawn over
        // it.
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the layer is drawn. It starts with default
            // hints, so the row's are copied to render text alike.
            QPainter layer_painter(&layer);
            layer_painter.setRenderHints(painter.renderHints());
            // The layer has its own origin, so the row is painted at 0,0 and put in place by
            // drawImage.
            paint_parts(layer_painter, QRect(QPoint(0, 0), rect.size()), theme, fonts, look, detail);
        }
        painter.setOpacity(REVOKED_OPACITY);
        painter.drawImage(rect.topLeft(), layer);
        // Back to full strength before the tag, which would otherwise fade with the row.
        painter.setOpacity(1.0);
        paint_tag(painter, rect, theme, fonts, look, detail);
    }
    // Drawn last, so neither the ground nor a faded layer covers the mark.
    if (state == RowState::selected)
        painter.fillRect(QRect(rect.x(), rect.y(), SELECTED_MARK_WIDTH, rect.height()),
                         theme_color(theme, "accent"));
    painter.restore();
}

}  // namespace vorantis
