#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/json_metatype.h"
#include "service/http.h"
#include "service/receiver.h"

namespace vorantis {

// Runs the stream receiver on a background thread of its own and hands what it receives to
// the UI thread as queued signals. An accepted event is first persisted on the background
// thread; only then is it emitted, and only after that does the receiver move its cursor,
// so a failure while showing it can never lose it, and a failed store makes the service
// send it again.
class ReceiverBridge : public QObject {
    Q_OBJECT

public:
    // Stores the accepted events of one read of the stream, all or none, and says of each
    // whether the store did not hold it before; refuses them all by throwing. It may replace an
    // event by the form it was stored in (texts cut to the cache's bounds), which is then the
    // one emitted.
    using PersistCallback = std::function<std::vector<bool>(std::vector<Json>& events)>;

    ReceiverBridge(const std::string& server_url, const std::string& token, std::int64_t last_seq = 0,
                   PersistCallback persist = {}, QObject* parent = nullptr,
                   std::shared_ptr<HttpClient> client = nullptr);
    // Stops the receiver and waits for its thread. The running client never gets here: it
    // ends the process without destructors while the thread may still wait in a read.
    ~ReceiverBridge() override;

    // The first call starts the thread "vorantis-receiver"; later calls do nothing.
    void start();
    // Asks the receiver to stop and returns at once.
    void stop();
    std::int64_t last_seq() const { return receiver_->last_seq(); }

    // The receiver's callback, on the background thread: persist them all, then emit them
    // together (the vector is emptied).
    void deliver_signals(std::vector<Json>& events);

    // Before start(): runs on the background thread between two connections (see
    // SignalReceiver::ReconnectCheck).
    void set_reconnect_check(SignalReceiver::ReconnectCheck check);
    // Any thread: a new token for the stream, which is reopened with it at once.
    void set_token(const std::string& token) { receiver_->set_token(token); }
    // Any thread: a new service address; the stream is reopened there at once, after the
    // reconnect check (its data set may be another).
    void set_server_url(const std::string& server_url) { receiver_->set_base_url(server_url); }
    std::string server_url() const { return receiver_->base_url(); }
    // Any thread: the open stream is ended and reopened at once from the cursor, the back-off
    // reset (the machine woke, the network came back).
    void reconnect() { receiver_->reconnect(); }

    // Time-outs of the stream request; tests shorten them.
    void set_timeouts(double connect_seconds, double read_seconds) {
        receiver_->set_timeouts(connect_seconds, read_seconds);
    }

signals:
    // The events of one read, in the stream's order, once stored. An event is new when the
    // store did not hold it before (a repeat under a new seq is not new).
    void signals_arrived(vorantis::StoredSignalsPtr read);
    void heartbeat_arrived(vorantis::Json heartbeat);
    // The Date header of a stream's answer, emitted before anything else of that stream.
    void server_date_seen(QString date);
    void status_changed(QString state, QString detail);
    // After a status: the receiver pauses and tries again in `delay_ms`.
    void retry_scheduled(qint64 delay_ms);

private:
    // Reads handed to the UI thread are freed here once it is done with them: the memory was
    // taken on this thread, and a free from another thread would contend for its allocator.
    void release_handled();
    static constexpr std::size_t MAX_HANDED = 64;

    std::deque<StoredSignalsPtr> handed_;  // the receiver thread's alone
    PersistCallback persist_;
    SignalReceiver::ReconnectCheck reconnect_check_;
    std::unique_ptr<SignalReceiver> receiver_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace vorantis
