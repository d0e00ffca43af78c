#include "widgets/status_dot.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/qt_text.h"

namespace vorantis {

namespace {

// The painter's opacity in the steps the picture can show.
int alpha_of(double opacity) { return static_cast<int>(std::lround(opacity * 255.0)); }

}  // namespace

StatusDot::StatusDot(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), color_(theme_color(theme, "online")) {
    setFixedSize(SIZE, SIZE);
    timer_.setInterval(tick_ms());
    connect(&timer_, &QTimer::timeout, this, &StatusDot::tick);
}

void StatusDot::set_state(const QString& display_state) {
    QColor color;
    double step = 0.0;
    if (display_state == QLatin1String("connected")) {
        color = theme_color(theme_, "online");
        step = STEP_CONNECTED;
    } else if (display_state == QLatin1String("reconnecting")) {
        color = theme_color(theme_, "reconnecting");
        step = STEP_RECONNECTING;
    } else {
        color = theme_color(theme_, "offline");
    }
    // The same state again (every heartbeat says "connected") changes nothing on screen.
    if (color == color_ && step == step_) return;
    color_ = color;
    step_ = step;
    if (step_ == 0.0) phase_ = 0.0;
    update_timer();
    update();
}

void StatusDot::tick() {
    if (step_ == 0.0) return;
    const int before = alpha_of(current_opacity());
    phase_ = std::fmod(phase_ + step_, 1.0);
    if (alpha_of(current_opacity()) != before) update();
}

int StatusDot::tick_ms() const {
    if (step_ == STEP_CONNECTED) return TICK_MS_CONNECTED;
    if (step_ == STEP_RECONNECTING) return TICK_MS_RECONNECTING;
    return 0;
}

double StatusDot::current_opacity() const {
    if (step_ == 0.0) return 0.55;
    return std::min(1.0, 0.45 + 0.55 * (0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * phase_)));
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(current_opacity());
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(1, 1, DIAMETER, DIAMETER));
}

void StatusDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch_window();
    update_timer();
}

void StatusDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    update_timer();
}

bool StatusDot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange))
        update_timer();
    return QWidget::eventFilter(watched, event);
}

bool StatusDot::seen() const {
    // Minimising hides the window's widgets only spontaneously (isVisible() stays true), hence
    // the window's own state. Exposure is what the platform offers beyond that: an unmapped
    // window (minimised, on another desktop) is not exposed; Qt's X11 and Windows platforms do
    // not report a window that others cover completely.
    if (!isVisible() || window()->isMinimized()) return false;
    const QWindow* handle = window()->windowHandle();
    return handle != nullptr && handle->isExposed();
}

void StatusDot::update_timer() {
    const int interval = tick_ms();
    if (interval > 0 && seen()) {
        // setInterval on a running timer restarts it: only when the state's rate changed.
        if (!timer_.isActive() || timer_.interval() != interval) timer_.start(interval);
    } else {
        timer_.stop();
    }
}

void StatusDot::watch_window() {
    QWindow* handle = window()->windowHandle();
    if (handle == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = handle;
    if (watched_) watched_->installEventFilter(this);
}

}  // namespace vorantis
