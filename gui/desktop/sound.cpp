/*
 * Plays a sound for an event type. The constructor walks the type-to-file table once and loads an
 * effect for each file it finds; after that the map of effects alone decides what can sound, and
 * playing does no file lookup of its own. The volume is kept as a fraction and pushed into the
 * loaded effects.
 */
#include "desktop/sound.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <system_error>

namespace vorantis {

const std::vector<std::pair<std::string, std::string>> SOUND_FILES{
    {"BUY", "buy.wav"},           {"SELL", "sell.wav"},           {"NEAR_LIMIT_UP", "near.wav"},
    {"ETF_OPEN_LONG", "buy.wav"}, {"ETF_CLOSE_SHORT", "buy.wav"}, {"ETF_CLOSE_LONG", "sell.wav"},
    {"ETF_OPEN_SHORT", "sell.wav"},
};

// Call it only once the application object exists: Qt cannot tell the program's folder before.
std::filesystem::path assets_dir() {
    const QString dir = QCoreApplication::applicationDirPath();
#ifdef _WIN32
    return std::filesystem::path(dir.toStdWString()) / "assets";
#else
    return std::filesystem::path(dir.toStdString()) / "assets";
#endif
}

SoundPlayer::SoundPlayer(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {
    for (const auto& [type, file] : SOUND_FILES) {
        const std::filesystem::path path = base_dir_ / file;
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as missing instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        auto effect = std::make_unique<QSoundEffect>();
#ifdef _WIN32
        effect->setSource(QUrl::fromLocalFile(QString::fromStdWString(path.wstring())));
#else
        effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path.string())));
#endif
        // A new effect would otherwise start at Qt's full volume, not at 0.7.
        effect->setVolume(static_cast<float>(volume_));
        effects_[type] = std::move(effect);
    }
}

// Defined here because destroying the effects needs the complete QSoundEffect, which the header
// only declares.
SoundPlayer::~SoundPlayer() = default;

std::set<std::string> SoundPlayer::available_types() const {
    std::set<std::string> out;
    for (const auto& [type, effect] : effects_) out.insert(type);
    return out;
}

void SoundPlayer::set_volume(int percent) {
    // Dividing by 100.0 keeps the fraction: 45 gives 0.45, 150 gives 1.0, -5 gives 0.0.
    volume_ = std::clamp(percent / 100.0, 0.0, 1.0);
    for (auto& [type, effect] : effects_) effect->setVolume(static_cast<float>(volume_));
}

bool SoundPlayer::play(const std::string& event_type) {
    if (!enabled_) return false;
    const auto it = effects_.find(event_type);
    if (it == effects_.end()) return false;
    it->second->play();
    ++started_[event_type];
    return true;
}

int SoundPlayer::started(const std::string& event_type) const {
    const auto it = started_.find(event_type);
    return it == started_.end() ? 0 : it->second;
}

std::string SoundPlayer::kind_of(const std::string& event_type) {
    for (const auto& [type, file] : SOUND_FILES)
        if (type == event_type) return file;
    return {};
}

// The map keeps ownership: callers must not delete the result.
QSoundEffect* SoundPlayer::effect(const std::string& event_type) const {
    const auto it = effects_.find(event_type);
    return it == effects_.end() ? nullptr : it->second.get();
}

}  // namespace vorantis
