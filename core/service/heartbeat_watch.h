#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace vorantis {

// A stream whose heartbeats come at a steady pace is suspect long before the read time-out: a
// silence of WATCHDOG_INTERVALS heartbeat intervals has it checked, never sooner than
// WATCHDOG_MIN_SILENCE (a short pause of the service or the network is not a dead line). The
// check is a second connection; a service that merely slowed its heartbeats keeps its stream.
inline constexpr double WATCHDOG_INTERVALS = 3.0;
inline constexpr double WATCHDOG_MIN_SILENCE = 10.0;
// "Steady": the last WATCHDOG_STEADY_GAPS gaps between heartbeats (so at least four heartbeats
// on this connection) each lie within WATCHDOG_GAP_TOLERANCE of their mean. Until then, and
// whenever the pace falters, only the read time-out applies.
inline constexpr std::size_t WATCHDOG_STEADY_GAPS = 3;
inline constexpr double WATCHDOG_GAP_TOLERANCE = 0.25;
// Once the second connection carries data, the quiet one still has this long to speak before it
// is given up: both wake together when a pause of the service ends.
inline constexpr double WATCHDOG_PROBE_GRACE = 1.0;

// Learns the heartbeat pace of one connection and says when its silence has lasted too long.
// Any byte counts as a sign of life; only heartbeats set the pace. Pure: every time is given.
class HeartbeatWatch {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // `max_silence`: the outer bound (the read time-out); only a shorter limit is one.
    explicit HeartbeatWatch(double max_silence);

    // A heartbeat line arrived (it is also a sign of life).
    void heartbeat(TimePoint at);
    // Any bytes arrived.
    void activity(TimePoint at);

    // The heartbeat interval in seconds (the longest of the agreeing gaps) once the pace is steady.
    std::optional<double> steady_interval() const;
    // The silence, in seconds, that ends the connection: WATCHDOG_INTERVALS intervals, at least
    // WATCHDOG_MIN_SILENCE; nullopt while the pace is not steady or when the outer bound is
    // no longer than that.
    std::optional<double> silence_limit() const;
    // When the connection counts as dead if nothing more arrives; nullopt while not steady.
    std::optional<TimePoint> deadline() const;
    bool expired(TimePoint now) const;

private:
    double max_silence_;
    std::optional<TimePoint> last_heartbeat_;
    std::optional<TimePoint> last_activity_;
    std::vector<double> gaps_;  // the most recent ones, oldest first
};

}  // namespace vorantis
