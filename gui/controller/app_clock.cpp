// The controller's view of the service's clock: freshness is a question of the market's time,
// and a machine whose clock is off (no time sync, a dual-boot machine hours off) would make
// every fresh event late, or a catch-up of old ones a flood of cards.
#include "common/console.h"
#include "controller/app.h"
#include "controller/guarded.h"
#include "widgets/window.h"

namespace vorantis {

Instant VorantisApp::freshness_now() const {
    return env_.time.instant() + server_clock_.correction();
}

void VorantisApp::on_server_date(const QString& date) {
    guarded("核对服务器时间", [&] {
        if (const auto at = parse_http_date(date.toStdString())) note_service_time(*at);
    });
}

void VorantisApp::note_service_time(Instant service_time) {
    // Read on the UI thread as the reading arrives: a queued delay of a few hundred
    // milliseconds is nothing against the threshold.
    const bool changed = server_clock_.add(clock_sample(service_time, env_.time.instant()));
    if (changed) print_line(clock_console_line(server_clock_.verdict(), server_clock_.estimate()));
    const QString note =
        QString::fromStdString(clock_note(server_clock_.verdict(), server_clock_.estimate()));
    if (note == clock_note_) return;
    clock_note_ = note;
    window_->set_status_tooltip_line(clock_note_);
}

}  // namespace vorantis
