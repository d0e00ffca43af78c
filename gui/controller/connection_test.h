#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vorantis {

class HttpClient;

// Runs the connection test (service/connection_probe.h) on a thread of its own, one at a time,
// and hands its findings to the UI thread. A new test cancels one still under way, whose
// findings then never come.
class ConnectionTester : public QObject {
    Q_OBJECT
public:
    explicit ConnectionTester(QObject* parent = nullptr);
    // Cancels a test under way and waits for its thread, which ends at once.
    ~ConnectionTester() override;

    void start(const std::string& server_url, const std::string& token);
    bool running() const { return running_; }

signals:
    // On the UI thread, for the newest test only.
    void finished(bool ok, const QString& text);

private:
    struct Run {
        std::shared_ptr<HttpClient> client;
        std::atomic<bool> cancel{false};
        std::thread thread;
    };
    void cancel_running();

    std::unique_ptr<Run> run_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
};

}  // namespace vorantis
