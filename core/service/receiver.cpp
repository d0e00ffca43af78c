#include "service/receiver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <utility>

#include "common/text.h"
#include "service/heartbeat_watch.h"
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

// How long after a dead line was given up a 429 is taken for the service still counting it.
constexpr std::chrono::seconds LIMIT_GRACE{30};

// Seconds for a message, to a tenth ("10", "2.5"). Locale-free.
std::string seconds_text(double seconds) {
    const double tenths = std::round(seconds * 10.0) / 10.0;
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, tenths, std::chars_format::fixed,
                                   tenths == std::floor(tenths) ? 0 : 1);
    return std::string(buf, res.ptr);
}

// A connection that went quiet for longer than its heartbeats let expect. It ends for that reason;
// `fresh_line_works` says that a second connection carried data meanwhile, so a new one need
// not wait for the back-off.
class SilenceTrip : public HttpError {
public:
    SilenceTrip(const std::string& reason, bool fresh_line_works)
        : HttpError(0, reason), fresh_line_works_(fresh_line_works) {}
    bool fresh_line_works() const { return fresh_line_works_; }

private:
    bool fresh_line_works_;
};

// Watches one connection from a thread of its own. Once the heartbeat watch says the line has been
// quiet for too long, the connection is not given up at once: a service may have slowed its
// heartbeats, and the quiet line is then as alive as ever. The watchdog opens a second stream
// from the same cursor instead and waits for whichever speaks first. The watched line speaking
// keeps it (the pace is then learnt anew); the fresh one carrying data, or failing, ends it.
// The fresh connection only looks: what it carries comes again on the next connection.
class SilenceWatchdog {
public:
    using Clock = HeartbeatWatch::Clock;

    struct Verdict {
        std::string reason;
        bool fresh_line_works = false;
    };
    // What the receiving thread has to report, in this order.
    struct News {
        std::string checking;    // the line went quiet and is being checked
        bool recovered = false;  // it spoke again before the check ended it
    };

    // `probe` builds the request of the second stream; `end_stream` ends the watched transfer;
    // `wake_stream` makes it look at news() now.
    SilenceWatchdog(double max_silence, std::function<HttpRequest()> probe, std::function<void()> end_stream,
                    std::function<void()> wake_stream)
        : max_silence_(max_silence),
          watch_(max_silence),
          probe_request_(std::move(probe)),
          end_stream_(std::move(end_stream)),
          wake_stream_(std::move(wake_stream)),
          thread_([this] { run(); }) {}
    ~SilenceWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            probe_cancel_.store(true);
        }
        probe_client_.wake();
        wake_.notify_one();
        thread_.join();
    }
    SilenceWatchdog(const SilenceWatchdog&) = delete;
    SilenceWatchdog& operator=(const SilenceWatchdog&) = delete;

    void activity() {
        {
            std::lock_guard lock(mutex_);
            if (phase_ == Phase::Checking) {
                // Alive after all: the service changed its pace. The old pace says nothing now.
                phase_ = Phase::Watching;
                watch_ = HeartbeatWatch(max_silence_);
                recovered_ = true;
                probe_cancel_.store(true);
                probe_client_.wake();
            }
            watch_.activity(Clock::now());
        }
        wake_.notify_one();
    }
    void heartbeat() {
        {
            std::lock_guard lock(mutex_);
            watch_.heartbeat(Clock::now());
        }
        wake_.notify_one();  // the pace, and with it the deadline, may have changed
    }
    News news() {
        std::lock_guard lock(mutex_);
        return News{std::exchange(checking_, {}), std::exchange(recovered_, false)};
    }
    // Why the connection was ended, once it was.
    std::optional<Verdict> fired() {
        std::lock_guard lock(mutex_);
        return verdict_;
    }

