#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace vorantis {

// An HTTP date in its one current form, IMF-fixdate ("Sun, 03 Jan 2027 01:02:03 GMT"): the
// weekday must be the date's own; the obsolete forms and anything else give nullopt.
std::optional<Instant> parse_http_date(std::string_view text);
// The instant in that form, cut to the second.
std::string http_date(Instant instant);

// How far the service's clock is ahead of the machine's (negative: the machine's clock is
// fast), from the service's time read at `machine_time`. A time written to the whole second
// was cut, not rounded (an HTTP date always is): the service's clock was half a second further
// on average.
std::chrono::microseconds clock_sample(Instant service_time, Instant machine_time);

// Freshness follows the service's clock once the machine's is this far off...
inline constexpr std::chrono::seconds CLOCK_OFF_ABOVE{30};
// ...and goes back to the machine's once the two are this close again, so that an offset near
// the threshold does not switch it with every reading.
inline constexpr std::chrono::seconds CLOCK_BACK_WITHIN{20};
// Beyond this the readings are not used: which clock is wrong is anybody's guess (a service
// whose clock was never set, a stray date), and a time that far off would make every event
// fresh or every event late. Zone mix-ups on dual-boot machines stay well within it.
inline constexpr std::chrono::hours CLOCK_OFFSET_LIMIT{24};
// Readings the estimate looks at: the newest ones.
inline constexpr std::size_t CLOCK_SAMPLES = 5;

enum class ClockVerdict {
    Agree,   // within the threshold (or nothing read yet): the machine's clock judges freshness
    Off,     // the machine's clock is off: freshness is judged on the service's
    Beyond,  // off by more than a day: said, but not used
};

// The offset between the service's clock and the machine's, from the latest readings: their
// median, so that one stray reading neither switches the rule on nor off. Of the two middle
// readings of an even count the one nearer the correction in force is taken, for the same reason.
class ServerClock {
public:
    // Takes one reading (clock_sample). True when the verdict changed.
    bool add(std::chrono::microseconds sample);

    ClockVerdict verdict() const { return verdict_; }
    // The current estimate; zero before the first reading.
    std::chrono::microseconds estimate() const { return estimate_; }
    // What to add to the machine's clock to get the service's for freshness: the estimate
    // while the verdict is Off, zero otherwise.
    std::chrono::microseconds correction() const;

private:
    std::vector<std::chrono::microseconds> samples_;  // oldest first
    std::chrono::microseconds estimate_{0};
    ClockVerdict verdict_ = ClockVerdict::Agree;
};

// "5 分钟", "45 秒", "8 小时 2 分钟", "3 天 4 小时": seconds up to two minutes, minutes up to
// an hour, rounded.
std::string offset_duration_text(std::chrono::microseconds offset);
// "本机时钟比服务器快 5 分钟" for a machine clock ahead (negative offset), "…慢 …" behind.
std::string clock_offset_text(std::chrono::microseconds offset);
// What the status line's tooltip adds for a verdict: empty while the clocks agree.
std::string clock_note(ClockVerdict verdict, std::chrono::microseconds estimate);
// The console line for a verdict that has just been reached.
std::string clock_console_line(ClockVerdict verdict, std::chrono::microseconds estimate);

}  // namespace vorantis
