/*
 * Copies an event's JSON recursively, cleaning string values and passing other scalars through
 * unchanged.
 */
#include "visual/display.h"

#include "common/text.h"

namespace vorantis {

Json display_copy(const Json& event) {
    // Repair is the innermost step, so the cut and the filter work on valid UTF-8.
    if (event.is_string())
        return printable(bounded(to_valid_utf8(event.get_ref<const std::string&>()), DISPLAY_TEXT_LIMIT));
    if (!event.is_structured()) return event;
    Json out = event.is_object() ? Json::object() : Json::array();
    if (event.is_object()) {
        for (const auto& [key, value] : event.items()) out[key] = display_copy(value);
    } else {
        for (const auto& value : event) out.push_back(display_copy(value));
    }
    return out;
}

}  // namespace vorantis
