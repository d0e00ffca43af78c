#pragma once

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "visual/theme.h"

class QWindow;

namespace vorantis {

// The header's connection light: breathes when connected, blinks while reconnecting,
// stands still and dim when offline. It animates only while someone can see it: the timer
// runs while the dot is shown in an exposed, unminimised window and the state moves at all.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIZE = 10;
    static constexpr int DIAMETER = 8;
    // Each state advances its phase by its step per tick. Connected is the state the client
    // idles in for hours: a slow breath (25 ticks of 160 ms, 4 s) repaints about six times a
    // second, a fraction of a percent of a core. Reconnecting blinks four times a second to be
    // noticed; it does not last.
    static constexpr int TICK_MS_CONNECTED = 160;
    static constexpr int TICK_MS_RECONNECTING = 40;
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
    // One animation tick (the timer calls it every tick_ms()); repaints only when the dot's
    // look changes.
    void tick();
    // The timer's interval for the current state; 0 when the dot stands still.
    int tick_ms() const;
    // Whether the animation timer runs now.
    bool animating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a user could see the dot move: shown, its window exposed and not minimised.
    bool seen() const;
    // Starts or stops the timer to match `seen()` and the step.
    void update_timer();
    // Follows exposure of the native window the dot is in (it can change over the dot's life).
    void watch_window();

    const Theme& theme_;
    QColor color_;
    double phase_ = 0.0;
    double step_ = STEP_CONNECTED;
    QTimer timer_;
    QPointer<QWindow> watched_;
};

}  // namespace vorantis
