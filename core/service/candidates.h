#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "service/http.h"

namespace vorantis {

inline constexpr double CANDIDATE_POLL_SECONDS = 30.0;
inline constexpr const char* INVALID_CANDIDATES = "invalid candidate snapshot";

// GET /api/v1/candidates with the bearer token and a 15 s time-out. Throws HttpError for a
// failed request, a body that is not JSON, or one that is not an object.
// A set *cancel ends the request early (it then throws).
Json fetch_candidates(const std::string& base_url, const std::string& token, HttpClient& client,
                      const std::atomic<bool>* cancel = nullptr);

// Decides which fetched snapshots the poller hands on: the first one always, then each one
// whose revision differs from the last handed on (a lower one too).
class RevisionGate {
public:
    // Whether to hand this snapshot on; remembers its revision when so. Throws
    // std::invalid_argument for a revision that is not a whole number (the poll failed).
    bool admit(const Json& snapshot);

private:
    std::optional<std::int64_t> last_;
};

}  // namespace vorantis
