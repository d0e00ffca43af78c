#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/stop_signal.h"
#include "service/heartbeat_watch.h"
#include "service/http.h"

namespace vorantis {

inline constexpr double INITIAL_BACKOFF = 1.0;
inline constexpr double MAX_BACKOFF = 60.0;
inline constexpr double CONNECT_TIMEOUT = 10.0;
// The outer bound on silence. Once a connection's heartbeats come at a steady pace, a much shorter
// silence (heartbeat_watch.h: three intervals, never below 10 s) has the line checked.
inline constexpr double READ_TIMEOUT = 180.0;

inline constexpr const char* DISCONNECTED_DETAIL = "服务端关闭了连接";
inline constexpr const char* RECONNECT_DETAIL = "正在重新连接…";
inline constexpr const char* UNAUTHORIZED_DETAIL = "访问令牌无效或已过期 (HTTP 401)";
inline constexpr const char* LIMITED_DETAIL = "同一账号连接数过多";
inline constexpr const char* UNKNOWN_FAILURE_DETAIL = "处理事件时出现未知错误";
// Longest status detail, in code points; the GUI shows 40 or 60 of them.
inline constexpr std::size_t MAX_STATUS_DETAIL = 200;
// How much of a malformed seq the detail quotes.
inline constexpr std::size_t MAX_QUOTED_SEQ = 40;

// Keeps the event stream open for as long as it runs: connects from the last accepted
// seq, hands on each event whose seq is above it, reports every connection state and
// reconnects with back-off. last_seq advances only after on_signal has returned, so an
// event that on_signal refuses (by throwing) is asked for again on the next connection.
// A connection whose steady heartbeats stop is checked on a second connection and ended when
// that one shows the line dead; the back-off does not grow for it.
class SignalReceiver {
public:
    using SignalHandler = std::function<void(const Json& event)>;
    // The handler may take the events out of the vector: the receiver no longer needs them.
    using BatchHandler = std::function<void(std::vector<Json>& events)>;
    using HeartbeatHandler = std::function<void(const Json& heartbeat)>;
    using StatusHandler = std::function<void(const std::string& state, const std::string& detail)>;
    // The Date header of the stream's answer as sent, when it has one: the service's clock.
    using ServerDateHandler = std::function<void(const std::string& date)>;
    using SleepFunction = std::function<void(double seconds)>;
    // The pause before the next attempt begins: it is due in `seconds`.
    using RetryHandler = std::function<void(double seconds)>;
    // Runs after a connection ended and before the next one opens (never before the first);
    // a value returned is the cursor to go on from (the service's data set was replaced).
    using ReconnectCheck = std::function<std::optional<std::int64_t>()>;

    struct Callbacks {
        SignalHandler on_signal;
        // When set, used instead of on_signal: the accepted events of one read of the stream at once.
        BatchHandler on_signals;
        HeartbeatHandler on_heartbeat;
        StatusHandler on_status;
        // Runs before "connected" is reported, so before any line of that stream; must return normally.
        ServerDateHandler on_server_date;
        ReconnectCheck before_reconnect;
        RetryHandler on_retry;
    };

    SignalReceiver(const std::string& base_url, std::string token, std::int64_t last_seq = 0,
                   std::shared_ptr<HttpClient> client = nullptr, Callbacks callbacks = {});

    // Loops until stop(); sleep pauses between attempts (default: a wait that stop() cuts short).
    void run_forever(const SleepFunction& sleep = {});
    // One connection from request to end of stream; throws on failure (HttpError carries the status).
    void connect_once();
    void handle_data(const std::string& event_name, const std::string& data);
    // Any thread; takes effect at once, also in a blocked read, a connect or a pause.
    void stop();
    // Any thread: ends the open connection (or the pause between two) and connects again at
    // once with the back-off reset. Nothing is lost: the next connection resumes from the cursor.
    void reconnect();
    // Any thread: the token of every later connection; the open one is ended (reconnect()).
    void set_token(std::string token);
    // Any thread: the service of every later connection; the open one is ended (reconnect()),
    // and the reconnect check runs before the next one opens, also when none ran before:
    // another address may serve another data set.
    void set_base_url(const std::string& base_url);
    // The address connections go to, without trailing "/".
    std::string base_url() const;

    double backoff_seconds() const { return backoff_; }
    void note_failure();
    void note_success();
    std::int64_t last_seq() const { return last_seq_.load(); }

    // Time-outs of the stream request; tests shorten them.
    void set_timeouts(double connect_seconds, double read_seconds);

private:
    void report(const std::string& state, const std::string& detail);
    // The record of a signal to hand on (seq above `above`), nullopt for anything else; a
    // heartbeat is reported on the way. Throws for a signal whose seq cannot be read. `below` is
    // the seq accepted before `above`: a signal between the two was never accepted, and is
    // dropped only because `above` is a seq far ahead (forged or faulty); the connection is
    // then ended and the reconnect check runs, which lowers such a cursor.
    std::optional<Json> take(const std::string& event_name, const std::string& data, std::int64_t above,
                             std::int64_t below);
    // The cursor moves to `seq`; `before` was accepted just before it.
    void advance(std::int64_t seq, std::int64_t before);

    std::string token() const;
    HttpRequest stream_request() const;

    mutable std::mutex token_mutex_;  // guards base_url_ and token_
    std::string base_url_;
    std::string token_;
    std::atomic<std::int64_t> last_seq_;
    // Receiver thread only: the seq accepted before last_seq_ (last_seq_ itself when none is known),
    // and the cursor at which a signal between the two ended a connection already.
    std::int64_t previous_seq_ = 0;
    std::int64_t gap_seen_at_ = -1;
    // Receiver thread only: until when, after a quiet line was ended because the check's fresh
    // one carried data, a 429 is no failure. The service may go on counting the dead line and
    // the check's stream against the token's limit until it next writes to them; the attempt is
    // made again after the first pause.
    std::optional<std::chrono::steady_clock::time_point> limit_grace_until_;
    std::shared_ptr<HttpClient> client_;
    Callbacks callbacks_;
    double backoff_ = INITIAL_BACKOFF;
    double connect_timeout_ = CONNECT_TIMEOUT;
    double read_timeout_ = READ_TIMEOUT;
    StopSignal stop_;
    // Ends the transfer under way: set by stop() and reconnect(), cleared when a connection opens.
    std::atomic<bool> cancel_{false};
    std::atomic<bool> reconnect_now_{false};
    std::atomic<bool> check_due_{false};  // the address changed: check before connecting
};

}  // namespace vorantis
