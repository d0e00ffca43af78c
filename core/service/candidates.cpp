/*
 * Fetches a candidate snapshot as a JSON object and filters out repeats by revision. Transport,
 * cancellation and format failures surface as HttpError, while a bad revision surfaces as
 * std::invalid_argument from the gate.
 */
#include "service/candidates.h"

#include <stdexcept>

#include "service/protocol.h"

namespace vorantis {

Json fetch_candidates(const std::string& base_url, const std::string& token, HttpClient& client,
                      const std::atomic<bool>* cancel) {
    HttpRequest request;
    request.url = endpoint_url(base_url, CANDIDATES_PATH);
    request.headers = {"Authorization: " + bearer_value(token)};
    request.connect_timeout = CANDIDATES_TIMEOUT;
    request.idle_timeout = CANDIDATES_TIMEOUT;
    const std::string body = client.get(request, HttpClient::MAX_BODY_BYTES, cancel);
    // A cancelled get() returns the partial body without throwing, so this test must come before
    // parsing, or a stop would be reported as bad JSON.
    if (cancel != nullptr && cancel->load()) throw HttpError(0, "已停止");
    auto parsed = parse_json(body);
    if (!parsed) throw HttpError(0, "候选数据不是 JSON");
    if (!parsed->is_object()) throw HttpError(0, INVALID_CANDIDATES);
    return std::move(*parsed);
}

bool RevisionGate::admit(const Json& snapshot) {
    const auto revision = read_int(snapshot, "revision");
    if (!revision) throw std::invalid_argument("revision is not a whole number");
    // Compares for equality, not order: after 7, a 5 is admitted and a second 5 is dropped.
    if (last_ && *last_ == *revision) return false;
    last_ = *revision;
    return true;
}

}  // namespace vorantis
