/*
 * Derives a silence deadline from the recent gaps between heartbeats. Heartbeats feed both the gap
 * window and the last sign of life, other bytes only the latter; expired() works back through
 * deadline(), silence_limit() and steady_interval(), so the limit follows the current pace.
 */
#include "service/heartbeat_watch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorantis {

HeartbeatWatch::HeartbeatWatch(double max_silence) : max_silence_(max_silence) {}

void HeartbeatWatch::heartbeat(TimePoint at) {
    if (last_heartbeat_) {
        gaps_.push_back(std::chrono::duration<double>(at - *last_heartbeat_).count());
        // Drops the oldest gap, so one irregular gap stops counting after three more heartbeats.
        if (gaps_.size() > WATCHDOG_STEADY_GAPS) gaps_.erase(gaps_.begin());
    }
    last_heartbeat_ = at;
    activity(at);
}

void HeartbeatWatch::activity(TimePoint at) {
    // The last activity never moves backwards, so a late report with an earlier time cannot
    // shorten the deadline.
    if (!last_activity_ || at > *last_activity_) last_activity_ = at;
}

std::optional<double> HeartbeatWatch::steady_interval() const {
    if (gaps_.size() < WATCHDOG_STEADY_GAPS) return std::nullopt;
    const double mean = std::accumulate(gaps_.begin(), gaps_.end(), 0.0) / static_cast<double>(gaps_.size());
    // Written as a negation so that NaN is refused along with zero and negative means.
    if (!(mean > 0.0)) return std::nullopt;
    for (const double gap : gaps_)
        if (std::fabs(gap - mean) > WATCHDOG_GAP_TOLERANCE * mean) return std::nullopt;
    return *std::max_element(gaps_.begin(), gaps_.end());
}

std::optional<double> HeartbeatWatch::silence_limit() const {
    const auto interval = steady_interval();
    if (!interval) return std::nullopt;
    // Gaps of 4, 5 and 6 s have mean 5 and tolerance 1.25, so the interval is 6 and the limit 18
    // s; gaps of 2 s give 6, raised to 10.
    const double limit = std::max(WATCHDOG_MIN_SILENCE, WATCHDOG_INTERVALS * *interval);
    if (limit >= max_silence_) return std::nullopt;  // the outer bound comes first anyway
    return limit;
}

std::optional<HeartbeatWatch::TimePoint> HeartbeatWatch::deadline() const {
    const auto limit = silence_limit();
    if (!limit || !last_activity_) return std::nullopt;
    return *last_activity_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limit));
}

bool HeartbeatWatch::expired(TimePoint now) const {
    const auto at = deadline();
    return at && now >= *at;
}

}  // namespace vorantis
