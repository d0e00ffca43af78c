#include "widgets/status_dot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/qt_text.h"

namespace vorantis {

StatusDot::StatusDot(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), color_(theme_color(theme, "online")) {
    setFixedSize(SIZE, SIZE);
    timer_.setInterval(TICK_MS);
    connect(&timer_, &QTimer::timeout, this, &StatusDot::tick);
    timer_.start();
}

void StatusDot::set_state(const QString& display_state) {
    if (display_state == QLatin1String("connected")) {
        color_ = theme_color(theme_, "online");
        step_ = STEP_CONNECTED;
    } else if (display_state == QLatin1String("reconnecting")) {
        color_ = theme_color(theme_, "reconnecting");
        step_ = STEP_RECONNECTING;
    } else {
        color_ = theme_color(theme_, "offline");
        step_ = 0.0;
    }
    if (step_ == 0.0) phase_ = 0.0;
    update();
}

void StatusDot::tick() {
    if (step_ == 0.0) return;
    phase_ = std::fmod(phase_ + step_, 1.0);
    update();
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

}  // namespace vorantis
