#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorantis {

// Keeps key order and the integer/float distinction that number forms depend on.
using Json = nlohmann::ordered_json;

// Reading rules shared by every record of the service, the settings file and the cache.

// Text field: absent or null read as "", a number as its decimal text, text unchanged.
// Other values (true/false, arrays, objects) read as their JSON text.
std::string read_text(const Json& record, std::string_view key);
// The same rule for a value on its own.
std::string text_of(const Json& value);

// Integer field: absent, null, false, 0 and "" read as 0; a number is truncated toward
// zero; text holding an optionally signed decimal integer reads as that integer.
// Anything else (including values outside 64 bits) is malformed: nullopt.
std::optional<std::int64_t> read_int(const Json& record, std::string_view key);

// `extra`: the object, or an empty object for anything that is not one.
Json read_extra(const Json& record);

// A JSON number as the client shows it: integers in plain decimal, other numbers in the
// shortest form that reads back to the same double, with at least one digit after the
// point (18.0, 17.62, 0.30000000000000004). Text values come back unchanged.
std::string format_number(const Json& value);

// false, null, 0, empty text, empty list and empty object are false; everything else is true.
bool truthy(const Json& value);

// Deepest nesting of arrays and objects accepted from outside. Real records nest three or four
// levels; a deeper text is refused before it is parsed, because copying, comparing and writing
// a value all recurse and a few thousand levels exhaust a thread's stack.
inline constexpr int MAX_JSON_DEPTH = 32;

// Whether no array or object in the text nests deeper than max_depth (strings are skipped).
bool nesting_within(std::string_view text, int max_depth);

// Parses JSON text from outside; nullopt when it is not JSON or nests deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_json(std::string_view text);

// Parses one data line; nullopt when it is not JSON, nests too deep, or is not an object.
std::optional<Json> parse_object(std::string_view text);


}  // namespace vorantis
