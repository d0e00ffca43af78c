/*
 * Helpers for the widget tests: pending widget deletions are run, colours are compared and mixed
 * channel by channel, and UTF-8 literals become QString.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QString>
#include <cstdlib>

#include "support/event_loop.h"

namespace vorantis::test {

// Runs the deletions scheduled with deleteLater.
inline void flush_deletions() {
    // Sent by type because processEvents alone does not deliver deferred deletions outside a
    // running event loop; the null receiver means every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

inline bool near_color(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` drawn at `opacity` on `ground`.
inline QColor blend(QColor over, QColor ground, double opacity) {
    // Adding 0.5 before the cast rounds to nearest: 201 over 100 at 0.75 is 175.75 and gives 176,
    // not 175.
    auto mix = [&](int o, int g) { return static_cast<int>(o * opacity + g * (1.0 - opacity) + 0.5); };
    return QColor(mix(over.red(), ground.red()), mix(over.green(), ground.green()), mix(over.blue(), ground.blue()));
}

inline QString u(const char* text) { return QString::fromUtf8(text); }

}  // namespace vorantis::test
