#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/stop_signal.h"
#include "controller/json_metatype.h"
#include "service/candidates.h"
#include "service/http.h"

namespace vorantis {

// Polls the next-day candidate snapshot on a background thread of its own and hands it to
// the UI thread whenever its revision changed. Every failure is swallowed: the window keeps
// the last stored snapshot, and the event stream is never affected.
class CandidateBridge : public QObject {
    Q_OBJECT

public:
    CandidateBridge(const std::string& server_url, const std::string& token,
                    double poll_seconds = CANDIDATE_POLL_SECONDS,
                    std::shared_ptr<HttpClient> client = nullptr, QObject* parent = nullptr);
    // Stops and waits for the thread (never reached by the running client, which ends the
    // process without destructors).
    ~CandidateBridge() override;

    // The first call starts the thread "vorantis-candidates"; later calls do nothing.
    void start();
    // Ends the wait at once and the request under way as soon as it notices.
    void stop();
    // Any thread: the token of every later request; polls at once with it.
    void set_token(const std::string& token);
    // Any thread: the service of every later request; polls it at once and hands on its
    // snapshot whatever its revision (revisions are the old service's).
    void set_server_url(const std::string& server_url);
    // Any thread: polls at once and hands on the snapshot whatever its revision (the cache
    // that held it was emptied).
    void resend();

    // One request; throws on failure.
    Json fetch_once();
    // The poll loop, on the background thread.
    void run();

signals:
    void snapshot_arrived(vorantis::Json snapshot);

private:
    std::string token() const;
    std::string base_url() const;

    mutable std::mutex token_mutex_;  // guards base_url_ and token_
    std::string base_url_;
    std::string token_;
    std::atomic<bool> resend_{false};
    double poll_seconds_;
    std::shared_ptr<HttpClient> client_;
    StopSignal stop_;
    RevisionGate gate_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace vorantis
