/*
 * Runs a probe on a worker thread and queues its summary to this object's event loop. Starting and
 * destroying both go through cancel_running(), so one run exists at most, and a finished one stays
 * in run_ until then.
 */
#include "controller/connection_test.h"

#include "controller/thread_name.h"
#include "service/connection_probe.h"
#include "service/http.h"

namespace vorantis {

ConnectionTester::ConnectionTester(QObject* parent) : QObject(parent) {}

ConnectionTester::~ConnectionTester() {
    cancel_running();
}

void ConnectionTester::cancel_running() {
    if (!run_) return;
    // Set before the wake, so a probe roused by it finds the flag already up.
    run_->cancel.store(true);
    run_->client->wake();
    // The thread uses the run through a raw pointer, so it must end before the reset.
    if (run_->thread.joinable()) run_->thread.join();
    run_.reset();
}

void ConnectionTester::start(const std::string& server_url, const std::string& token) {
    cancel_running();
    const std::uint64_t generation = ++generation_;
    running_ = true;
    run_ = std::make_unique<Run>();
    run_->client = std::make_shared<HttpClient>();
    Run* run = run_.get();
    run->thread = std::thread([this, run, generation, server_url, token] {
        name_this_thread("vorantis-probe");
        const ConnectionProbe probe = probe_connection(server_url, token, *run->client, &run->cancel);
        if (probe.cancelled) return;
        const ProbeSummary summary = describe_probe(probe);
        // This object outlives the thread: its destructor joins it first.
        QMetaObject::invokeMethod(
            this,
            [this, generation, summary] {
                // If run 1 queued its result before start() made generation_ 2, that result is
                // dropped and running_ stays true.
                if (generation != generation_) return;
                running_ = false;
                emit finished(summary.ok, QString::fromStdString(summary.text));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vorantis