private:
    enum class Phase { Watching, Checking, Ended };
    struct ProbeResult {
        bool alive = false;
        std::string failure;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            const auto deadline = watch_.deadline();
            if (!deadline) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < *deadline) {
                wake_.wait_until(lock, *deadline);
                continue;
            }
            const std::string limit = seconds_text(watch_.silence_limit().value_or(0));
            const std::string interval = seconds_text(watch_.steady_interval().value_or(0));
            const std::string reason =
                "读取超时：" + limit + " 秒没有收到数据（心跳约每 " + interval + " 秒一次）";
            phase_ = Phase::Checking;
            checking_ = reason + "，正在另开连接核实";
            probe_cancel_.store(false);
            lock.unlock();
            wake_stream_();
            const ProbeResult result = probe();
            lock.lock();
            if (done_) return;
            if (phase_ != Phase::Checking) continue;  // the line spoke meanwhile
            if (result.alive) {
                // When a pause of the service ends, both lines speak at once: the open one is kept.
                const auto grace = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(WATCHDOG_PROBE_GRACE));
                wake_.wait_for(lock, grace, [this] { return done_ || phase_ != Phase::Checking; });
                if (done_) return;
                if (phase_ != Phase::Checking) continue;
            }
            phase_ = Phase::Ended;
            verdict_ = Verdict{result.alive ? reason : reason + "；" + result.failure, result.alive};
            lock.unlock();
            end_stream_();
            return;
        }
    }

    // A second stream from the same cursor, read up to its first byte of data.
    ProbeResult probe() {
        struct Spoke {};
        try {
            probe_client_.stream(
                probe_request_(), {}, [](std::string_view) { throw Spoke{}; }, &probe_cancel_);
        } catch (const Spoke&) {
            return {true, {}};
        } catch (const std::exception& error) {
            return {false, error.what()};
        } catch (...) {
            return {false, UNKNOWN_FAILURE_DETAIL};
        }
        return {false, DISCONNECTED_DETAIL};  // ended without a byte (or cancelled: not looked at)
    }

    const double max_silence_;
    HeartbeatWatch watch_;  // guarded by mutex_, as everything below but the probe's own parts
    Phase phase_ = Phase::Watching;
    std::string checking_;
    bool recovered_ = false;
    std::optional<Verdict> verdict_;
    bool done_ = false;
    std::function<HttpRequest()> probe_request_;
    std::function<void()> end_stream_;
    std::function<void()> wake_stream_;
    HttpClient probe_client_;  // used by the watchdog's thread only; woken from any
    std::atomic<bool> probe_cancel_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: starts once everything above is built
};

}  // namespace

SignalReceiver::SignalReceiver(const std::string& base_url, std::string token, std::int64_t last_seq,
                               std::shared_ptr<HttpClient> client, Callbacks callbacks)
    : base_url_(strip_trailing_slashes(base_url)),
      token_(std::move(token)),
      last_seq_(last_seq),
      previous_seq_(last_seq),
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

void SignalReceiver::set_base_url(const std::string& base_url) {
    {
        std::lock_guard lock(token_mutex_);
        base_url_ = strip_trailing_slashes(base_url);
    }
    check_due_.store(true);
    reconnect();
}

std::string SignalReceiver::base_url() const {
    std::lock_guard lock(token_mutex_);
    return base_url_;
}

std::string SignalReceiver::token() const {
    std::lock_guard lock(token_mutex_);
    return token_;
}

std::optional<Json> SignalReceiver::take(const std::string& event_name, const std::string& data,
                                         std::int64_t above, std::int64_t below) {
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
    if (*seq > above) return record;
    // A repeat from the overlap is one of the seqs accepted. Seqs only grow, so a signal between
    // the last two accepted was never sent before: the last one is ahead of the service, and
    // every real signal would be dropped for as long as this line stays up.
    if (*seq > below && *seq < above && gap_seen_at_ != above) {
        gap_seen_at_ = above;
        check_due_.store(true);
        reconnect_now_.store(true);
        throw StopReading{};
    }
    return std::nullopt;
}

void SignalReceiver::advance(std::int64_t seq, std::int64_t before) {
    previous_seq_ = before;
    last_seq_.store(seq);
}

void SignalReceiver::handle_data(const std::string& event_name, const std::string& data) {
    const std::int64_t cursor = last_seq_.load();
    const auto record = take(event_name, data, cursor, previous_seq_);
    if (!record) return;
    if (callbacks_.on_signal) callbacks_.on_signal(*record);
    advance(*read_int(*record, "seq"), cursor);
}

HttpRequest SignalReceiver::stream_request() const {
    HttpRequest request;
    request.url = stream_url(base_url(), last_seq_.load());
    request.headers = {"Authorization: " + bearer_value(token())};
    request.connect_timeout = connect_timeout_;
    request.idle_timeout = read_timeout_;
    return request;
}

