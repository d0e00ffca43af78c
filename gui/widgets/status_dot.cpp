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
    // paintEvent fills every pixel, the ground included: nothing under the dot is painted
    // when it changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(TICK_MS);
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
    frames_.clear();
    if (step_ == 0.0) phase_ = 0.0;
    update_timer();
    update();
}

void StatusDot::tick() {
    if (step_ == 0.0) return;
    const int before = alpha_of(current_opacity());
    phase_ = std::fmod(phase_ + step_, 1.0);
    // At once rather than through a posted update: one wake-up of the event loop per tick,
    // not two. Only the dot's pixels are painted and sent.
    if (alpha_of(current_opacity()) != before) repaint();
}

int StatusDot::tick_ms() const {
    return step_ == 0.0 ? 0 : TICK_MS;
}

double StatusDot::current_opacity() const {
    if (step_ == 0.0) return 0.55;
    return std::min(1.0, 0.45 + 0.55 * (0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * phase_)));
}

void StatusDot::paintEvent(QPaintEvent*) {
    if (taking_ground_) return;  // the window is painting what lies under the dot
    QPainter painter(this);
    // A hidden dot (a window rendered before it is shown) is not opaque to its window, which
    // has painted the ground already.
    if (!isVisible()) {
        draw_dot(painter, current_opacity());
        return;
    }
    // A move that no event of ours saw (an ancestor moved): this paint uses the old ground,
    // the next one the new.
    if (ground_key() != ground_at_) request_ground();
    painter.drawPixmap(0, 0, frame(alpha_of(current_opacity())));
}

void StatusDot::draw_dot(QPainter& painter, double opacity) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(1, 1, DIAMETER, DIAMETER));
}

const QPixmap& StatusDot::frame(int alpha) {
    auto found = frames_.find(alpha);
    if (found != frames_.end()) return found->second;
    QPixmap picture;
    if (ground_.isNull()) {
        const qreal ratio = devicePixelRatioF();
        picture = QPixmap(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(palette().color(QPalette::Window));
    } else {
        picture = ground_.copy();
    }
    QPainter painter(&picture);
    draw_dot(painter, alpha / 255.0);
    painter.end();
    return frames_.emplace(alpha, std::move(picture)).first->second;
}

void StatusDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch_window();
    // Laid out and polished by now: the ground is taken before the first paint.
    take_ground();
    update_timer();
}

void StatusDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    update_timer();
}

void StatusDot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    request_ground();
}

bool StatusDot::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == watched_ && (type == QEvent::Expose || type == QEvent::WindowStateChange)) {
        update_timer();
    } else if (watched == watched_window_ && type == QEvent::Resize) {
        // The window's ground can depend on its size (a gradient over its height). The filter
        // sees the new size before the layout has moved the children: the ground is taken
        // once they are in place.
        request_ground();
    }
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
    QWidget* top = window();
    if (top != watched_window_ && top != this) {
        if (watched_window_) watched_window_->removeEventFilter(this);
        watched_window_ = top;
        watched_window_->installEventFilter(this);
    }
    QWindow* handle = top->windowHandle();
    if (handle == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = handle;
    if (watched_) watched_->installEventFilter(this);
}

StatusDot::GroundKey StatusDot::ground_key() const {
    const QWidget* top = window();
    return {mapTo(top, QPoint(0, 0)), top->size(), devicePixelRatioF()};
}

void StatusDot::take_ground() {
    if (!isVisible()) return;
    QWidget* top = window();
    ground_at_ = ground_key();
    if (top == this) {  // a dot on its own: painted on the palette's ground
        ground_ = QPixmap();
        frames_.clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QPixmap ground(size() * ratio);
    ground.setDevicePixelRatio(ratio);
    ground.fill(top->palette().color(QPalette::Window));
    // The window paints this rectangle as it would without the dot: the dot is not opaque
    // for this one render and paints nothing in it.
    taking_ground_ = true;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    top->render(&ground, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    taking_ground_ = false;
    ground_ = ground;
    frames_.clear();
}

void StatusDot::request_ground() {
    if (ground_pending_ || !isVisible()) return;
    ground_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            ground_pending_ = false;
            if (ground_key() == ground_at_) return;
            take_ground();
            update();
        },
        Qt::QueuedConnection);
}

}  // namespace vorantis
