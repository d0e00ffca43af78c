#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "common/clock.h"

namespace vorantis {

// Meta key of the cache that keeps the end of a mute across a restart (microseconds since the
// epoch, decimal); the settings file keeps its keys.
inline constexpr const char* META_MUTED_UNTIL = "muted_until";

// A catch-up may bring dozens of fresh events at once: each kind of sound starts once in this
// long at most.
inline constexpr std::chrono::milliseconds SOUND_REPEAT_GAP{1000};

// Which sounds of a burst are played: a kind (a sound file) again within SOUND_REPEAT_GAP of
// its last start is not. A clock set back counts as a new start.
class SoundThrottle {
public:
    bool admit(const std::string& kind, Instant now);

private:
    std::map<std::string, Instant> last_;
};

// The mutes the tray offers.
enum class MuteChoice { QuarterHour, Hour, UntilClose };

// The market's close, 15:00 on the +08:00 clock.
inline constexpr int MARKET_CLOSE_HOUR = 15;

// When a mute chosen `now` ends; nullopt when the choice is not offered now (until the close,
// at or after 15:00 on the market's clock: tomorrow's session must not start muted).
std::optional<Instant> mute_end(MuteChoice choice, Instant now);

// "已静音，至 15:00" on the market's clock; with the date ("01-04 15:00") when the end is on
// another market day than `now`.
std::string muted_text(Instant until, Instant now);

// The meta value of a mute's end, and back; nullopt for a value that is not one.
std::string mute_meta_text(Instant until);
std::optional<Instant> parse_mute_meta(const std::string& text);

}  // namespace vorantis
