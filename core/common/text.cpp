/*
 * Repairs, measures, cuts and filters UTF-8 text that may hold invalid bytes. The counting,
 * slicing and filtering functions first take a repaired copy from to_valid_utf8, which is what
 * lets them walk it with the unchecked utf8 iterators. trim differs: it returns a view into the
 * caller's own bytes, so it cannot repair and must test validity itself. The functions share no
 * state.
 */
#include "common/text.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <utf8.h>

namespace vorantis {

namespace {

// The same mark utf8::replace_invalid inserts by default, so repaired bytes and characters
// replaced by printable look alike.
constexpr char32_t REPLACEMENT = 0xFFFD;

// Python's str.isspace() set, which the wire format's producers trim with.
bool is_unicode_space(char32_t c) {
    // U+200B is not in this set, so trim keeps a zero-width space at the ends; without_invisible
    // is what removes it.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Unicode's Bidi_Control characters: they reorder the text around them, so "\u202E353006"
// is displayed as "600353".
bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Unicode's format characters (general category Cf, Unicode 15): they draw nothing, yet
// make two texts that look alike compare different.
bool is_format(char32_t c) {
    return c == 0x00AD || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F ||
           (c >= 0x0890 && c <= 0x0891) || c == 0x08E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// utf8::append throws for a value that is no code point; callers pass only decoded characters or
// REPLACEMENT.
void append(std::string& out, char32_t c) { utf8::append(static_cast<std::uint32_t>(c), std::back_inserter(out)); }

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes.begin(), bytes.end())) return std::string(bytes);
    std::string out;
    // A guess, not a bound: one bad byte grows to the three bytes of U+FFFD, and the string
    // reallocates if many do.
    out.reserve(bytes.size() + 8);
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out));
    return out;
}

std::size_t code_point_count(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    return static_cast<std::size_t>(utf8::unchecked::distance(valid.begin(), valid.end()));
}

std::string code_point_slice(std::string_view text, std::size_t first, std::size_t count) {
    const std::string valid = to_valid_utf8(text);
    auto it = valid.begin();
    const auto end = valid.end();
    // The end test must come before each step, since unchecked::next does not look for the end.
    // For "héllo", first 1 and count 2 give bytes 1 to 3, "él"; a first past the end gives an
    // empty text.
    for (std::size_t i = 0; i < first && it != end; ++i) utf8::unchecked::next(it);
    auto stop = it;
    for (std::size_t i = 0; i < count && stop != end; ++i) utf8::unchecked::next(stop);
    return std::string(it, stop);
}

std::string bounded(std::string_view text, std::size_t limit) {
    if (code_point_count(text) <= limit) return to_valid_utf8(text);
    // The "…" takes one of the places: "abcdefg" with limit 5 becomes "abcd…". The test for zero
    // keeps the unsigned limit - 1 from wrapping round.
    return code_point_slice(text, 0, limit == 0 ? 0 : limit - 1) + "…";
}

std::string printable(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (auto it = valid.begin(); it != valid.end();) {
        const char32_t c = utf8::unchecked::next(it);
        // One character in, one out, so the code point count stays the same; reason() in the
        // connection test can therefore cut first and filter afterwards.
        append(out, is_control(c) || is_bidi_control(c) ? REPLACEMENT : c);
    }
    return out;
}

std::string without_invisible(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (auto it = valid.begin(); it != valid.end();) {
        const char32_t c = utf8::unchecked::next(it);
        // is_format already covers the bidirectional controls. Dropped characters leave no gap:
        // "a\nb" becomes "ab".
        if (!is_control(c) && !is_format(c)) append(out, c);
    }
    return out;
}

std::string_view trim(std::string_view text) {
    // Stepping through invalid bytes unchecked could run past the view, so such text is searched
    // bytewise for ASCII blanks.
    if (!utf8::is_valid(text.begin(), text.end())) {
        constexpr std::string_view ws = " \t\r\n\f\v";
        const auto first = text.find_first_not_of(ws);
        if (first == std::string_view::npos) return {};
        return text.substr(first, text.find_last_not_of(ws) - first + 1);
    }
    auto begin = text.begin();
    while (begin != text.end()) {
        // Decodes on a copy, so begin moves only once the character has proved to be white space.
        auto next = begin;
        if (!is_unicode_space(utf8::unchecked::next(next))) break;
        begin = next;
    }
    auto end = text.end();
    // Stops at begin, not at the start of the text, so a text of white space alone ends as an
    // empty view.
    while (end != begin) {
        auto prev = end;
        if (!is_unicode_space(utf8::unchecked::prior(prev))) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin - text.begin()), static_cast<std::size_t>(end - begin));
}

std::optional<long long> parse_decimal_int(std::string_view text) {
    text = trim(text);
    // from_chars takes a "-" but no "+", so the plus is removed here; without the second test
    // "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr short of end rejects trailing text such as "12a"; ec reports no digits or a value
    // outside long long.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string strip_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

}  // namespace vorantis
