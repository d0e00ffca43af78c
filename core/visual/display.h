#pragma once

#include <cstddef>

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

}  // namespace vorantis
