/*
 * Turns the JSON of an event into the short texts and rich text that rows and cards show.
 * detail_html and conditions_html read the event and its extra object through member, turn figures
 * into text with percent, general, clock and amount, and hand each label and value to pair_html,
 * where span escapes them. Lookups that find nothing give a JSON null, and the formatters answer
 * an unusable value with an empty text or "--", so a poor field drops out or is marked instead of
 * throwing. Nothing is kept between calls; the tables are constant.
 */
#include "visual/conditions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/text.h"
#include "common/json.h"

namespace vorantis {

// The second text of a style must be a colour token that color() knows, since any other name
// throws there. The colour follows the side of the trade, not opening or closing: closing a short
// is a purchase and takes "buy".
const std::vector<std::pair<std::string, KindStyle>> KIND_STYLE{
    {"BUY", {"买入", "buy"}},
    {"SELL", {"卖出", "sell"}},
    {"NEAR_LIMIT_UP", {"接近涨停", "near"}},
    {"BUY_CANCEL", {"撤单", "revoke"}},
    {"SELL_REVOKE", {"撤回", "revoke"}},
    {"ETF_OPEN_LONG", {"开多", "buy"}},
    {"ETF_CLOSE_LONG", {"平多", "sell"}},
    {"ETF_OPEN_SHORT", {"开空", "sell"}},
    {"ETF_CLOSE_SHORT", {"平空", "buy"}},
    {"ETF_REVOKE", {"撤回", "revoke"}},
    {"BACKFILL", {"补发", "accent"}},
};

// Holds the kinds that carry the "revoke" token in KIND_STYLE; a new withdrawing kind has to be
// entered in both places.
const std::set<std::string> REVOKED_KINDS{"BUY_CANCEL", "SELL_REVOKE", "ETF_REVOKE"};

KindStyle kind_style(const std::string& event_type) {
    for (const auto& [type, style] : KIND_STYLE)
        if (type == event_type) return style;
    return {event_type, "muted"};
}

bool is_revoked_kind(const std::string& event_type) { return REVOKED_KINDS.count(event_type) > 0; }

std::string withdrawn_target(const Json& event) {
    std::string target = read_text(event, "revokes");
    // An event that names itself withdraws nothing; without this test it would count as its own
    // withdrawn target.
    if (target == read_text(event, "event_id")) return {};
    return target;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte keeps UTF-8 whole, as the bytes of a multi-byte character are never equal
    // to these five ASCII ones. A single pass also keeps the "&" of a new entity from being
    // escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Numbers are written and read without the process locale, which may use a decimal comma.
std::string fixed2(double value) {
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so the conversion always fits.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

std::string general(double value) {
    // Six significant digits with trailing zeros dropped: 12.50 gives "12.5", 1234567 gives
    // "1.23457e+06".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

namespace {

// Markup that is joined in unescaped; ordinary blanks in a row would collapse to one in rich text.
constexpr const char* SEPARATOR = "&nbsp;&nbsp;&nbsp;";
constexpr const char* MISSING = "--";  // shown for a figure that is present but not a number

// Only the text is escaped. The colour goes into the attribute as it is, so it must come from a
// Theme and not from an event.
std::string span(const std::string& color, std::string_view text) {
    return "<span style=\"color:" + color + "\">" + html_escape(text) + "</span>";
}

std::string pair_html(const Theme& theme, const std::string& label, const std::string& value,
                      const std::string& value_color) {
    return span(theme.sub, label) + " " + span(value_color, value);
}

// A decimal number written as text: optional sign, digits with an optional point, an
// optional exponent, blanks around. No "inf", "nan" or hexadecimal forms.
std::optional<double> parse_decimal_number(std::string_view text) {
    text = trim(text);
    std::size_t i = 0;
    // Steps i over a run of digits and returns how many there were, so the caller can tell an
    // empty run.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together: "5." and ".5" pass, while "." and a
    // lone sign have none and are refused.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // Anything left over makes the whole text no number, so "12%" is not read as 12.
    if (i != text.size()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to represent reads as zero, too large as no number, as strtod would have it.
        if (text.find_first_of("123456789") == std::string_view::npos) return 0.0;
        // Here the sign of the exponent decides: "1e-400" becomes 0, "1e400" becomes nullopt.
        const auto e = text.find_first_of("eE");
        if (e != std::string_view::npos && text.substr(e + 1).starts_with('-')) return 0.0;
        return std::nullopt;
    }
    if (res.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A JSON number, or text holding a decimal number; nullopt for anything else.
std::optional<double> as_number(const Json& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.is_string()) return parse_decimal_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

// 9.5 gives "9.50%"; a value that is no number gives "--%".
std::string percent(const Json& value) {
    const auto number = as_number(value);
    return (number ? fixed2(*number) : std::string(MISSING)) + "%";
}

// The result refers into `object`, or to one shared null when the key is missing or `object` is no
// object. The caller must keep `object` alive while it uses the result.
const Json& member(const Json& object, const char* key) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::string map_operator(std::string op) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{">=", "≥"}, {"<=", "≤"}}) {
        // The search goes on behind the inserted sign. Operators other than these two, such as
        // ">", pass through unchanged.
        for (auto pos = op.find(from); pos != std::string::npos; pos = op.find(from, pos + to.size()))
            op.replace(pos, from.size(), to);
    }
    return op;
}

std::string with_operator(const Json& condition, const std::string& bound) {
    // ">=" and "09:35" give "≥ 09:35"; without an operator, trim takes away the leading blank and
    // the bound stands alone.
    return std::string(trim(map_operator(read_text(condition, "op")) + " " + bound));
}

}  // namespace

std::string clock(const Json& value) {
    if (!truthy(value)) return "";
    std::string text(trim(value.is_string() ? value.get<std::string>() : format_number(value)));
    // The colon must be the third character, so "9:35:00" is not cut and comes back whole.
    if (code_point_count(text) >= 5 && code_point_slice(text, 2, 1) == ":") return code_point_slice(text, 0, 5);
    return text;
}

std::string amount(const Json& value, const std::string& unit) {
    const auto number = as_number(value);
    if (!number) return "";
    std::string text;
    // Whole numbers are written out in full, because general would turn 12345678 into
    // "1.23457e+07".
    if (*number == std::floor(*number)) {
        char buf[512];
        const double whole = *number == 0.0 ? 0.0 : *number;  // no "-0"
        const auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
        text.assign(buf, res.ptr);
    } else {
        text = general(*number);
    }
    std::string bare_unit = unit;
    // After an erase the rest has moved down to pos, so the next search starts there again.
    for (auto pos = bare_unit.find("元"); pos != std::string::npos; pos = bare_unit.find("元", pos))
        bare_unit.erase(pos, std::string("元").size());
    return text + bare_unit;
}

std::string format_time_range(const Json& condition) {
    if (!condition.is_object()) return "";
    const std::string start = clock(member(condition, "value"));
    // Without a start there is no range, even if value2 holds an end. With both ends the operator
    // is not shown.
    if (start.empty()) return "";
    const std::string end = clock(member(condition, "value2"));
    if (!end.empty()) return start + " ~ " + end;
    return with_operator(condition, start);
}

std::string format_max_seal(const Json& condition) {
    if (!condition.is_object()) return "";
    const std::string unit = read_text(condition, "unit");
    const std::string low = amount(member(condition, "value"), unit);
    // Only a value that is no number ends here: a 0 gives a text such as "0万", whereas clock turns
    // 0 into an empty text.
    if (low.empty()) return "";
    const std::string high = amount(member(condition, "value2"), unit);
    if (!high.empty()) return low + " ~ " + high;
    return with_operator(condition, low);
}

// A condition whose text comes out empty gets no pair, so the result holds zero to two pairs.
std::vector<std::pair<std::string, std::string>> near_limit_conditions(const Json& extra) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!extra.is_object()) return out;
    if (auto window = format_time_range(member(extra, "valid_time_range")); !window.empty())
        out.emplace_back("时段", std::move(window));
    if (auto seal = format_max_seal(member(extra, "max_seal_condition")); !seal.empty())
        out.emplace_back("封单", std::move(seal));
    return out;
}

std::string detail_html(const Json& event, const Theme& theme) {
    // Kept in a named local because `current`, `limit` and `price` below refer into it.
    const Json extra = read_extra(event);
    const std::string type = read_text(event, "event_type");
    std::vector<std::string> pairs;
    const Json& current = member(extra, "current_pct");
    // A near-limit-up event without current_pct takes the other branch and shows strategy and
    // price like the rest.
    if (type == "NEAR_LIMIT_UP" && !current.is_null()) {
        const Json& limit = member(extra, "limit_pct");
        pairs.push_back(pair_html(theme, "涨幅", percent(current), theme.buy));
        // A missing limit reads "0.00%", one that is present but no number "--%".
        pairs.push_back(pair_html(theme, "涨停", limit.is_null() ? fixed2(0) + "%" : percent(limit), theme.buy));
    } else {
        if (const auto strategy = read_text(event, "strategy"); !strategy.empty())
            pairs.push_back(pair_html(theme, "策略", strategy, theme.text));
        if (type == "BUY") pairs.push_back(pair_html(theme, "仓位", DEFAULT_BUY_POSITION, theme.text));
        // A missing or null price leaves the pair out; a price that cannot be read as a number
        // keeps it and shows "--".
        if (const Json& price = member(extra, "price"); !price.is_null()) {
            const auto number = as_number(price);
            pairs.push_back(pair_html(theme, "价格", number ? general(*number) : MISSING, theme.text));
        }
    }
    std::string out;
    for (const auto& p : pairs) out += (out.empty() ? "" : SEPARATOR) + p;
    return out;
}

std::string conditions_html(const Json& event, const Theme& theme) {
    if (read_text(event, "event_type") != "NEAR_LIMIT_UP") return "";
    std::string out;
    // The pairs own their texts, so the temporary extra object may be gone by the time the loop
    // runs.
    for (const auto& [label, value] : near_limit_conditions(read_extra(event)))
        out += (out.empty() ? "" : SEPARATOR) + pair_html(theme, label, value, theme.text);
    return out;
}

}  // namespace vorantis
