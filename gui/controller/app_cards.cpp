// From a card to its event: a click on a card's body shows the event's row in the main window.
#include "common/events.h"
#include "common/market_time.h"
#include "controller/app.h"
#include "controller/guarded.h"
#include "state/alerts.h"
#include "widgets/window.h"

namespace vorantis {

namespace {

// Keys of the summary card's record that name its first late event.
constexpr const char* FIRST_SEQ_KEY = "first_seq";
constexpr const char* FIRST_DATE_KEY = "first_trade_date";

}  // namespace

Json VorantisApp::backfill_card(int count) const {
    // On the market's clock like every other card, whatever zone the machine is in.
    Json card = backfill_event(count, market_time(env_.time.instant()));
    if (first_late_.seq && !first_late_.trade_date.empty()) {
        card[FIRST_SEQ_KEY] = *first_late_.seq;
        card[FIRST_DATE_KEY] = first_late_.trade_date;
    }
    return card;
}

void VorantisApp::open_card(const Json& card) {
    open_window();
    guarded("显示信号", [&] {
        const bool summary = read_text(card, "event_type") == event_type::BACKFILL;
        const auto seq = read_int(card, summary ? FIRST_SEQ_KEY : "seq");
        const std::string date = read_text(card, summary ? FIRST_DATE_KEY : "trade_date");
        pending_selection_.reset();
        if (!seq || *seq <= 0 || date.empty()) return;
        const std::string today = env_.time.today();
        const std::string viewing = viewing_date_.empty() ? today : viewing_date_;
        if (date == viewing && listed_date_ == date && !refresh_pending_) {
            window_->select_event(*seq);
            return;
        }
        pending_selection_ = Selection{date, *seq};
        if (date != viewing) {
            viewing_date_ = date == today ? std::string() : date;
            refresh_list();
        } else if (!refresh_pending_) {
            refresh_list();  // the last read failed: the day is read again
        }
    });
}

void VorantisApp::select_pending() {
    if (!pending_selection_ || refresh_pending_) return;
    const Selection wanted = *pending_selection_;
    pending_selection_.reset();
    // A read that failed, or the trader went to another day meanwhile: nothing to select.
    if (listed_date_ != wanted.trade_date) return;
    guarded("显示信号", [&] { window_->select_event(wanted.seq); });
}

}  // namespace vorantis
