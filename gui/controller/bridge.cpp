#include "controller/bridge.h"

#include <cmath>

#include "controller/thread_name.h"

namespace vorantis {

ReceiverBridge::ReceiverBridge(const std::string& server_url, const std::string& token, std::int64_t last_seq,
                               PersistCallback persist, QObject* parent, std::shared_ptr<HttpClient> client)
    : QObject(parent), persist_(std::move(persist)) {
    register_json_metatype();
    SignalReceiver::Callbacks callbacks;
    callbacks.on_signals = [this](std::vector<Json>& events) { deliver_signals(events); };
    callbacks.on_heartbeat = [this](const Json& heartbeat) {
        release_handled();
        emit heartbeat_arrived(heartbeat);
    };
    callbacks.on_server_date = [this](const std::string& date) {
        emit server_date_seen(QString::fromStdString(date));
    };
    callbacks.on_status = [this](const std::string& state, const std::string& detail) {
        emit status_changed(QString::fromStdString(state), QString::fromStdString(detail));
    };
    callbacks.on_retry = [this](double seconds) {
        emit retry_scheduled(static_cast<qint64>(std::llround(seconds * 1000.0)));
    };
    callbacks.before_reconnect = [this]() -> std::optional<std::int64_t> {
        return reconnect_check_ ? reconnect_check_() : std::nullopt;
    };
    receiver_ = std::make_unique<SignalReceiver>(server_url, token, last_seq, std::move(client),
                                                 std::move(callbacks));
}

ReceiverBridge::~ReceiverBridge() {
    stop();
    // Not joinable when start() was never called; destroying a joinable std::thread would end the
    // process.
    if (thread_.joinable()) thread_.join();
}

void ReceiverBridge::start() {
    if (started_.exchange(true)) return;
    thread_ = std::thread([this] {
        name_this_thread("vorantis-receiver");
        receiver_->run_forever();
    });
}

void ReceiverBridge::stop() {
    receiver_->stop();
}

void ReceiverBridge::set_reconnect_check(SignalReceiver::ReconnectCheck check) {
    if (started_.load()) return;  // the thread reads it without a lock
    reconnect_check_ = std::move(check);
}

void ReceiverBridge::deliver_signals(std::vector<Json>& events) {
    auto read = std::make_shared<StoredSignals>();
    if (!persist_) {
        read->is_new.assign(events.size(), true);
    } else {
        // A throw here refuses them all: nothing is shown, and the service sends them again.
        read->is_new = persist_(events);
        read->is_new.resize(events.size(), false);
    }
    read->events = std::move(events);
    release_handled();
    handed_.push_back(read);
    emit signals_arrived(std::move(read));
}

void ReceiverBridge::release_handled() {
    // Only this thread adds owners, so a read held here alone stays so until it is dropped.
    std::erase_if(handed_, [](const StoredSignalsPtr& read) { return read.use_count() == 1; });
    // A UI thread far behind frees what it took last itself.
    while (handed_.size() > MAX_HANDED) handed_.pop_front();
}

}  // namespace vorantis
