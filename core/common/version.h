#pragma once

#include <string>

namespace vorantis {

// Shared with the service's other programs: a protocol change moves all of them together.
inline constexpr const char* APP_VERSION = "0.4.4";
inline constexpr int PROTOCOL_VERSION = 1;

// HTTPS base URL of the production service, fixed when the program is built.
std::string production_server_url();

}  // namespace vorantis
