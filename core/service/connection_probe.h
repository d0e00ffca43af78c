#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "common/json.h"
#include "service/http.h"

namespace vorantis {

// How long each request of a connection test may wait to connect and for data: a user waits
// on the answer, and a service that is there answers at once.
inline constexpr double PROBE_TIMEOUT = 8.0;

// What the service made of the token on a stream request.
enum class TokenCheck {
    NotTried,  // no token given, or the service could not be reached
    Accepted,
    Rejected,  // HTTP 401
    Limited,   // HTTP 429: accepted, but the account has as many streams open as it may
    Failed,    // any other failure; see token_problem
};

// What a test of a server address and an access token found. Nothing in it has been acted on.
struct ConnectionProbe {
    std::string url_problem;      // the address cannot be used; nothing was requested
    std::string unreachable;      // no answer at all (no connection, time-out); nothing more was tried
    std::optional<Json> version;  // the version record, when it could be read
    std::string version_problem;
    std::optional<Json> health;
    std::string health_problem;
    TokenCheck token = TokenCheck::NotTried;
    std::string token_problem;
    std::optional<std::string> plain_http;  // the warning for a token sent in clear to another machine
    bool cancelled = false;                 // *cancel was set: the findings are incomplete
};

// Asks the service at `server_url` for its version and health records, then opens the event
// stream with `token` and closes it as soon as the answer's status is known. Never throws.
// A set *cancel ends it at the next step (the caller wakes `client` for one under way).
ConnectionProbe probe_connection(const std::string& server_url, const std::string& token, HttpClient& client,
                                 const std::atomic<bool>* cancel = nullptr);

// The findings for the user, one line each, in Chinese; `ok` when the client can receive
// with this address and token.
struct ProbeSummary {
    bool ok = false;
    std::string text;
};
ProbeSummary describe_probe(const ConnectionProbe& probe);

}  // namespace vorantis
