#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "visual/theme.h"

namespace vorantis {

// UTF-8 text from core as a QString; invalid bytes become U+FFFD.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline QString qs(const char* text) { return QString::fromUtf8(text); }

// The theme colour of a token named by its field ("buy", "muted", ...).
inline QColor theme_color(const Theme& theme, std::string_view token) {
    return QColor(qs(color(theme, token)));
}

}  // namespace vorantis
