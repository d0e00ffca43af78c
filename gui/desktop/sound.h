#pragma once

#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QSoundEffect;

namespace vorantis {

// Event type -> sound file, in loading order. Types without an entry have no sound.
extern const std::vector<std::pair<std::string, std::string>> SOUND_FILES;

// The `assets` folder beside the running program.
std::filesystem::path assets_dir();

// One loaded effect per event type that has a sound, so two alerts close together both
// sound in full. A missing file silences only its own types.
class SoundPlayer {
public:
    explicit SoundPlayer(std::filesystem::path base_dir = assets_dir());
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    std::set<std::string> available_types() const;
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // A whole-number percentage, clamped to 0..100.
    void set_volume(int percent);
    double volume() const { return volume_; }
    // Starts the type's sound; false when sounds are off or the type has none.
    bool play(const std::string& event_type);

    // The sound a type plays (its file), or "" for a type without one: types that share a
    // file are one kind of sound.
    static std::string kind_of(const std::string& event_type);

    // How often play() started the type's effect so far.
    int started(const std::string& event_type) const;

    // The effect of a type, or nullptr.
    QSoundEffect* effect(const std::string& event_type) const;

private:
    std::filesystem::path base_dir_;
    std::map<std::string, std::unique_ptr<QSoundEffect>> effects_;
    std::map<std::string, int> started_;
    bool enabled_ = true;
    double volume_ = 0.7;
};

}  // namespace vorantis
