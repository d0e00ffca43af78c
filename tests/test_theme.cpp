// Themes and the style sheet, checked against the design tables written out here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "visual/theme.h"

namespace {

using vorantis::Theme;

// A rule of the sheet: selector and its declarations as written.
struct Rule {
    // Without the blanks and line breaks around it; a list of selectors separated by commas stays
    // one text.
    std::string selector;
    // In the order of the sheet and without the closing semicolon. The order counts when rules are
    // compared.
    std::vector<std::string> declarations;
};

// A small reader for flat sheets: it takes the text up to "{" as the selector and the text up to
// the next "}" as the body. It relies on each rule being closed and on braces not being nested,
// and it knows no comments. Text after the last rule is ignored.
std::vector<Rule> parse_sheet(const std::string& sheet) {
    std::vector<Rule> rules;
    std::size_t pos = 0;
    while (true) {
        const auto open = sheet.find('{', pos);
        if (open == std::string::npos) break;
        const auto close = sheet.find('}', open);
        Rule rule;
        // Starts right after the previous "}", so the line break between two rules is part of this
        // text until the next two lines trim it.
        rule.selector = sheet.substr(pos, open - pos);
        rule.selector.erase(0, rule.selector.find_first_not_of(" \n"));
        rule.selector.erase(rule.selector.find_last_not_of(" \n") + 1);
        // Declarations end at ";" outside parentheses (the gradient holds commas, not semicolons).
        std::string body = sheet.substr(open + 1, close - open - 1);
        std::size_t start = 0;
        // Collects what stands before each semicolon. A last declaration without one is not
        // collected, so a sheet that leaves it out fails the comparison with the design.
        for (auto semi = body.find(';'); semi != std::string::npos; semi = body.find(';', start)) {
            std::string d = body.substr(start, semi - start);
            // Removes leading blanks but not line breaks, so the sheet has to keep the
            // declarations of a rule on one line to match.
            d.erase(0, d.find_first_not_of(' '));
            rule.declarations.push_back(d);
            start = semi + 1;
        }
        rules.push_back(rule);
        // Moves behind the closing brace; the next search for "{" then finds the following rule.
        pos = close + 1;
    }
    return rules;
}

// The sheet as the design lays it out; $token stands for a colour or a font list.
const std::vector<std::pair<std::string, std::string>> DESIGN = {
    {"#Root", "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $bg, stop:1 $bg_deep)"},
    {"#Header", "background: transparent|border: none"},
    {"#Brand", "font-family: $display|font-size: 19px|font-weight: 700|letter-spacing: 5px|color: $text"},
    {"#BrandRule", "background: $accent|border: none"},
    {"#StatusText", "font-family: $mono|font-size: 12px|letter-spacing: 0.5px|color: $muted"},
    {"#DayLabel", "font-family: $display|font-size: 15px|letter-spacing: 2px|color: $sub"},
    {"#DayCount", "font-family: $mono|font-size: 12px|letter-spacing: 1px|color: $muted"},
    {"#CandidateDate", "font-family: $display|font-size: 14px|letter-spacing: 1px|color: $sub"},
    {"QTabWidget#MainTabs::pane", "border: none|border-top: 1px solid $line|background: transparent"},
    {"QTabBar::tab", "font-family: $body|font-size: 14px|color: $muted|background: transparent|border: none|padding: 10px 24px"},
    {"QTabBar::tab:selected", "color: $text|border-bottom: 2px solid $accent"},
    {"QTabBar::tab:hover", "color: $accent"},
    {"#TabPage", "background: transparent"},
    {"QTreeWidget#CandidateTree", "font-family: $body|font-size: 14px|color: $text|background: transparent|border: 1px solid $line|outline: none"},
    {"QTreeWidget#CandidateTree::item", "height: 34px|border-bottom: 1px solid $line|padding: 2px 8px"},
    {"QTreeWidget#CandidateTree::item:selected", "background: $surface_hover|color: $text"},
    {"QHeaderView::section", "font-family: $body|font-size: 12px|color: $sub|background: $surface|border: none|border-bottom: 1px solid $line|padding: 7px 10px"},
    {"#RowTime", "font-family: $mono|font-size: 16px|color: $text"},
    {"#RowKind", "font-family: $body|font-size: 16px|font-weight: 700|letter-spacing: 1px"},
    {"#RowCode", "font-family: $mono|font-size: 16px|font-weight: 700|color: $text"},
    {"#RowName", "font-family: $body|font-size: 16px|color: $text"},
    {"#RowDetail", "font-family: $mono|font-size: 16px|color: $sub"},
    {"#EmptyTitle", "font-family: $display|font-size: 15px|letter-spacing: 3px|color: $muted"},
    {"#EmptyHint", "font-family: $body|font-size: 12px|color: $muted"},
    {"#SettingsSection", "font-family: $display|font-size: 15px|letter-spacing: 2px|color: $text"},
    {"#SettingsLabel", "font-family: $body|font-size: 13px|color: $sub"},
    {"#SettingsHint", "font-family: $body|font-size: 12px|color: $muted"},
    {"QCheckBox", "font-family: $body|font-size: 13px|color: $sub|spacing: 9px|background: transparent"},
    {"QCheckBox::indicator", "width: 15px|height: 15px|border: 1px solid $line|background: $surface"},
    {"QCheckBox::indicator:hover", "border-color: $muted"},
    {"QCheckBox::indicator:checked", "background: $accent|border-color: $accent"},
    // Dropping down under the field: the menu form pads the entries with bands in the platform's colours.
    {"QComboBox", "font-family: $body|font-size: 13px|color: $text|background: $surface|border: 1px solid $line|padding: 6px 10px|combobox-popup: 0"},
    {"QComboBox:hover", "border-color: $muted"},
    {"QComboBox::drop-down", "border: none|width: 22px"},
    // The arrow: the top border of an empty box, cut into a triangle by sides in the list's ground.
    {"QComboBox::down-arrow", "width: 0px|height: 0px|border-top: 6px solid $sub|border-left: 5px solid $surface|border-right: 5px solid $surface"},
    {"QComboBox::down-arrow:on", "border-top-color: $accent"},
    {"QComboBox QAbstractItemView", "font-family: $body|font-size: 13px|color: $text|background: $surface|border: 1px solid $line|selection-background-color: $accent|selection-color: $bg|outline: none"},
    {"QLineEdit", "font-family: $mono|font-size: 15px|color: $text|background: $surface|border: 1px solid $line|padding: 9px 11px|selection-background-color: $accent"},
    {"QLineEdit:focus", "border-color: $accent"},
    {"QSlider::groove:horizontal", "height: 3px|background: $line"},
    {"QSlider::sub-page:horizontal", "background: $accent"},
    {"QSlider::handle:horizontal", "width: 13px|height: 13px|margin: -5px 0|border-radius: 6px|background: $accent"},
    {"QPushButton", "font-family: $body|font-size: 12px|color: $sub|background: $surface|border: 1px solid $line|padding: 6px 14px"},
    {"QPushButton:hover", "color: $text|border-color: $accent"},
    {"QPushButton:pressed", "background: $surface_hover"},
    {"#HeaderButton", "font-family: $body|font-size: 12px|color: $muted|background: transparent|border: none|padding: 4px 8px"},
    {"#HeaderButton:hover", "color: $accent"},
    {"#HeaderButton:disabled", "color: $line"},
    {"QScrollArea", "background: transparent|border: none"},
    {"QScrollArea > QWidget > QWidget", "background: transparent"},
    {"QScrollBar:vertical", "background: transparent|width: 8px|margin: 0"},
    {"QScrollBar::handle:vertical", "background: $line|min-height: 40px|border-radius: 4px"},
    {"QScrollBar::handle:vertical:hover", "background: $muted"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0"},
    {"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", "background: none"},
};

// The design's value of $token for a theme, from the colour table below, not from the code.
std::string expand(std::string text, const std::map<std::string, std::string>& tokens) {
    // Longest names first, so $bg_deep is not read as $bg.
    std::vector<std::pair<std::string, std::string>> ordered(tokens.begin(), tokens.end());
    // Replacing $bg first would turn "$bg_deep" into "#000000_deep". The same holds for $surface
    // and $surface_hover.
    std::sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
    // The search goes on behind the inserted value, so that text is not searched again for the
    // same name. The length name.size() + 1 includes the dollar sign.
    for (const auto& [name, value] : ordered)
        for (auto pos = text.find("$" + name); pos != std::string::npos; pos = text.find("$" + name, pos + value.size()))
            text.replace(pos, name.size() + 1, value);
    return text;
}

// Written out by hand and not taken from the theme code, so that a changed font list there makes
// the tests fail. The quotes and the comma with a blank are the exact form font_css must produce.
const std::string MONO = "\"Cascadia Mono\", \"Consolas\", \"Microsoft YaHei UI\", \"Microsoft YaHei\"";
// Serves as both $body and $display, so the design uses one family list for running text and for
// headings.
const std::string UI = "\"Microsoft YaHei UI\", \"Microsoft YaHei\", \"Noto Sans SC\", \"SimHei\"";

// Colour columns of the design table: bg bg_deep surface surface_hover line text sub muted
// accent buy sell near revoke online reconnecting offline.
const std::map<std::string, std::vector<std::string>> COLOURS = {
    {"obsidian", {"#000000", "#06070A", "#0A0B0D", "#14171C", "#1C1F24", "#F4F6F8", "#B8C0C8", "#6E7680", "#FFB000",
                  "#FF4F47", "#45C2FF", "#FFB000", "#565C64", "#3FD68A", "#FFB000", "#565C64"}},
    {"rouge", {"#201116", "#150A0F", "#2E1821", "#3C202B", "#542A35", "#F6E9ED", "#D3B8C0", "#8F6570", "#D4AF65",
               "#D9455A", "#62B5E5", "#D4AF65", "#6E4F58", "#7FC8A0", "#D4AF65", "#6E4F58"}},
    {"arctic", {"#F2F5F8", "#E6EBF1", "#FFFFFF", "#EDF2F7", "#D8E0E8", "#14202B", "#425364", "#8496A6", "#315F9B",
                "#C8382F", "#1D6F99", "#A87518", "#A6B3BF", "#2E8B57", "#A87518", "#A6B3BF"}},
};
// Position i names column i of the rows in COLOURS. The two must be changed together: swapping two
// names here would silently check the wrong colours.
const std::vector<std::string> COLOUR_NAMES = {"bg",   "bg_deep", "surface", "surface_hover", "line",   "text",
                                               "sub",  "muted",   "accent",  "buy",           "sell",   "near",
                                               "revoke", "online", "reconnecting", "offline"};

// Puts together what expand needs for one theme: three font lists and sixteen colours. An unknown
// key throws from at(), so a theme added to the code without a row in the table fails the test
// instead of being passed over.
std::map<std::string, std::string> design_tokens(const std::string& key) {
    std::map<std::string, std::string> tokens{{"mono", MONO}, {"body", UI}, {"display", UI}};
    for (std::size_t i = 0; i < COLOUR_NAMES.size(); ++i) tokens[COLOUR_NAMES[i]] = COLOURS.at(key)[i];
    return tokens;
}

TEST(Themes, OrderLabelsAndColours) {
    // An ASSERT, because the loop below indexes the list and must not run past its end.
    ASSERT_EQ(vorantis::THEMES.size(), 3u);
    // The position matters as well as the content: keys, labels, taglines and the dark flags are
    // compared index by index, so a new order of the themes fails here.
    const char* keys[] = {"obsidian", "rouge", "arctic"};
    const char* labels[] = {"曜石收报机", "胭脂账簿", "雪原电报"};
    const char* taglines[] = {"纯黑 · 琥珀 · 电子蓝", "酒红 · 香槟金 · 微软雅黑", "冷白 · 钴蓝 · 极简"};
    const bool dark[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        const Theme& t = vorantis::THEMES[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.key, keys[i]);
        EXPECT_EQ(t.label, labels[i]);
        EXPECT_EQ(t.tagline, taglines[i]);
        EXPECT_EQ(t.is_dark, dark[i]);
        // Looks each colour up by its name, which also checks that the name leads to the right
        // field of the theme.
        for (std::size_t c = 0; c < COLOUR_NAMES.size(); ++c)
            EXPECT_EQ(vorantis::color(t, COLOUR_NAMES[c]), COLOURS.at(t.key)[c]) << t.key << " " << COLOUR_NAMES[c];
        // Two pairs share a colour in all three themes: withdrawn with offline, and near with
        // reconnecting. Changing one of a pair alone breaks this rule.
        EXPECT_EQ(t.revoke, t.offline);
        EXPECT_EQ(t.near, t.reconnecting);
    }
    // The first two themes also use their accent for near. Arctic is left out because it has
    // #315F9B as accent and #A87518 for near.
    EXPECT_EQ(vorantis::THEMES[0].accent, vorantis::THEMES[0].near);
    EXPECT_EQ(vorantis::THEMES[1].accent, vorantis::THEMES[1].near);
    EXPECT_EQ(vorantis::DEFAULT_THEME, "obsidian");
    // An unknown key gives the default theme instead of an error, so a stored setting that no
    // longer fits still leads to a usable theme.
    EXPECT_EQ(vorantis::theme_or_default("nope").key, "obsidian");
    EXPECT_EQ(vorantis::find_theme("arctic")->key, "arctic");
    // "key" is a field of the theme but not a colour, so the lookup by name must refuse it with an
    // exception and not return some text.
    EXPECT_THROW(vorantis::color(vorantis::THEMES[0], "key"), std::out_of_range);
}

TEST(FontCss, QuotedAndJoined) {
    EXPECT_EQ(vorantis::font_css(vorantis::MONO_FONTS), MONO);
    // No fonts give an empty text, without stray quotes.
    EXPECT_EQ(vorantis::font_css({}), "");
    // A single font gets its quotes but no comma; the separator stands just between two names.
    EXPECT_EQ(vorantis::font_css({"A"}), "\"A\"");
}

// Compares the sheet with the design by position, so a missing, additional or moved rule fails as
// well as a wrong value. Order matters in a style sheet because a later rule can override an
// earlier one of the same weight.
TEST(BuildQss, EveryThemeFollowsTheDesignRuleByRule) {
    for (const auto& theme : vorantis::THEMES) {
        const auto rules = parse_sheet(vorantis::build_qss(theme));
        // Stops here when the numbers differ, because rules[i] below would otherwise reach past
        // the end.
        ASSERT_EQ(rules.size(), DESIGN.size()) << theme.key;
        const auto tokens = design_tokens(theme.key);
        for (std::size_t i = 0; i < DESIGN.size(); ++i) {
            EXPECT_EQ(rules[i].selector, DESIGN[i].first) << theme.key;
            std::vector<std::string> expected;
            // The tokens are filled in before the text is split, which works because neither
            // colours nor font lists contain a "|".
            const std::string design = expand(DESIGN[i].second, tokens);
            std::size_t start = 0;
            // Has no end condition because the piece after the last bar must be added too: "a|b"
            // gives "a", then "b" when no bar is found, and then the loop ends. A text without a
            // bar gives one piece.
            for (auto bar = design.find('|'); ; bar = design.find('|', start)) {
                expected.push_back(design.substr(start, bar == std::string::npos ? bar : bar - start));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
            // Compares the whole list, so the order and the exact spelling of the declarations
            // count, down to "0px" against "0".
            EXPECT_EQ(rules[i].declarations, expected) << theme.key << " " << DESIGN[i].first;
        }
    }
}

TEST(BuildQss, NoColourButTheThemesOwn) {
    for (const auto& theme : vorantis::THEMES) {
        const std::string sheet = vorantis::build_qss(theme);
        std::set<std::string> own;
        // Built from the list of colour names in the code, so a colour added there is allowed
        // without a change to this test.
        for (auto name : vorantis::color_tokens()) own.insert(vorantis::color(theme, name));
        // Six hexadecimal digits that end at a word boundary. Selectors such as "#Header" or
        // "#DayCount" do not match, because they contain letters beyond F.
        const std::regex hex("#[0-9A-Fa-f]{6}\\b");
        int found = 0;
        for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), hex); it != std::sregex_iterator(); ++it) {
            // Compared as text, so a colour written in small letters would fail even if it looked
            // the same on screen.
            EXPECT_TRUE(own.count(it->str())) << theme.key << " uses " << it->str();
            ++found;
        }
        // Makes sure the loop really saw colours; a sheet in which the pattern found nothing would
        // otherwise pass.
        EXPECT_GT(found, 30);
        // Colours written as rgb(...) or rgba(...) would escape the pattern above, so that
        // notation is ruled out altogether.
        EXPECT_EQ(sheet.find("rgb"), std::string::npos);
        EXPECT_EQ(sheet, vorantis::build_qss(theme));  // same theme, same text
    }
    const std::string obsidian = vorantis::build_qss(vorantis::THEMES[0]);
    // Pins the two ends of the background gradient as finished text, independent of parse_sheet
    // and expand: bg at the top, bg_deep at the bottom.
    EXPECT_NE(obsidian.find("stop:0 #000000, stop:1 #06070A"), std::string::npos);
    // The same check for the light theme, whose values have nothing in common with the dark one,
    // so a gradient with fixed colours could not satisfy both.
    EXPECT_NE(vorantis::build_qss(vorantis::THEMES[2]).find("stop:0 #F2F5F8, stop:1 #E6EBF1"), std::string::npos);
}

}  // namespace
