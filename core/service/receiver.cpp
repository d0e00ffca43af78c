#include "service/receiver.h"

#include <algorithm>
#include <chrono>

#include "common/text.h"
#include "service/protocol.h"
#include "service/sse.h"

namespace vorantis {

namespace {

// A seq that does not read as an integer: the connection cannot go on past this event.
class MalformedSeq : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown out of the line loop when the stop flag is seen between two lines.
struct StopReading {};

}  // namespace

SignalReceiver::SignalReceiver(const std::string& base_url, std::string token, std::int64_t last_seq,
                               std::shared_ptr<HttpClient> client, Callbacks callbacks)
    : base_url_(strip_trailing_slashes(base_url)),
      token_(std::move(token)),
      last_seq_(last_seq),
      client_(client ? std::move(client) : std::make_shared<HttpClient>()),
      callbacks_(std::move(callbacks)) {}

void SignalReceiver::set_timeouts(double connect_seconds, double read_seconds) {
    connect_timeout_ = connect_seconds;
    read_timeout_ = read_seconds;
}

void SignalReceiver::note_failure() {
    backoff_ = std::min(backoff_ * 2.0, MAX_BACKOFF);
}

void SignalReceiver::note_success() {
    backoff_ = INITIAL_BACKOFF;
}

void SignalReceiver::report(const std::string& state, const std::string& detail) {
    // Details quote the service and the network library: one short line, whatever they sent.
    if (callbacks_.on_status) callbacks_.on_status(state, printable(bounded(detail, MAX_STATUS_DETAIL)));
}

void SignalReceiver::stop() {
    stop_.request();
    cancel_.store(true);
    client_->wake();
}

void SignalReceiver::reconnect() {
    reconnect_now_.store(true);
    cancel_.store(true);
    stop_.wake();
    client_->wake();
}

void SignalReceiver::set_token(std::string token) {
    {
        std::lock_guard lock(token_mutex_);
        token_ = std::move(token);
    }
    reconnect();
}

std::string SignalReceiver::token() const {
    std::lock_guard lock(token_mutex_);
    return token_;
}

std::optional<Json> SignalReceiver::take(const std::string& event_name, const std::string& data,
                                         std::int64_t above) {
    auto record = parse_object(data);
    if (!record) return std::nullopt;
    if (event_name == "heartbeat") {
        if (callbacks_.on_heartbeat) callbacks_.on_heartbeat(*record);
        return std::nullopt;
    }
    if (event_name != "signal") return std::nullopt;
    const auto seq = read_int(*record, "seq");
    if (!seq) {
        const std::string quoted = record->at("seq").dump(-1, ' ', false, Json::error_handler_t::replace);
        throw MalformedSeq("事件的 seq 无法识别：" + bounded(quoted, MAX_QUOTED_SEQ));
    }
    if (*seq <= above) return std::nullopt;  // a repeat from the overlap, or no seq at all
    return record;
}

void SignalReceiver::handle_data(const std::string& event_name, const std::string& data) {
    const auto record = take(event_name, data, last_seq_.load());
    if (!record) return;
    if (callbacks_.on_signal) callbacks_.on_signal(*record);
    last_seq_.store(*read_int(*record, "seq"));
}

void SignalReceiver::connect_once() {
    // A reconnect() asked for before this point is served by this very connection.
    cancel_.store(stop_.requested());
    HttpRequest request;
    request.url = stream_url(base_url_, last_seq_.load());
    request.headers = {"Authorization: " + bearer_value(token())};
    request.connect_timeout = connect_timeout_;
    request.idle_timeout = read_timeout_;

    SseFramer framer;
    SseEventReader reader;
    // With a batch handler, the events of one read are handed on together, then the cursor moves
    // past the last of them; a throw refuses them all and they come again.
    const bool batched = static_cast<bool>(callbacks_.on_signals);
    std::vector<Json> batch;
    const auto flush = [&] {
        if (batch.empty()) return;
        callbacks_.on_signals(batch);
        last_seq_.store(*read_int(batch.back(), "seq"));
        batch.clear();
    };
    const auto on_data = [&](const std::string& name, const std::string& text) {
        if (!batched) return handle_data(name, text);
        const std::int64_t above = batch.empty() ? last_seq_.load() : *read_int(batch.back(), "seq");
        if (auto record = take(name, text, above)) batch.push_back(std::move(*record));
    };
    try {
        client_->stream(
            request, [this] { report("connected", ""); },
            [&](std::string_view bytes) {
                try {
                    framer.feed(bytes, [&](const std::string& line) {
                        if (cancel_.load()) throw StopReading{};
                        reader.handle_line(line, on_data);
                    });
                } catch (const MalformedSeq&) {
                    flush();  // what came before the bad line was good
                    throw;
                }
                flush();
            },
            &cancel_);
    } catch (const StopReading&) {
        // Stopped or asked to reconnect between two lines: an orderly end. Events of this read
        // not yet handed on come again on the next connection.
    }
}

void SignalReceiver::run_forever(const SleepFunction& sleep) {
    bool first = true;
    while (!stop_.requested()) {
        if (!first && callbacks_.before_reconnect) {
            try {
                if (const auto cursor = callbacks_.before_reconnect()) last_seq_.store(*cursor);
            } catch (...) {
                // The check is advice; the stream goes on as it would have without it.
            }
            if (stop_.requested()) return;
        }
        first = false;
        try {
            connect_once();
            note_success();
            if (stop_.requested()) return;
            if (reconnect_now_.exchange(false)) {
                report("reconnecting", RECONNECT_DETAIL);
                continue;
            }
            report("disconnected", DISCONNECTED_DETAIL);
        } catch (const std::exception& error) {
            if (stop_.requested()) return;
            const auto* http = dynamic_cast<const HttpError*>(&error);
            const int status = http != nullptr ? http->status() : 0;
            if (status == 401) {
                report("unauthorized", UNAUTHORIZED_DETAIL);
            } else if (status == 429) {
                report("limited", LIMITED_DETAIL);
            } else {
                report("reconnecting", error.what());
            }
            note_failure();
        } catch (...) {
            // Whatever a callback threw, the event was not accepted: a broken connection.
            if (stop_.requested()) return;
            report("reconnecting", UNKNOWN_FAILURE_DETAIL);
            note_failure();
        }
        if (reconnect_now_.exchange(false)) {
            note_success();
            continue;
        }
        if (sleep) {
            sleep(backoff_);
        } else {
            stop_.wait_for(backoff_);
        }
        if (reconnect_now_.exchange(false)) note_success();
    }
}

}  // namespace vorantis
