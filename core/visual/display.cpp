/*
 * Prepares texts from outside for drawing: display_copy walks a whole event recursively,
 * display_code shortens a security code, and left_to_right_run fixes the drawing order.
 */
#include "visual/display.h"

#include <algorithm>

#include "common/text.h"

namespace vorantis {

Json display_copy(const Json& event) {
    if (event.is_string())
        return printable(bounded(to_valid_utf8(event.get_ref<const std::string&>()), DISPLAY_TEXT_LIMIT));
    if (!event.is_structured()) return event;
    Json out = event.is_object() ? Json::object() : Json::array();
    if (event.is_object()) {
        // Keys are copied as they are; only the values are cleaned.
        for (const auto& [key, value] : event.items()) out[key] = display_copy(value);
    } else {
        for (const auto& value : event) out.push_back(display_copy(value));
    }
    return out;
}

std::string display_code(std::string_view raw) {
    // The usual code (a few printable ASCII characters) as it is.
    const bool plain = raw.size() <= DISPLAY_CODE_LIMIT &&
                       std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    // For ASCII the byte count equals the code point count, so comparing raw.size() with the limit
    // is exact.
    if (plain) return std::string(raw);
    return bounded(without_invisible(raw), DISPLAY_CODE_LIMIT);
}

std::string left_to_right_run(std::string_view text) {
    return "\u2066\u202D" + std::string(text) + "\u202C\u2069";
}

}  // namespace vorantis
