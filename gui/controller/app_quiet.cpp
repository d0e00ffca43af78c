// Quiet for a while: the tray's mutes, kept over a restart, and the sounds of a burst.
#include <QTimer>
#include <algorithm>

#include "controller/app.h"
#include "controller/guarded.h"
#include "desktop/sound.h"
#include "widgets/tray.h"

namespace vorantis {

namespace {

// The longest a single-shot timer is armed for; a longer mute is looked at again then.
constexpr std::chrono::milliseconds LONGEST_MUTE_WAIT = std::chrono::hours(1);

}  // namespace

void VorantisApp::play_alert_sound(const std::string& event_type) {
    const Instant now = env_.time.instant();
    if (muted_until_ && now < *muted_until_) return;
    if (!sound_throttle_.admit(SoundPlayer::kind_of(event_type), now)) return;
    sound_->play(event_type);
}

void VorantisApp::mute(MuteChoice choice) {
    guarded("静音", [&] {
        const auto until = mute_end(choice, env_.time.instant());
        if (!until) return;
        muted_until_ = until;
        // A mute that cannot be kept still holds for this run.
        guarded("保存静音", [&] { cache_->set_meta(META_MUTED_UNTIL, mute_meta_text(*until)); });
    });
    refresh_mute();
}

void VorantisApp::unmute() {
    guarded("取消静音", [&] {
        muted_until_.reset();
        cache_->set_meta(META_MUTED_UNTIL, "");
    });
    refresh_mute();
}

void VorantisApp::restore_mute() {
    guarded("读取静音", [&] {
        const auto until = parse_mute_meta(cache_->get_meta(META_MUTED_UNTIL));
        // No mute the tray offers lasts a day: an end further off was chosen under a clock that
        // was wrong, and must not keep the sounds off for good.
        const Instant now = env_.time.instant();
        if (until && now < *until && *until - now <= std::chrono::hours(24)) muted_until_ = until;
    });
    refresh_mute();
}

void VorantisApp::refresh_mute() {
    guarded("更新静音", [&] {
        const Instant now = env_.time.instant();
        if (muted_until_ && now >= *muted_until_) {
            muted_until_.reset();
            guarded("保存静音", [&] { cache_->set_meta(META_MUTED_UNTIL, ""); });
        }
        const bool until_close_offered = mute_end(MuteChoice::UntilClose, now).has_value();
        if (!muted_until_) {
            mute_timer_->stop();
            tray_->set_muted(QString(), until_close_offered);
            return;
        }
        tray_->set_muted(QString::fromStdString(muted_text(*muted_until_, now)), until_close_offered);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*muted_until_ - now);
        mute_timer_->start(
            static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), LONGEST_MUTE_WAIT).count()));
    });
}

}  // namespace vorantis
