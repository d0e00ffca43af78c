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

bool SignalSearch::matches(const Json& event) const {
    if (!event.is_object()) return false;
    // One pass over the event's fields, texts looked at where they are: a day of 100,000
    // events is searched at every key the trader types.
    std::string_view type;
    std::string converted_type;
    for (const auto& [key, value] : event.get_ref<const Json::object_t&>()) {
        const bool is_type = key == "event_type";
        if (!is_type && key != "code" && key != "name" && key != "strategy") continue;
        if (is_type) {
            if (value.is_string()) {
                type = value.get_ref<const std::string&>();
            } else {
                converted_type = read_text(event, "event_type");
                type = converted_type;
            }
        } else if (key == "code") {
            // The code as the row shows it: "6\u200b00353" is found by "600353".
            if (found_in(
                    display_code(value.is_string() ? value.get_ref<const std::string&>() : text_of(value))))
                return true;
        } else if (value.is_string() ? found_in(value.get_ref<const std::string&>())
                                     : found_in(text_of(value))) {
            return true;
        }
    }
    // A type without a style is labelled with its own text.
    const auto kind = kinds_.find(std::string(type));
    return kind != kinds_.end() ? kind->second : found_in(type);
}

}  // namespace vorantis
