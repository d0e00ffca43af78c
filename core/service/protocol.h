#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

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

}  // namespace vorantis
