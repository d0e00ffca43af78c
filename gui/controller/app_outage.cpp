// The controller's outage card: a stream down for a minute is said once, quietly, and the
// card goes when the stream is back (the catch-up's summary then says what came in).
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "controller/app.h"
#include "controller/guarded.h"
#include "visual/outage.h"
#include "widgets/outage_card.h"
#include "widgets/toast.h"

namespace vorantis {

void VorantisApp::track_outage(const QString& display_state) {
    // Without a token nothing is down: the status says what to do.
    if (awaiting_token_) {
        down_since_.reset();
        outage_timer_->stop();
        return;
    }
    if (display_state == QStringLiteral("connected")) {
        if (!down_since_) return;
        down_since_.reset();
        outage_card_shown_ = false;
        outage_timer_->stop();
        guarded("关闭连接中断提示", [&] { toasts_->close_outage(); });
        return;
    }
    if (!down_since_) {
        down_since_ = env_.time.instant();
        outage_card_shown_ = false;
    }
    check_outage();  // a new state is a moment to bring the minutes up to date
}

void VorantisApp::check_outage() {
    guarded("显示连接中断提示", [&] {
        if (quitting_ || !down_since_) {
            outage_timer_->stop();
            return;
        }
        const Instant now = env_.time.instant();
        if (now < *down_since_) down_since_ = now;  // a clock set back: down since now at the latest
        if (now - *down_since_ < OUTAGE_CARD_AFTER) {
            outage_timer_->start(static_cast<int>(next_outage_check(*down_since_, now).count()));
            return;
        }
        if (outage_card_shown_ && toasts_->outage_card() == nullptr) {
            outage_timer_->stop();  // closed by the user: quiet until the next outage
            return;
        }
        // The minutes, and while the receiver pauses each second of its countdown.
        auto wait = next_outage_check(*down_since_, now);
        if (const auto tick = next_retry_change(retry_due_, now)) wait = std::min(wait, *tick);
        outage_timer_->start(static_cast<int>(wait.count()));
        toasts_->show_outage(*down_since_, now, retry_due_);  // or its lines, in place; never a sound
        outage_card_shown_ = true;
    });
}

void VorantisApp::on_retry_scheduled(qint64 delay_ms) {
    if (quitting_) return;
    retry_due_ = env_.time.instant() + std::chrono::milliseconds(std::max<qint64>(delay_ms, 0));
    if (down_since_) check_outage();
}

int VorantisApp::outage_check_ms() const {
    return outage_timer_->isActive() ? outage_timer_->remainingTime() : -1;
}

}  // namespace vorantis
