/*
 * A background loop fetches a snapshot, passes it through a revision gate and emits it, then waits
 * for the next round. Setters on other threads change the address or token under a mutex and cut
 * that wait short. The gate belongs to the loop alone, so others ask for its reset through an
 * atomic flag.
 */
#include "controller/candidate_bridge.h"

#include "common/text.h"
#include "controller/thread_name.h"

namespace vorantis {

CandidateBridge::CandidateBridge(const std::string& server_url, const std::string& token, double poll_seconds,
                                 std::shared_ptr<HttpClient> client, QObject* parent)
    : QObject(parent),
      base_url_(strip_trailing_slashes(server_url)),
      token_(token),
      poll_seconds_(poll_seconds),
      client_(client ? std::move(client) : std::make_shared<HttpClient>()) {
    register_json_metatype();
}

CandidateBridge::~CandidateBridge() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void CandidateBridge::start() {
    if (started_.exchange(true)) return;
    thread_ = std::thread([this] {
        name_this_thread("vorantis-candidates");
        run();
    });
}

void CandidateBridge::stop() {
    // Requested before the client is woken, so a request that returns early already finds the flag
    // set.
    stop_.request();
    client_->wake();
}

void CandidateBridge::set_token(const std::string& token) {
    {
        std::lock_guard lock(token_mutex_);
        token_ = token;
    }
    stop_.wake();
}

void CandidateBridge::set_server_url(const std::string& server_url) {
    {
        std::lock_guard lock(token_mutex_);
        base_url_ = strip_trailing_slashes(server_url);
    }
    // Only after the new address is stored: a flag taken earlier could be spent on the old
    // service's snapshot.
    resend();
}

std::string CandidateBridge::base_url() const {
    std::lock_guard lock(token_mutex_);
    return base_url_;
}

void CandidateBridge::resend() {
    resend_.store(true);
    stop_.wake();
}

std::string CandidateBridge::token() const {
    std::lock_guard lock(token_mutex_);
    return token_;
}

Json CandidateBridge::fetch_once() {
    return fetch_candidates(base_url(), token(), *client_, stop_.flag());
}

void CandidateBridge::run() {
    while (!stop_.requested()) {
        try {
            // Cleared before the fetch: a resend arriving during it stays set for the next round,
            // and a failed fetch leaves the gate fresh.
            if (resend_.exchange(false)) gate_ = RevisionGate{};
            Json snapshot = fetch_once();
            if (!stop_.requested() && gate_.admit(snapshot)) emit snapshot_arrived(std::move(snapshot));
        } catch (...) {
            // No connection, a refusal, a body that is not a snapshot: try again next time.
        }
        stop_.wait_for(poll_seconds_);
    }
}

}  // namespace vorantis
