/*
 * Holds the built-in themes and turns one of them into the Qt style sheet of the windows.
 * find_theme and theme_or_default pick a theme by key, and build_qss copies the template while it
 * replaces each {token} with a colour from color() or a font list from font_css. One table,
 * color_fields, ties token names to Theme members and serves both color() and color_tokens, so the
 * template, the event styles and the themes share a single set of names.
 */
#include "visual/theme.h"

#include <stdexcept>

namespace vorantis {

// Families in order of preference. The themes below copy these lists while they are being built,
// and objects in one source file are initialized from top to bottom, so both lists must stay above
// THEMES.
const std::vector<std::string> UI_FONTS{"Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans SC", "SimHei"};
// The monospaced families come first for digits and Latin letters; the YaHei families behind them
// supply the Chinese characters those lack.
const std::vector<std::string> MONO_FONTS{"Cascadia Mono", "Consolas", "Microsoft YaHei UI", "Microsoft YaHei"};

namespace {

// Filled by position: the monospaced list goes to the first member, the UI list to the other two.
// Each theme gets its own copies.
Fonts default_fonts() { return Fonts{MONO_FONTS, UI_FONTS, UI_FONTS}; }

}  // namespace

// Named fields: a colour put in the wrong slot reads wrong here instead of compiling silently.
const std::array<Theme, 3> THEMES{{
    {
        .key = "obsidian",
        .label = "曜石收报机",
        .tagline = "纯黑 · 琥珀 · 电子蓝",
        .bg = "#000000",
        .bg_deep = "#06070A",
        .surface = "#0A0B0D",
        .surface_hover = "#14171C",
        .line = "#1C1F24",
        .text = "#F4F6F8",
        .sub = "#B8C0C8",
        .muted = "#6E7680",
        .accent = "#FFB000",
        .buy = "#FF4F47",
        .sell = "#45C2FF",
        .near = "#FFB000",
        .revoke = "#565C64",
        .online = "#3FD68A",
        .reconnecting = "#FFB000",
        .offline = "#565C64",
        .is_dark = true,
        .fonts = default_fonts(),
    },
    {
        .key = "rouge",
        .label = "胭脂账簿",
        .tagline = "酒红 · 香槟金 · 微软雅黑",
        .bg = "#201116",
        .bg_deep = "#150A0F",
        .surface = "#2E1821",
        .surface_hover = "#3C202B",
        .line = "#542A35",
        .text = "#F6E9ED",
        .sub = "#D3B8C0",
        .muted = "#8F6570",
        .accent = "#D4AF65",
        .buy = "#D9455A",
        .sell = "#62B5E5",
        .near = "#D4AF65",
        .revoke = "#6E4F58",
        .online = "#7FC8A0",
        .reconnecting = "#D4AF65",
        .offline = "#6E4F58",
        .is_dark = true,
        .fonts = default_fonts(),
    },
    {
        .key = "arctic",
        .label = "雪原电报",
        .tagline = "冷白 · 钴蓝 · 极简",
        .bg = "#F2F5F8",
        .bg_deep = "#E6EBF1",
        .surface = "#FFFFFF",
        .surface_hover = "#EDF2F7",
        .line = "#D8E0E8",
        .text = "#14202B",
        .sub = "#425364",
        .muted = "#8496A6",
        .accent = "#315F9B",
        .buy = "#C8382F",
        .sell = "#1D6F99",
        .near = "#A87518",
        .revoke = "#A6B3BF",
        .online = "#2E8B57",
        .reconnecting = "#A87518",
        .offline = "#A6B3BF",
        .is_dark = false,
        .fonts = default_fonts(),
    },
}};

// The key must match exactly, including case. The pointer leads into THEMES and stays valid while
// the program runs; an unknown key, for instance from an old setting, gives nullptr.
const Theme* find_theme(std::string_view key) {
    for (const auto& theme : THEMES)
        if (theme.key == key) return &theme;
    return nullptr;
}

// For callers that need a theme whatever the key says, such as an empty or unknown one.
const Theme& theme_or_default(std::string_view key) {
    const Theme* theme = find_theme(key);
    // The fallback is dereferenced directly, so DEFAULT_THEME has to be the key of an entry in
    // THEMES; renaming that entry means changing the constant too.
    return theme != nullptr ? *theme : *find_theme(DEFAULT_THEME);
}

namespace {

using ColorField = std::string Theme::*;

// Maps each token to a pointer to member, so one table serves every theme. A new colour in Theme
// needs a row here before the template or an event style can name it. As a local static the table
// is built on the first call and does not depend on the initialization order of other files.
const std::vector<std::pair<std::string_view, ColorField>>& color_fields() {
    static const std::vector<std::pair<std::string_view, ColorField>> fields{
        {"bg", &Theme::bg},
        {"bg_deep", &Theme::bg_deep},
        {"surface", &Theme::surface},
        {"surface_hover", &Theme::surface_hover},
        {"line", &Theme::line},
        {"text", &Theme::text},
        {"sub", &Theme::sub},
        {"muted", &Theme::muted},
        {"accent", &Theme::accent},
        {"buy", &Theme::buy},
        {"sell", &Theme::sell},
        {"near", &Theme::near},
        {"revoke", &Theme::revoke},
        {"online", &Theme::online},
        {"reconnecting", &Theme::reconnecting},
        {"offline", &Theme::offline},
    };
    return fields;
}

}  // namespace

// Takes a token such as "accent" and returns that member of the given theme. The reference points
// into `theme`, so it must not outlive it.
const std::string& color(const Theme& theme, std::string_view token) {
    for (const auto& [name, field] : color_fields())
        if (name == token) return theme.*field;
    // A misspelled token stops here with its name in the message instead of leaving a widget
    // without its colour. The key, label and tagline of a theme are no tokens and end here as
    // well.
    throw std::out_of_range("unknown colour token: " + std::string(token));
}

// The token names in the order of color_fields, derived from that table so that the two cannot
// drift apart.
const std::vector<std::string_view>& color_tokens() {
    // Built once, on the first call. The views point at string literals, so they stay valid for
    // the life of the program.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& entry : color_fields()) out.push_back(entry.first);
        return out;
    }();
    return names;
}

