/*
 * Turns loosely typed JSON from outside into text, integers and truth values, and shapes numbers
 * for display. Raw text enters through parse_object or parse_json, which measures the nesting
 * first and parses second, so bad input comes back as nullopt. The field readers look their key up
 * through one helper that yields a null pointer for an absent key, then convert by the value's
 * JSON type. Text conversion hands numbers to the number formatter, so a field and a bare value
 * read alike.
 */
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace vorantis {

namespace {

// The pointer refers into `record`, so it is good only while the record lives unchanged. A key
// that holds null gives a non-null pointer; callers test for both cases.
const Json* find(const Json& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(std::string(key));
    return it == record.end() ? nullptr : &*it;
}

// Python-style repr of a double: shortest round-trip digits, fixed notation for
// decimal exponents in [-4, 16), scientific otherwise.
std::string shortest_double(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back to the same
    // double. That is at most 24 characters, so the buffer cannot run out.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci looks like "-1.2345e+02" or "5e-07".
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    std::string mantissa = sci.substr(0, epos);
    const int exponent = std::stoi(sci.substr(epos + 1));
    // With the point gone, the digits and the exponent alone describe the value: -1.2345e+02 is
    // sign "-", digits "12345", exponent 2.
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);

    if (exponent >= -4 && exponent < 16) {
        std::string out;
        if (exponent < 0) {
            // 5e-02 has exponent -2, so one zero goes before the digits: "0.05".
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            // Exponent 2 means three digits before the point: "12345" becomes "123.45", while "5"
            // is padded to "500.0".
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out = digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out = digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        }
        return sign + out;
    }
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: 1e16 gives "1e+16" and 0.0000005 gives "5e-07".
    const std::string exp = std::string("e") + (exponent < 0 ? '-' : '+') + (magnitude < 10 ? "0" : "") +
                            std::to_string(magnitude);
    return sign + out + exp;
}

}  // namespace

std::string format_number(const Json& value) {
    if (value.is_number_integer()) return value.dump();  // signed and unsigned alike
    if (value.is_number_float()) return shortest_double(value.get<double>());
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    // Booleans, arrays and objects end here as JSON text.
    return value.dump();
}

std::string text_of(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return format_number(value);
}

std::string read_text(const Json& record, std::string_view key) {
    const Json* v = find(record, key);
    return v == nullptr ? std::string() : text_of(*v);
}

std::optional<std::int64_t> read_int(const Json& record, std::string_view key) {
    const Json* v = find(record, key);
    if (v == nullptr || v->is_null()) return 0;
    if (v->is_boolean()) return v->get<bool>() ? std::nullopt : std::optional<std::int64_t>(0);
    // Must come before the is_number_integer test, which is also true for unsigned values: one
    // above the signed maximum would otherwise turn negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        // Truncation drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The range test
        // below is written negated so that NaN fails it as well.
        const double d = std::trunc(v->get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (s.empty()) return 0;
        // Surrounding space and a plus sign are accepted, so " +5 " gives 5. "12.5" is malformed,
        // and so is text of spaces only, although empty text reads as 0.
        const auto parsed = parse_decimal_int(s);
        if (!parsed) return std::nullopt;
        return static_cast<std::int64_t>(*parsed);
    }
    return std::nullopt;  // arrays, objects, true
}

Json read_extra(const Json& record) {
    const Json* v = find(record, "extra");
    if (v != nullptr && v->is_object()) return *v;
    return Json::object();
}

bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// Counts brackets in one pass and leaves other syntax errors to the parser. With max_depth 2,
// "[[1]]" passes and "[[[" fails at its third bracket.
bool nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // An escaped character never ends the string. In "\\" the second backslash clears the
            // flag, so the quote after it does close the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > max_depth) return false;
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return true;
}

std::optional<Json> parse_json(std::string_view text) {
    // Checked before parsing: every later copy, comparison and dump of the value recurses.
    if (!nesting_within(text, MAX_JSON_DEPTH)) return std::nullopt;
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error shows up as a discarded value, which must not reach the
    // callers.
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<Json> parse_object(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

}  // namespace vorantis
