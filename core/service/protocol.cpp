#include "service/protocol.h"

#include "common/text.h"

namespace vorantis {

std::string endpoint_url(std::string_view base_url, std::string_view path) {
    return strip_trailing_slashes(base_url) + std::string(path);
}

std::string stream_url(std::string_view base_url, std::int64_t since) {
    return endpoint_url(base_url, STREAM_PATH) + "?since=" + std::to_string(since);
}

std::string bearer_value(std::string_view token) { return "Bearer " + std::string(token); }

}  // namespace vorantis