// Two families Consolas and SimHei become "Consolas", "SimHei" with the quotes included, ready to
// stand behind font-family. An empty list gives an empty text.
std::string font_css(const std::vector<std::string>& families) {
    std::string out;
    for (const auto& family : families) {
        if (!out.empty()) out += ", ";
        // The quotes keep a name with blanks, such as Microsoft YaHei UI, together as one family.
        // Nothing is escaped, so a family name must not contain a quote itself.
        out += "\"" + family + "\"";
    }
    return out;
}

namespace {

// The sheet with {token} placeholders: colour field names, and {mono}, {body}, {display}
// for the font lists.
//
// The theme list's arrow is a box of no size whose top border is the arrow: the side borders,
// in the list's own ground, cut it into a triangle. (Transparent sides would not: the sheet
// then paints the top border as a plain bar.)
//
// The open theme list drops down under its field, as Windows draws it, instead of opening as a
// menu over it: the menu form pads the entries with bands in the platform's own colours.
constexpr std::string_view QSS_TEMPLATE = R"QSS(#Root { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {bg}, stop:1 {bg_deep}); }
#Header { background: transparent; border: none; }
#Brand { font-family: {display}; font-size: 19px; font-weight: 700; letter-spacing: 5px; color: {text}; }
#BrandRule { background: {accent}; border: none; }
#StatusText { font-family: {mono}; font-size: 12px; letter-spacing: 0.5px; color: {muted}; }
#DayLabel { font-family: {display}; font-size: 15px; letter-spacing: 2px; color: {sub}; }
#DayCount { font-family: {mono}; font-size: 12px; letter-spacing: 1px; color: {muted}; }
#CandidateDate { font-family: {display}; font-size: 14px; letter-spacing: 1px; color: {sub}; }
QTabWidget#MainTabs::pane { border: none; border-top: 1px solid {line}; background: transparent; }
QTabBar::tab { font-family: {body}; font-size: 14px; color: {muted}; background: transparent; border: none; padding: 10px 24px; }
QTabBar::tab:selected { color: {text}; border-bottom: 2px solid {accent}; }
QTabBar::tab:hover { color: {accent}; }
#TabPage { background: transparent; }
QTreeWidget#CandidateTree { font-family: {body}; font-size: 14px; color: {text}; background: transparent; border: 1px solid {line}; outline: none; }
QTreeWidget#CandidateTree::item { height: 34px; border-bottom: 1px solid {line}; padding: 2px 8px; }
QTreeWidget#CandidateTree::item:selected { background: {surface_hover}; color: {text}; }
QHeaderView::section { font-family: {body}; font-size: 12px; color: {sub}; background: {surface}; border: none; border-bottom: 1px solid {line}; padding: 7px 10px; }
#RowTime { font-family: {mono}; font-size: 16px; color: {text}; }
#RowKind { font-family: {body}; font-size: 16px; font-weight: 700; letter-spacing: 1px; }
#RowCode { font-family: {mono}; font-size: 16px; font-weight: 700; color: {text}; }
#RowName { font-family: {body}; font-size: 16px; color: {text}; }
#RowDetail { font-family: {mono}; font-size: 16px; color: {sub}; }
#EmptyTitle { font-family: {display}; font-size: 15px; letter-spacing: 3px; color: {muted}; }
#EmptyHint { font-family: {body}; font-size: 12px; color: {muted}; }
#SettingsSection { font-family: {display}; font-size: 15px; letter-spacing: 2px; color: {text}; }
#SettingsLabel { font-family: {body}; font-size: 13px; color: {sub}; }
#SettingsHint { font-family: {body}; font-size: 12px; color: {muted}; }
QCheckBox { font-family: {body}; font-size: 13px; color: {sub}; spacing: 9px; background: transparent; }
QCheckBox::indicator { width: 15px; height: 15px; border: 1px solid {line}; background: {surface}; }
QCheckBox::indicator:hover { border-color: {muted}; }
QCheckBox::indicator:checked { background: {accent}; border-color: {accent}; }
QComboBox { font-family: {body}; font-size: 13px; color: {text}; background: {surface}; border: 1px solid {line}; padding: 6px 10px; combobox-popup: 0; }
QComboBox:hover { border-color: {muted}; }
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { width: 0px; height: 0px; border-top: 6px solid {sub}; border-left: 5px solid {surface}; border-right: 5px solid {surface}; }
QComboBox::down-arrow:on { border-top-color: {accent}; }
QComboBox QAbstractItemView { font-family: {body}; font-size: 13px; color: {text}; background: {surface}; border: 1px solid {line}; selection-background-color: {accent}; selection-color: {bg}; outline: none; }
QLineEdit { font-family: {mono}; font-size: 15px; color: {text}; background: {surface}; border: 1px solid {line}; padding: 9px 11px; selection-background-color: {accent}; }
QLineEdit:focus { border-color: {accent}; }
QSlider::groove:horizontal { height: 3px; background: {line}; }
QSlider::sub-page:horizontal { background: {accent}; }
QSlider::handle:horizontal { width: 13px; height: 13px; margin: -5px 0; border-radius: 6px; background: {accent}; }
QPushButton { font-family: {body}; font-size: 12px; color: {sub}; background: {surface}; border: 1px solid {line}; padding: 6px 14px; }
QPushButton:hover { color: {text}; border-color: {accent}; }
QPushButton:pressed { background: {surface_hover}; }
#HeaderButton { font-family: {body}; font-size: 12px; color: {muted}; background: transparent; border: none; padding: 4px 8px; }
#HeaderButton:hover { color: {accent}; }
#HeaderButton:disabled { color: {line}; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: {line}; min-height: 40px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: {muted}; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)QSS";

}  // namespace