void SignalReceiver::connect_once() {
    // A reconnect() asked for before this point is served by this very connection.
    reconnect_now_.store(false);
    cancel_.store(stop_.requested());
    const HttpRequest request = stream_request();

    SseFramer framer;
    SseEventReader reader;
    // With a batch handler, the events of one read are handed on together, then the cursor moves
    // past the last of them; a throw refuses them all and they come again.
    const bool batched = static_cast<bool>(callbacks_.on_signals);
    std::vector<Json> batch;
    const auto seq_at = [&](std::size_t i) { return *read_int(batch[i], "seq"); };
    const auto flush = [&] {
        if (batch.empty()) return;
        const std::int64_t last = seq_at(batch.size() - 1);
        const std::int64_t before = batch.size() >= 2 ? seq_at(batch.size() - 2) : last_seq_.load();
        callbacks_.on_signals(batch);
        advance(last, before);
        batch.clear();
    };
    // Once steady heartbeats stop, the line is checked on a fresh connection and ended if that
    // one shows it dead; the read time-out stays the bound for a stream whose pace is not known.
    SilenceWatchdog watchdog(
        read_timeout_, [this] { return stream_request(); },
        [this] {
            cancel_.store(true);
            client_->wake();
        },
        [this] { client_->wake(); });
    const auto report_watch = [&] {
        const auto news = watchdog.news();
        if (!news.checking.empty()) report("reconnecting", news.checking);
        if (news.recovered) report("connected", "");
    };
    const auto on_data = [&](const std::string& name, const std::string& text) {
        if (name == "heartbeat") watchdog.heartbeat();
        if (!batched) return handle_data(name, text);
        const std::size_t n = batch.size();
        const std::int64_t above = n == 0 ? last_seq_.load() : seq_at(n - 1);
        const std::int64_t below = n == 0 ? previous_seq_ : n == 1 ? last_seq_.load() : seq_at(n - 2);
        if (auto record = take(name, text, above, below)) batch.push_back(std::move(*record));
    };
    try {
        client_->stream(
            request,
            [this](const HttpResponseHead& head) {
                if (!head.date.empty() && callbacks_.on_server_date) callbacks_.on_server_date(head.date);
                report("connected", "");
            },
            [&](std::string_view bytes) {
                watchdog.activity();  // any byte shows the line is alive
                report_watch();       // before the lines, so a heartbeat's own report comes last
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
            &cancel_, report_watch);
    } catch (const StopReading&) {
        // Stopped or asked to reconnect between two lines: an orderly end. Events of this read
        // not yet handed on come again on the next connection.
    }
    if (auto verdict = watchdog.fired(); verdict && !stop_.requested()) {
        report_watch();
        throw SilenceTrip(verdict->reason, verdict->fresh_line_works);
    }
}

void SignalReceiver::run_forever(const SleepFunction& sleep) {
    bool first = true;
    while (!stop_.requested()) {
        const bool check_due = check_due_.exchange(false);
        if ((!first || check_due) && callbacks_.before_reconnect) {
            try {
                if (const auto cursor = callbacks_.before_reconnect()) advance(*cursor, *cursor);
            } catch (...) {
                // The check is advice; the stream goes on as it would have without it.
            }
            if (stop_.requested()) return;
        }
        first = false;
        try {
            connect_once();
            limit_grace_until_.reset();
            note_success();
            if (stop_.requested()) return;
            if (reconnect_now_.exchange(false)) {
                report("reconnecting", RECONNECT_DETAIL);
                continue;
            }
            report("disconnected", DISCONNECTED_DETAIL);
        } catch (const SilenceTrip& trip) {
            if (stop_.requested()) return;
            // A quiet line says nothing against the service: the back-off stays as it was. When a
            // fresh connection has just carried data, the next one opens at once.
            report("reconnecting", trip.what());
            if (trip.fresh_line_works()) {
                limit_grace_until_ = std::chrono::steady_clock::now() + LIMIT_GRACE;
                continue;
            }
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
            if (status == 429 && limit_grace_until_ &&
                std::chrono::steady_clock::now() < *limit_grace_until_) {
                if (sleep) {
                    sleep(INITIAL_BACKOFF);
                } else {
                    stop_.wait_for(INITIAL_BACKOFF);
                }
                continue;
            }
            limit_grace_until_.reset();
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
        // After the status, so that a listener knows what the pause follows.
        if (callbacks_.on_retry) callbacks_.on_retry(backoff_);
        if (sleep) {
            sleep(backoff_);
        } else {
            stop_.wait_for(backoff_);
        }
        if (reconnect_now_.exchange(false)) note_success();
    }
}

}  // namespace vorantis
