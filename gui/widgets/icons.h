#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <array>

#include "visual/theme.h"

namespace vorantis {

// The brand colours of the tray icon: the only colours that are not theme tokens.
inline constexpr const char* BRAND_GROUND = "#262322";
inline constexpr const char* BRAND_RED = "#E13B2B";
inline constexpr const char* MARK_GREY = "#7A7472";
inline constexpr const char* MUTE_BADGE = "#F4F1EE";
inline constexpr double ICON_CANVAS = 64.0;
inline constexpr double ICON_CORNER = 8.0;
inline constexpr std::array<int, 6> ICON_SIZES{16, 20, 24, 32, 48, 64};

// Colour of the mark: brand red when connected, the theme accent while reconnecting,
// grey for everything else.
QString mark_color(const Theme& theme, const QString& display_state);

// The icon at size x size pixels: a dark rounded square with the mark, on a transparent ground;
// while sounds are muted, a light badge with a bar through it at the lower right.
QImage render_pixmap(const Theme& theme, const QString& display_state, int size, bool muted = false);

// One icon holding the six sizes, smallest first.
QIcon tray_icon(const Theme& theme, const QString& display_state, bool muted = false);

}  // namespace vorantis
