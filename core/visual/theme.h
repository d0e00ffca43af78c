#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorantis {

// Font family lists; the toolkit uses the first installed name of a list.
struct Fonts {
    std::vector<std::string> mono;
    std::vector<std::string> body;
    std::vector<std::string> display;
};

extern const std::vector<std::string> UI_FONTS;
extern const std::vector<std::string> MONO_FONTS;

// One colour scheme. Colours are #RRGGBB with upper-case digits, used unchanged.
struct Theme {
    std::string key;
    std::string label;
    std::string tagline;
    std::string bg;
    std::string bg_deep;
    std::string surface;
    std::string surface_hover;
    std::string line;
    std::string text;
    std::string sub;
    std::string muted;
    std::string accent;
    std::string buy;
    std::string sell;
    std::string near;
    std::string revoke;
    std::string online;
    std::string reconnecting;
    std::string offline;
    bool is_dark = true;
    Fonts fonts;
};

// Fixed sizes in pixels, the same for every theme.
struct Metrics {
    static constexpr int window_min_width = 1040;
    static constexpr int window_min_height = 560;
    static constexpr int header_height = 62;
    static constexpr int daybar_height = 44;
    static constexpr int row_height = 52;
    static constexpr int accent_bar_width = 4;
    static constexpr int rule_height = 2;
    static constexpr int pad_x = 22;
    static constexpr int gutter = 16;
    static constexpr int radius = 0;
    static constexpr int row_font = 16;
};

// In display order: obsidian, rouge, arctic.
extern const std::array<Theme, 3> THEMES;
inline constexpr std::string_view DEFAULT_THEME = "obsidian";

// The theme with this key, or nullptr.
const Theme* find_theme(std::string_view key);
// The theme with this key, or the default theme.
const Theme& theme_or_default(std::string_view key);

// The colour of a token named by its field ("buy", "muted", ...); throws
// std::out_of_range for a name that is not a colour field.
const std::string& color(const Theme& theme, std::string_view token);
// Names of the colour fields, in field order.
const std::vector<std::string_view>& color_tokens();

// "\"A\", \"B\"": every name in double quotes, joined by a comma and a blank.
std::string font_css(const std::vector<std::string>& families);

// The whole style sheet of the main and settings windows for a theme.
std::string build_qss(const Theme& theme);

}  // namespace vorantis
