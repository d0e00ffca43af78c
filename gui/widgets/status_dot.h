#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include "visual/theme.h"

namespace vorantis {

// The header's connection light: breathes when connected, blinks while reconnecting,
// stands still and dim when offline.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIZE = 10;
    static constexpr int DIAMETER = 8;
    static constexpr int TICK_MS = 40;
    static constexpr double STEP_CONNECTED = 0.04;
    static constexpr double STEP_RECONNECTING = 0.16;

    explicit StatusDot(const Theme& theme, QWidget* parent = nullptr);

    // "connected", "reconnecting"; "offline" and anything else: still, in `offline`.
    void set_state(const QString& display_state);

    QColor current_color() const { return color_; }
    double phase() const { return phase_; }
    double step() const { return step_; }
    // The opacity the dot is painted with now.
    double current_opacity() const;
    // One animation tick (the timer calls it every TICK_MS).
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Theme& theme_;
    QColor color_;
    double phase_ = 0.0;
    double step_ = STEP_CONNECTED;
    QTimer timer_;
};

}  // namespace vorantis
