#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <map>

#include "visual/theme.h"

class QPainter;
class QWindow;

namespace vorantis {

// The header's connection light: breathes when connected, blinks while reconnecting,
// stands still and dim when offline. It animates only while someone can see it: the timer
// runs while the dot is shown in an exposed, unminimised window and the state moves at all.
//
// A tick repaints the dot's own 10 x 10 pixels and nothing else: the dot is opaque to the
// window's painting and draws the ground under it itself, from a copy of what its window
// paints there, taken when the dot is shown and again when it or its window moves or
// changes size. Without that, every tick would also run the window's style sheet background
// (a gradient) and the header's under the dot, 25 times a second for as long as the client
// stays connected. Each look of the dot (ground and dot at one opacity) is drawn once; a
// tick copies it.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIZE = 10;
    static constexpr int DIAMETER = 8;
    // Each state advances its phase by its step every tick: a 1 s breath when connected
    // (25 ticks), four blinks a second while reconnecting.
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
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a user could see the dot move: shown, its window exposed and not minimised.
    bool seen() const;
    // Starts or stops the timer to match `seen()` and the step.
    void update_timer();
    // Follows the window the dot is in (it can change over the dot's life): the native
    // window's exposure, the window's size.
    void watch_window();
    // Where the ground was taken: the dot's place in its window, the window's size, the
    // pixel ratio. A ground taken elsewhere is stale.
    struct GroundKey {
        QPoint at;
        QSize window;
        qreal ratio = 0.0;
        bool operator==(const GroundKey&) const = default;
    };
    GroundKey ground_key() const;
    // Copies what the window paints under the dot into `ground_`.
    void take_ground();
    // Takes the ground again on the next turn of the event loop, once, if it is stale then.
    void request_ground();
    void draw_dot(QPainter& painter, double opacity) const;
    // The dot at this alpha on its ground, as a tick shows it: built once per look.
    const QPixmap& frame(int alpha);

    const Theme& theme_;
    QColor color_;
    double phase_ = 0.0;
    double step_ = STEP_CONNECTED;
    QTimer timer_;
    QPointer<QWindow> watched_;
    QPointer<QWidget> watched_window_;
    QPixmap ground_;
    GroundKey ground_at_;
    bool taking_ground_ = false;
    bool ground_pending_ = false;
    // By alpha: a breath has a few dozen looks, and a tick only copies one of them.
    std::map<int, QPixmap> frames_;
};

}  // namespace vorantis
