#include "state/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <type_traits>
#include <variant>

#include <utf8.h>

#include "common/environment.h"
#include "common/events.h"
#include "common/private_file.h"
#include "common/text.h"
#include "common/json.h"
#include "state/strategy_groups.h"
#include "visual/theme.h"

namespace vorantis {

namespace {

// Every field once, in file order: the reader and the writer both walk this list.
using FieldMember = std::variant<std::string Settings::*, bool Settings::*, int Settings::*,
                                 std::vector<std::string> Settings::*, std::int64_t Settings::*>;
struct Field {
    const char* key;
    FieldMember member;
};
const Field FIELDS[] = {
    {"server_url", &Settings::server_url},
    {"token", &Settings::token},
    {"theme", &Settings::theme},
    {"sound_enabled", &Settings::sound_enabled},
    {"volume", &Settings::volume},
    {"notify_buy", &Settings::notify_buy},
    {"notify_sell", &Settings::notify_sell},
    {"notify_near_limit_up", &Settings::notify_near_limit_up},
    {"notify_etf", &Settings::notify_etf},
    {"notify_revoke", &Settings::notify_revoke},
    {"hidden_strategies", &Settings::hidden_strategies},
    {"autostart", &Settings::autostart},
    {"last_seq", &Settings::last_seq},
};
constexpr const char* TOKEN_KEY = "token";

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t MAX_FILE_BYTES = 1 << 20;

// A whole number: numbers cut toward zero, booleans as 1 and 0, text holding a whole
// decimal number. Anything else is unreadable.
std::int64_t whole_number(const Json& v, const char* field) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d)) throw UnreadableSettings(std::string(field) + " is not a whole number");
        if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        if (const auto n = parse_decimal_int(v.get_ref<const std::string&>())) return *n;
    }
    throw UnreadableSettings(std::string(field) + " is not a whole number");
}

std::vector<std::string> hidden_list(const Json& v) {
    std::vector<std::string> out;
    if (!truthy(v)) return out;
    if (v.is_array()) {
        for (const auto& entry : v) out.push_back(text_of(entry));
    } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        for (auto it = s.begin(); it != s.end();) {
            const auto start = it;
            utf8::unchecked::next(it);
            out.emplace_back(start, it);
        }
    } else if (v.is_object()) {
        for (const auto& [key, value] : v.items()) out.push_back(key);
    } else {
        throw UnreadableSettings("hidden_strategies is not a list");
    }
    return out;
}

std::vector<std::string> normalized_hidden(const std::vector<std::string>& names) {
    std::set<std::string> kept;  // sorted by code point: UTF-8 byte order is code point order
    for (const auto& name : names) {
        std::string trimmed(trim(name));
        if (trimmed.empty() || SETTINGS_EXCLUDED_STRATEGIES.count(trimmed)) continue;
        kept.insert(std::move(trimmed));
    }
    return {kept.begin(), kept.end()};
}

}  // namespace

Settings Settings::normalized() const {
    Settings s = *this;
    s.server_url = std::string(trim(server_url));
    if (s.server_url.empty()) s.server_url = production_server_url();
    if (find_theme(theme) == nullptr) s.theme = std::string(DEFAULT_THEME);
    s.volume = std::clamp(volume, 0, 100);
    s.hidden_strategies = normalized_hidden(hidden_strategies);
    s.last_seq = std::max<std::int64_t>(last_seq, 0);
    return s;
}

Settings Settings::from_file_object(const Json& object) {
    Settings s;
    for (const auto& field : FIELDS) {
        const auto it = object.find(field.key);
        if (it == object.end()) continue;
        const Json& v = *it;
        const std::string_view key = field.key;
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    if (key == "theme") {
                        if (v.is_array() || v.is_object()) throw UnreadableSettings("theme is not a text");
                        s.*member = v.is_string() ? v.get<std::string>() : std::string(DEFAULT_THEME);
                    } else {
                        s.*member = read_text(object, key);
                    }
                } else if constexpr (std::is_same_v<T, bool>) {
                    s.*member = truthy(v);
                } else if constexpr (std::is_same_v<T, int>) {
                    s.*member = static_cast<int>(std::clamp<std::int64_t>(whole_number(v, field.key), 0, 100));
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    s.*member = whole_number(v, field.key);
                } else {
                    s.*member = hidden_list(v);
                }
            },
            field.member);
    }
    return s.normalized();
}

Json Settings::to_file_object() const {
    Json o = Json::object();
    for (const auto& field : FIELDS) {
        if (std::string_view(field.key) == TOKEN_KEY) continue;  // the token lives in the secret store
        std::visit([&](auto member) { o[field.key] = this->*member; }, field.member);
    }
    return o;
}

