#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"

namespace vorantis {

// Code points of one text that a row or a card shows at most: codes, names, strategies and
// figures are a few dozen.
inline constexpr std::size_t DISPLAY_TEXT_LIMIT = 64;

// What the windows show of an event from outside: a copy in which every text is valid UTF-8,
// at most DISPLAY_TEXT_LIMIT code points (cut with "…") and free of control characters, so
// that one hostile field can neither stall the layout for seconds nor spread a row over
// several lines. Numbers, booleans and the shape stay as they are.
Json display_copy(const Json& event);

// Code points of a security code that the windows show at most (real codes have six).
inline constexpr std::size_t DISPLAY_CODE_LIMIT = 16;

// A security code as every window shows, searches and copies it: without the invisible
// characters (format and control characters, see without_invisible), at most
// DISPLAY_CODE_LIMIT code points. So "6\u200b00353" is shown, found and copied as "600353".
std::string display_code(std::string_view raw);

// The text as one left-to-right run that keeps its characters in their stored order: wrapped in
// a left-to-right isolate (U+2066 ... U+2069) holding a left-to-right override (U+202D ...
// U+202C). Right-to-left letters inside it cannot move its digits, nor can right-to-left text
// beside it. For text that is drawn, never for text that is searched or copied.
std::string left_to_right_run(std::string_view text);

}  // namespace vorantis
