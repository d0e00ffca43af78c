#pragma once

#include <QKeySequence>
#include <QString>

namespace vorantis {

// The main window's keys, which its controls' tooltips and the tray menu name.
inline constexpr QKeyCombination PREV_DAY_KEY = Qt::ALT | Qt::Key_Left;
inline constexpr QKeyCombination NEXT_DAY_KEY = Qt::ALT | Qt::Key_Right;
inline constexpr QKeyCombination TODAY_KEY = Qt::ALT | Qt::Key_Home;
inline constexpr QKeyCombination SETTINGS_KEY = Qt::CTRL | Qt::Key_Comma;
inline constexpr QKeyCombination CLEAR_CARDS_KEY = Qt::CTRL | Qt::SHIFT | Qt::Key_W;

// "设置（Ctrl+,）": a tooltip that names its key as the platform writes it.
inline QString with_key(const QString& tip, QKeyCombination key) {
    return tip + QStringLiteral("（") + QKeySequence(key).toString(QKeySequence::NativeText) +
           QStringLiteral("）");
}

}  // namespace vorantis
