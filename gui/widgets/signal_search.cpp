#include "widgets/signal_search.h"

#include <algorithm>

#include "visual/conditions.h"
#include "visual/display.h"

namespace vorantis {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` is lower case already.
bool ascii_contains(std::string_view haystack, std::string_view needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                [](char h, char n) { return lower(h) == n; });
    return it != haystack.end();
}

}  // namespace

SignalSearch::SignalSearch(const QString& typed) : needle_(typed.left(MAX_LENGTH).trimmed()) {
    if (needle_.isEmpty()) return;
    const std::string utf8 = needle_.toStdString();
    if (is_ascii(utf8)) {
        ascii_needle_ = utf8;
        for (char& c : ascii_needle_) c = lower(c);
    }
    for (const auto& [type, style] : KIND_STYLE) kinds_[type] = found_in(style.label);
}

bool SignalSearch::found_in(std::string_view field) const {
    // What a row shows of a field is a few dozen characters; a hostile megabyte is not searched whole.
    field = field.substr(0, std::min(field.size(), 4 * DISPLAY_TEXT_LIMIT));
    if (field.empty()) return false;
    if (is_ascii(field)) {
        // A needle with other characters cannot be in a plain ASCII text.
        return !ascii_needle_.empty() && ascii_contains(field, ascii_needle_);
    }
    return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())).contains(needle_, Qt::CaseInsensitive);
}

bool SignalSearch::matches(const ListedEvent& event) const {
    using Field = ListedEvent::Field;
    // The code as the row shows it: "6\u200b00353" is found by "600353".
    if (found_in(display_code(event.field(Field::code))) || found_in(event.field(Field::name)) ||
        found_in(event.field(Field::strategy)))
        return true;
    // A type without a style is labelled with its own text.
    const std::string type(event.field(Field::event_type));
    const auto kind = kinds_.find(type);
    return kind != kinds_.end() ? kind->second : found_in(type);
}

}  // namespace vorantis
