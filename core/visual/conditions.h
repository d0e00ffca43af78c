#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "visual/theme.h"

namespace vorantis {

// Kind label and colour token (a Theme field name) of an event type.
struct KindStyle {
    std::string label;
    std::string token;
};

extern const std::vector<std::pair<std::string, KindStyle>> KIND_STYLE;
extern const std::set<std::string> REVOKED_KINDS;
// Faded, and yet the texts of a withdrawn row read at 3 : 1 or better on the ground of every theme.
inline constexpr double REVOKED_OPACITY = 0.55;
inline constexpr const char* DEFAULT_BUY_POSITION = "1/6";

// The style of a type; a type without an entry is labelled with itself, in "muted".
KindStyle kind_style(const std::string& event_type);
bool is_revoked_kind(const std::string& event_type);

// The tag of an event that a later one withdrew, on its row and its card.
inline constexpr const char* WITHDRAWN_TAG = "已撤";
// The event_id of the earlier event that `event` withdraws: its `revokes` text, compared as it is;
// empty when it names none (or only itself).
std::string withdrawn_target(const Json& event);

// Rich text of one event, shared by list rows and cards. Texts from the service are
// HTML-escaped before they go into the markup.
std::string detail_html(const Json& event, const Theme& theme);
std::string conditions_html(const Json& event, const Theme& theme);

// ("时段", ...) and ("封单", ...) of a near-limit-up event's conditions, time first.
std::vector<std::pair<std::string, std::string>> near_limit_conditions(const Json& extra);
std::string format_time_range(const Json& condition);
std::string format_max_seal(const Json& condition);

// "09:35:00" -> "09:35"; empty for null, false, 0 and "".
std::string clock(const Json& value);
// A number (or decimal text) and its unit with every "元" removed: 5000, "万元" -> "5000万".
std::string amount(const Json& value, const std::string& unit);

// %.2f and %g.
std::string fixed2(double value);
std::string general(double value);

// &, <, >, " and ' as entities.
std::string html_escape(std::string_view text);

}  // namespace vorantis
