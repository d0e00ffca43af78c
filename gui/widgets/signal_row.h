#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <memory>
#include <string>

#include "common/json.h"
#include "visual/theme.h"

class QPainter;
class QTextDocument;

namespace vorantis {

// What one row of a list shows, read once from a bounded copy of its event.
struct RowLook {
    QString time;
    QString kind;
    QString code;        // display_code: what is searched and copied
    QString code_drawn;  // the same as one left-to-right run: what is painted
    QString name;
    QString detail_html;  // the detail and conditions lines, service texts escaped
    QColor kind_color;
    bool withdrawn = false;  // a revocation
    bool revoked = false;    // withdrawn by a later event: the row carries WITHDRAWN_TAG
};

// Both are drawn in the withdrawn look.
inline bool drawn_withdrawn(const RowLook& look) {
    return look.withdrawn || look.revoked;
}

// The tag of a revoked row: WITHDRAWN_TAG on a box in front of the name, drawn at full strength
// over the faded row, so that a withdrawn signal is seen at a glance.
struct RowTag {
    static constexpr int PAD_X = 6;
    static constexpr int HEIGHT = 22;
    static constexpr int GAP = 8;  // between the tag and the name
    static constexpr int FONT_SIZE = 13;
};

// Where the parts of a row go: a fixed-height strip with the colour bar at the left, time,
// kind and code in fixed columns, then the name, and the detail aligned to the right edge; in a
// narrow row the detail is elided first, then the name is cut.
struct RowGeometry {
    static constexpr int TIME_WIDTH = 88;
    static constexpr int KIND_WIDTH = 86;
    static constexpr int CODE_WIDTH = 76;
    static constexpr int LEFT = Metrics::pad_x + Metrics::accent_bar_width + 12;
    static constexpr int RIGHT = Metrics::pad_x;
};

// The fonts of the row's parts.
struct RowFonts {
    explicit RowFonts(const Theme& theme);
    QFont time;
    QFont kind;
    QFont code;
    QFont code_struck;
    QFont name;
    QFont detail;
    QFont tag;
};

RowLook row_look(const Json& event, const Theme& theme);

// The detail and conditions as one line of plain text.
QString row_detail_text(const RowLook& look);

// Time, kind (with WITHDRAWN_TAG when revoked), code, name and detail as one line of plain text
// (for screen readers).
QString row_plain_text(const RowLook& look);

// The detail laid out on one line, right-aligned in its natural width, in the row's detail
// font; its plain text is drawn in `sub`.
std::unique_ptr<QTextDocument> row_detail_document(const RowLook& look, const RowFonts& fonts);

// How a row stands in its list. The keyboard's row has the hover ground; a selected row (what
// the copy key copies) a ground tinted with the accent and an accent mark at its left edge, so
// that it is told apart from the keyboard's row, a plain row and a withdrawn one at a glance.
enum class RowState { plain, current, selected };

// Share of the accent in the ground of a selected row, and the width of its mark.
inline constexpr double SELECTED_TINT = 0.2;
inline constexpr int SELECTED_MARK_WIDTH = 3;

// Paints one row into `rect` (Metrics::row_height high). `detail` comes from
// row_detail_document for the same look. A withdrawn row is drawn faded, without a ground,
// its code struck out, its label in the row's text colour (the kind colour of withdrawals
// would fade into the ground); a revoked one so too, with its RowTag.
void paint_row(QPainter& painter, const QRect& rect, const Theme& theme, const RowFonts& fonts,
               const RowLook& look, QTextDocument& detail, RowState state = RowState::plain);

// Whether a row painted into `rect` shows its detail elided: the name and the detail do not
// both fit, and the detail gives way first.
bool row_detail_elided(const QRect& rect, const RowFonts& fonts, const RowLook& look,
                       const QTextDocument& detail);

// HH:MM:SS of an ISO timestamp (characters 12 to 19), or the whole text when it is shorter.
std::string row_time(const std::string& occurred_at);

}  // namespace vorantis
