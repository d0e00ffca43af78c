#include "state/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include <utf8.h>

#include "common/text.h"
#include "common/json.h"
#include "state/strategy_groups.h"
#include "visual/theme.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorantis {

namespace {

const char* const FIELD_KEYS[] = {"server_url",  "token",          "theme",      "sound_enabled", "volume",
                                  "notify_buy",  "notify_sell",    "notify_near_limit_up", "notify_etf",
                                  "notify_revoke", "hidden_strategies", "autostart", "last_seq"};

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
    const auto get = [&object](const char* key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    if (get("server_url")) s.server_url = read_text(object, "server_url");
    if (get("token")) s.token = read_text(object, "token");
    if (const Json* v = get("theme")) {
        if (v->is_array() || v->is_object()) throw UnreadableSettings("theme is not a text");
        s.theme = v->is_string() ? v->get<std::string>() : std::string(DEFAULT_THEME);
    }
    const std::pair<const char*, bool Settings::*> switches[] = {
        {"sound_enabled", &Settings::sound_enabled}, {"notify_buy", &Settings::notify_buy},
        {"notify_sell", &Settings::notify_sell},     {"notify_near_limit_up", &Settings::notify_near_limit_up},
        {"notify_etf", &Settings::notify_etf},       {"notify_revoke", &Settings::notify_revoke},
        {"autostart", &Settings::autostart},
    };
    for (const auto& [key, field] : switches)
        if (const Json* v = get(key)) s.*field = truthy(*v);
    if (const Json* v = get("volume")) {
        s.volume = static_cast<int>(std::clamp<std::int64_t>(whole_number(*v, "volume"), 0, 100));
    }
    if (const Json* v = get("hidden_strategies")) s.hidden_strategies = hidden_list(*v);
    if (const Json* v = get("last_seq")) s.last_seq = whole_number(*v, "last_seq");
    return s.normalized();
}

Json Settings::to_file_object() const {
    Json o = Json::object();
    o["server_url"] = server_url;
    o["theme"] = theme;
    o["sound_enabled"] = sound_enabled;
    o["volume"] = volume;
    o["notify_buy"] = notify_buy;
    o["notify_sell"] = notify_sell;
    o["notify_near_limit_up"] = notify_near_limit_up;
    o["notify_etf"] = notify_etf;
    o["notify_revoke"] = notify_revoke;
    o["hidden_strategies"] = hidden_strategies;
    o["autostart"] = autostart;
    o["last_seq"] = last_seq;
    return o;
}

bool Settings::notify_enabled_for(const std::string& event_type) const {
    if (event_type == "BUY") return notify_buy;
    if (event_type == "SELL") return notify_sell;
    if (event_type == "NEAR_LIMIT_UP") return notify_near_limit_up;
    if (event_type == "ETF_OPEN_LONG" || event_type == "ETF_CLOSE_LONG" || event_type == "ETF_OPEN_SHORT" ||
        event_type == "ETF_CLOSE_SHORT")
        return notify_etf;
    if (event_type == "BUY_CANCEL" || event_type == "SELL_REVOKE" || event_type == "ETF_REVOKE") return notify_revoke;
    return false;
}

bool Settings::strategy_enabled(const std::string& strategy) const {
    const std::string name(trim(strategy));
    if (name.empty() || SETTINGS_EXCLUDED_STRATEGIES.count(name)) return true;
    return std::find(hidden_strategies.begin(), hidden_strategies.end(), name) == hidden_strategies.end();
}

std::filesystem::path default_config_dir() {
    const char* appdata = std::getenv("APPDATA");
    if (appdata != nullptr && appdata[0] != '\0') return std::filesystem::path(appdata) / APP_DIR_NAME;
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    return std::filesystem::path(home != nullptr ? home : ".") / APP_DIR_NAME;
}

std::string settings_file_text(const Settings& settings) {
    return settings.normalized().to_file_object().dump(2, ' ', false, Json::error_handler_t::replace);
}

SettingsStore::SettingsStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path folder)
    : secrets_(std::move(secrets)), folder_(std::move(folder)) {}

Settings SettingsStore::load() const {
    Settings settings;
    std::optional<std::string> file_token;
    std::ifstream in(path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && utf8::is_valid(bytes.begin(), bytes.end())) {
        const Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            Json fields = Json::object();
            for (const char* key : FIELD_KEYS)
                if (const auto it = parsed.find(key); it != parsed.end()) fields[key] = *it;
            try {
                settings = Settings::from_file_object(fields);
                if (fields.contains("token")) file_token = settings.token;
            } catch (const UnreadableSettings&) {
                settings = Settings{};
            }
        }
    }
    // The stored token survives a damaged file: losing it here would erase it at the next save.
    std::optional<std::string> stored;
    try {
        stored = secrets_->read();
    } catch (const std::exception&) {
    }
    settings.token = stored ? *stored : file_token.value_or("");
    return settings;
}

void SettingsStore::save(const Settings& input) const {
    std::filesystem::create_directories(folder_);
    const Settings settings = input.normalized();
    secrets_->write(settings.token);

    const auto tmp = folder_ / (std::string(CONFIG_FILE_NAME) + ".tmp");
    const std::string text = settings_file_text(settings);
#ifdef _WIN32
    std::FILE* f = _wfopen(tmp.c_str(), L"wb");  // the user's folder may have a Chinese name
#else
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
#endif
    if (f == nullptr) throw std::runtime_error("cannot write " + utf8_path(tmp));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
#ifndef _WIN32
    const bool synced = written && ::fsync(fileno(f)) == 0;
#else
    const bool synced = written;
#endif
    if (std::fclose(f) != 0 || !synced) throw std::runtime_error("cannot write " + utf8_path(tmp));
    if (before_rename) before_rename();
    std::filesystem::rename(tmp, path());
#ifndef _WIN32
    // Makes the rename itself durable.
    if (int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
}

}  // namespace vorantis
