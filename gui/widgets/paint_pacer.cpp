#include "widgets/paint_pacer.h"

#include <QWidget>

namespace vorantis {

PaintPacer::PaintPacer(QWidget* target, int interval_ms)
    : QObject(target), target_(target), interval_ms_(interval_ms) {
    release_.setSingleShot(true);
    connect(&release_, &QTimer::timeout, this, &PaintPacer::release);
}

void PaintPacer::changing() {
    if (release_.isActive() || target_.isNull()) return;  // painted at the end of this interval
    if (!since_.isValid() || since_.elapsed() >= interval_ms_) {
        since_.start();
        return;
    }
    target_->setUpdatesEnabled(false);
    release_.start(static_cast<int>(interval_ms_ - since_.elapsed()));
}

void PaintPacer::release() {
    since_.start();
    // Updates enabled again paint the whole widget.
    if (!target_.isNull()) target_->setUpdatesEnabled(true);
}

}  // namespace vorantis
