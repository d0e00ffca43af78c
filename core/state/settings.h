#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/version.h"
#include "common/json.h"
#include "state/secret_store.h"

namespace vorantis {

inline constexpr const char* APP_DIR_NAME = "VORANTIS";
inline constexpr const char* CONFIG_FILE_NAME = "config.json";

// A settings value that cannot be read as its field: the whole load falls back to defaults.
class UnreadableSettings : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    std::string server_url = production_server_url();
    std::string token;
    std::string theme = "obsidian";
    bool sound_enabled = true;
    int volume = 70;
    bool notify_buy = true;
    bool notify_sell = true;
    bool notify_near_limit_up = true;
    bool notify_etf = true;
    bool notify_revoke = false;
    std::vector<std::string> hidden_strategies;
    bool autostart = false;
    std::int64_t last_seq = 0;

    bool operator==(const Settings&) const = default;

    Settings normalized() const;
    bool notify_enabled_for(const std::string& event_type) const;
    bool strategy_enabled(const std::string& strategy) const;

    // Defaults overlaid with the object's field keys (not `token`), then normalised.
    // Throws UnreadableSettings for a value that cannot be read as its field.
    static Settings from_file_object(const Json& object);
    // The file's object: every field but `token`, in field order.
    Json to_file_object() const;
};

// APPDATA/VORANTIS; without APPDATA on Linux $XDG_CONFIG_HOME/VORANTIS (default ~/.config).
std::filesystem::path default_config_dir();

class SettingsStore {
public:
    explicit SettingsStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path folder = default_config_dir());

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path path() const { return folder_ / CONFIG_FILE_NAME; }

    // Never fails: a missing, damaged or hand-edited file gives usable settings. A folder
    // that another user owns or may write to is not read at all (its file could be theirs):
    // the defaults come back, with the token from the secret store.
    Settings load() const;
    // Token to the secret store, the rest to config.json (0600, through an atomic rename; the
    // folder made 0700 when it is created). Throws, with the reason in Chinese, for a folder
    // another user owns or may write to, and when the file cannot be written.
    void save(const Settings& settings) const;

    // True while the token could not be read from the secret store (a locked or silent
    // keychain at the last load) and no later read or write has succeeded.
    bool token_read_failed() const;
    // Reads the secret store again. nullopt when it still cannot be read; otherwise the
    // stored token ("" when none is stored), which from now on counts as known.
    std::optional<std::string> retry_token_read() const;

private:
    friend struct SettingsStoreTestAccess;

    std::shared_ptr<SecretStore> secrets_;
    std::filesystem::path folder_;
    mutable std::mutex token_mutex_;
    // Set by a load whose secret read failed: the token it returned in place of the stored one.
    mutable std::optional<std::string> unread_token_;
    // The token the secret store is known to hold ("" for none), after a read or a write.
    mutable std::optional<std::string> known_token_;
    // Runs between writing "config.json.tmp" and the rename (crash tests).
    std::function<void()> before_rename_;
};

// The exact text of the settings file for these settings.
std::string settings_file_text(const Settings& settings);

}  // namespace vorantis