// Copies the template from left to right in pieces; `pos` is the first character not yet copied.
// In "#Brand { color: {text}; }" the first brace is copied as part of the rule, {text} is replaced
// by the colour, and the closing brace goes along with the next piece. Inserted values are not
// scanned again.
std::string build_qss(const Theme& theme) {
    std::string out;
    // Leaves room for the font lists, which are far longer than their placeholders; the size
    // affects only the number of reallocations, not the result.
    out.reserve(QSS_TEMPLATE.size() * 2);
    std::size_t pos = 0;
    while (true) {
        const auto open = QSS_TEMPLATE.find('{', pos);
        // Rule braces are followed by a blank; placeholders never are.
        if (open == std::string_view::npos) break;
        // A rule in the template must therefore keep the blank directly behind its brace, on the
        // same line. Written as "{color: ..." its text up to the next closing brace would be taken
        // for a token, and color() would throw.
        if (open + 1 < QSS_TEMPLATE.size() && QSS_TEMPLATE[open + 1] == ' ') {
            out.append(QSS_TEMPLATE.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        // Relies on each placeholder being closed in the template; the next closing brace is taken
        // as its end.
        const auto close = QSS_TEMPLATE.find('}', open);
        // With the open brace at 10 and the close at 15, this takes 4 characters from 11 on:
        // "text" without its braces.
        const auto name = QSS_TEMPLATE.substr(open + 1, close - open - 1);
        out.append(QSS_TEMPLATE.substr(pos, open - pos));
        // The three font names are handled before color() is asked, because they are not in
        // color_fields and would throw there.
        if (name == "mono") {
            out += font_css(theme.fonts.mono);
        } else if (name == "body") {
            out += font_css(theme.fonts.body);
        } else if (name == "display") {
            out += font_css(theme.fonts.display);
        } else {
            out += color(theme, name);
        }
        // Steps over the closing brace of the placeholder, which must not reach the sheet.
        pos = close + 1;
    }
    // Adds what follows the last opening brace that was handled, including the end of the last
    // rule.
    out.append(QSS_TEMPLATE.substr(pos));
    return out;
}

}  // namespace vorantis
