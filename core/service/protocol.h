#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/json.h"

namespace vorantis {

inline constexpr std::string_view STREAM_PATH = "/api/v1/stream";
inline constexpr std::string_view CANDIDATES_PATH = "/api/v1/candidates";
inline constexpr std::string_view VERSION_PATH = "/api/v1/version";
inline constexpr std::string_view HEALTH_PATH = "/api/v1/health";

inline constexpr double VERSION_TIMEOUT = 8.0;
inline constexpr double HEALTH_TIMEOUT = 8.0;
inline constexpr double CANDIDATES_TIMEOUT = 15.0;

// Base URL with trailing "/" removed, then the path; nothing else is touched.
std::string endpoint_url(std::string_view base_url, std::string_view path);
std::string stream_url(std::string_view base_url, std::int64_t since);

// "Bearer " + token, exactly one space, also for an empty token.
std::string bearer_value(std::string_view token);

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

// Parses one data line; nullopt when it is not JSON or not an object.
std::optional<Json> parse_object(std::string_view text);

}  // namespace vorantis