bool Settings::notify_enabled_for(const std::string& event_type) const {
    using namespace vorantis::event_type;
    if (event_type == BUY) return notify_buy;
    if (event_type == SELL) return notify_sell;
    if (event_type == NEAR_LIMIT_UP) return notify_near_limit_up;
    if (event_type == ETF_OPEN_LONG || event_type == ETF_CLOSE_LONG || event_type == ETF_OPEN_SHORT ||
        event_type == ETF_CLOSE_SHORT)
        return notify_etf;
    if (event_type == BUY_CANCEL || event_type == SELL_REVOKE || event_type == ETF_REVOKE) return notify_revoke;
    return false;
}

bool Settings::strategy_enabled(const std::string& strategy) const {
    const std::string name(trim(strategy));
    if (name.empty() || SETTINGS_EXCLUDED_STRATEGIES.count(name)) return true;
    return std::find(hidden_strategies.begin(), hidden_strategies.end(), name) == hidden_strategies.end();
}

std::filesystem::path default_config_dir() {
    // Read as UTF-8 through the wide API on Windows: a Chinese user name is common there.
    if (const auto appdata = environment("APPDATA")) return path_from_utf8(*appdata) / APP_DIR_NAME;
#ifdef _WIN32
    const auto home = environment("USERPROFILE");
    return (home ? path_from_utf8(*home) : std::filesystem::path(".")) / APP_DIR_NAME;
#else
    // Where Linux users look for an application's settings; a relative value is invalid.
    if (const auto xdg = environment("XDG_CONFIG_HOME"); xdg && xdg->front() == '/')
        return path_from_utf8(*xdg) / APP_DIR_NAME;
    const auto home = environment("HOME");
    return (home ? path_from_utf8(*home) : std::filesystem::path(".")) / ".config" / APP_DIR_NAME;
#endif
}

std::string settings_file_text(const Settings& settings) {
    return settings.normalized().to_file_object().dump(2, ' ', false, Json::error_handler_t::replace);
}

SettingsStore::SettingsStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path folder)
    : secrets_(std::move(secrets)), folder_(std::move(folder)) {}

namespace {

// The file's bytes; nullopt when it is missing, not a regular file, too large or unreadable.
std::optional<std::string> read_settings_file(const std::filesystem::path& path) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size > MAX_FILE_BYTES) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {  // a read error surfaces as an exception from the stream buffer
        return std::nullopt;
    }
}

}  // namespace

Settings SettingsStore::load() const {
    Settings settings;
    std::optional<std::string> file_token;
    // A file in a folder that others may write to could be theirs (a server address of their
    // choosing, say, that would then receive the token): it is not read, and the defaults
    // apply. save() and the cache refuse such a folder and say why.
    const auto bytes = private_dir_problem(folder_) ? std::nullopt : read_settings_file(path());
    if (bytes && utf8::is_valid(bytes->begin(), bytes->end())) {
        const auto parsed = parse_json(*bytes);
        if (parsed && parsed->is_object()) {
            try {
                settings = Settings::from_file_object(*parsed);
                if (parsed->contains(TOKEN_KEY)) file_token = settings.token;
            } catch (const UnreadableSettings&) {
                settings = Settings{};
            }
        }
    }
    // The stored token survives a damaged file: losing it here would erase it at the next save.
    std::optional<std::string> stored;
    bool read_failed = false;
    try {
        stored = secrets_->read();
    } catch (const std::exception&) {
        read_failed = true;
    }
    settings.token = stored ? *stored : file_token.value_or("");
    // A token that could not be read must not be overwritten by the stand-in returned here.
    std::lock_guard lock(token_mutex_);
    unread_token_ = read_failed ? std::optional<std::string>(settings.token) : std::nullopt;
    known_token_ = read_failed ? std::nullopt : std::optional<std::string>(stored.value_or(""));
    return settings;
}

void SettingsStore::save(const Settings& input) const {
    // Throws, with the reason, for a folder another user owns or may write to.
    ensure_private_dir(folder_);
    const Settings settings = input.normalized();
    // The file first: a keychain that is locked or slow must not cost the user the rest of
    // the settings and the cursor. Its failure still reaches the caller.
    write_private_file_atomically(path(), settings_file_text(settings), before_rename_);

    std::lock_guard lock(token_mutex_);
    // Writing back a token that load() could not read would erase the stored one, unless the
    // user has set a token of their own since; a token the store already holds is not
    // written again (every save would otherwise be a keychain round trip).
    if (unread_token_ && settings.token == *unread_token_) return;
    if (known_token_ && settings.token == *known_token_) return;
    secrets_->write(settings.token);
    known_token_ = settings.token;
    unread_token_.reset();
}

bool SettingsStore::token_read_failed() const {
    std::lock_guard lock(token_mutex_);
    return !known_token_.has_value();
}

std::optional<std::string> SettingsStore::retry_token_read() const {
    std::optional<std::string> stored;
    try {
        stored = secrets_->read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::lock_guard lock(token_mutex_);
    known_token_ = stored.value_or("");
    unread_token_.reset();
    return known_token_;
}

}  // namespace vorantis
