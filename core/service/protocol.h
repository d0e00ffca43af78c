#pragma once

#include <cstdint>
#include <optional>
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

// Server addresses. Only http:// and https:// (scheme in any case) with a host name are
// taken: libcurl would read "127.0.0.1:8000" as plain HTTP and "ftp://..." as FTP.

// Why the address cannot be used, as one line for the user (the address quoted bounded
// and printable); nullopt for an address that can.
std::optional<std::string> server_url_problem(std::string_view url);

// Throws std::invalid_argument with server_url_problem's text.
void check_server_url(const std::string& url);

// A one-line warning when the access token would travel unencrypted to another machine:
// an http:// address whose host is not loopback (127.0.0.0/8, ::1, localhost).
// nullopt for https://, for loopback, and for an address check_server_url refuses.
std::optional<std::string> plain_http_warning(const std::string& url);

// The protocols a redirect from this URL may lead to, in libcurl's list form: "https" from
// an https:// URL (the token and the events never fall back to plain HTTP on the way),
// "http,https" from anything else.
std::string redirect_protocols_for(std::string_view url);

}  // namespace vorantis
