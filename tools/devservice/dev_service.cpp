/*
 * Runs a local HTTP service that streams numbered events to clients as server-sent events, and
 * lets a test or an admin request inject events and faults. Events sit in one list sorted by
 * position; each open stream has its own place in it, and pump() writes first the replay, then
 * repeated events, then live ones. The HTTP handlers and the public methods run on different
 * threads and share their state under mutex_. Changes that a waiting stream must notice are
 * followed by a wake-up through changed_. start() binds the port and stop() ends the streams
 * before joining; a later start() keeps events, identity and port.
 */
#include "dev_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <random>

#include "common/market_time.h"
#include "common/private_file.h"
#include "common/text.h"
#include "service/protocol.h"
#include "service/server_clock.h"

namespace vorantis::dev {

namespace {

// At most this many events go into one write of a stream.
constexpr int EVENTS_PER_WRITE = 200;

using Clock = std::chrono::steady_clock;

std::string new_instance_id() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    char buf[40];
    // Zero-padded to 16 digits, so the id has the same length whatever the number: 19 characters
    // with the prefix, well inside the buffer.
    std::snprintf(buf, sizeof buf, "ds-%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// 32 bytes from the system's random source, as hex.
std::string new_admin_secret() {
    std::random_device rd;
    std::string secret;
    // Eight digits and the terminating zero. Eight rounds of eight digits make 64 characters; the
    // padding in the format keeps leading zeros, without which the length would vary.
    char hex[9];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
        secret += hex;
    }
    return secret;
}

// Equal texts, in a time that depends on the length of `expected` only: no answer tells how
// much of a guess was right.
bool same_secret(const std::string& given, const std::string& expected) {
    // The length has to count by itself: the loop walks the expected text only, so a longer text
    // that begins with the secret would otherwise compare equal.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter text is continued with zero bytes, which keeps the read inside it and the
        // number of rounds unchanged.
        const char g = i < given.size() ? given[i] : '\0';
        diff |= static_cast<unsigned char>(g ^ expected[i]);
    }
    return diff == 0;
}

bool is_loopback(const std::string& addr) {
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The Host a loopback client sends for this service. Any other name reaching a loopback
// peer is a page's own host name re-pointed at 127.0.0.1 (DNS rebinding).
bool is_admin_host(const std::string& host, int port) {
    const std::string name = lower(host);
    const std::string suffix = ":" + std::to_string(port);
    for (const char* loopback : {"127.0.0.1", "localhost", "[::1]"}) {
        // Clients leave the port out of Host when it is 80, the HTTP default. On port 8080
        // "localhost:8080" matches and a bare "localhost" does not.
        if (name == loopback + suffix || (port == 80 && name == loopback)) return true;
    }
    return false;
}

// A browser names the page a request comes from; only the service's own pages may use the
// admin interface, and it has none.
bool is_admin_origin(const std::string& origin, int port) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        // The whole origin must match, scheme included, so an https origin and the text "null"
        // that browsers send for opaque origins are both refused.
        if (origin == loopback + suffix) return true;
    }
    return false;
}

// "application/json", with parameters such as a charset allowed. A cross-site form can only
// send form and plain-text bodies; JSON needs a preflight that this service never answers.
bool is_json_content(const std::string& content_type) {
    // Without a semicolon find() gives npos and substr() takes the whole text. "Application/JSON ;
    // charset=utf-8" is cut, lowered and then trimmed to "application/json".
    std::string media = lower(content_type.substr(0, content_type.find(';')));
    media = std::string(vorantis::trim(media));
    return media == "application/json";
}

void json_reply(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

std::string cst_iso(std::chrono::system_clock::time_point t) {
    return market_iso(std::chrono::floor<std::chrono::microseconds>(t));
}

// Keys left out take their defaults, so the result replaces a whole set of faults and an empty
// object clears them all. A value of the wrong type throws, which the admin wrapper answers with
// 400.
Faults Faults::from_json(const Json& j) {
    Faults f;
    f.cut_after = j.value("cut_after", 0);
    f.cut_abort = j.value("cut_abort", false);
    const std::string le = j.value("line_end", std::string("lf"));
    // A name other than "crlf" or "cr" means a plain line feed.
    f.line_end = le == "crlf" ? "\r\n" : le == "cr" ? "\r" : "\n";
    f.byte_by_byte = j.value("byte_by_byte", false);
    f.overlap = j.value("overlap", 0);
    f.malformed = j.value("malformed", false);
    f.redirect = j.value("redirect", std::string());
    f.stream_status = j.value("stream_status", 0);
    f.version_status = j.value("version_status", 0);
    f.stall = j.value("stall", false);
    // The bound keeps now_locked() from overflowing: a 64-bit count of nanoseconds reaches about
    // 292 years either side of 1970, and fifty years on top of today stay well within it.
    constexpr std::int64_t fifty_years = 50LL * 366 * 24 * 3600;
    f.clock_offset_seconds =
        std::clamp<std::int64_t>(j.value("clock_offset_seconds", std::int64_t{0}), -fifty_years, fifty_years);
    return f;
}

// The line end goes back to its name, so the output can be fed to from_json() again.
Json Faults::to_json() const {
    return Json{{"cut_after", cut_after},
                {"cut_abort", cut_abort},
                {"line_end", line_end == "\r\n" ? "crlf" : line_end == "\r" ? "cr" : "lf"},
                {"byte_by_byte", byte_by_byte},
                {"overlap", overlap},
                {"malformed", malformed},
                {"redirect", redirect},
                {"stream_status", stream_status},
                {"version_status", version_status},
                {"stall", stall},
                {"clock_offset_seconds", clock_offset_seconds}};
}

// One open event stream.
struct DevService::Stream {
    // The key under which this stream is counted in open_per_token_; the release callback needs it
    // to give the place back.
    std::string token;
    // A copy from the moment of opening. Later set_faults() calls do not change how this stream is
    // framed or cut; the stall and the clock offset are read from the service and do reach it.
    Faults faults;
    // The service's epoch at opening. rebuild() raises the service's number, and the mismatch
    // makes pump() end the stream.
    std::uint64_t epoch = 0;
    // The replay: the events above `replay_pos` up to `replay_end` (the newest when the stream
    // opened), read from the service's list as they are written.
    std::int64_t replay_pos = 0;
    std::int64_t replay_end = 0;
    std::deque<Json> overlap;   // events sent again after the replay
    std::int64_t next_pos = 0;  // live events above this position are still to send
    std::string raw;            // bytes queued by send_raw
    // Events written so far, replayed and repeated ones included, measured against cut_after.
    // Heartbeats and raw bytes do not count.
    int sent = 0;
    // On the steady clock, so neither a change of the system time nor the clock offset fault moves
    // the heartbeats.
    Clock::time_point next_heartbeat;
    bool dead_path = false;  // stall_open_streams(): never written to again
};

DevService::DevService(Config config) : config_(std::move(config)), instance_id_(new_instance_id()) {
    // Reads config_, not the parameter, which has been moved from. The interface thus has a secret
    // even when none was configured.
    if (config_.admin_secret.empty()) config_.admin_secret = new_admin_secret();
    version_ = Json{{"protocol_version", 1},
                    {"min_client_version", "0.3.0"},
                    {"latest_client_version", "0.4.4"},
                    {"download_url", "https://downloads.vorantis.invalid/VORANTIS-0.4.4.zip"}};
    // Revision 0 with empty times is the state before the first set_candidates().
    candidates_ = Json{{"revision", 0}, {"source_date", ""}, {"generated_at", ""}, {"updated_at", ""},
                       {"items", Json::array()}};
}

// Destroying a std::thread that is still joinable ends the program, so the listener has to be
// joined here.
DevService::~DevService() { stop(); }

void DevService::write_admin_secret(const std::filesystem::path& file) const {
    write_private_file_atomically(file, config_.admin_secret);
}

// Needs a successful start() first, since port_ holds the bound port only from then on.
std::string DevService::base_url() const { return "http://" + config_.host + ":" + std::to_string(port_); }

// Returns the port actually bound, which matters when the configured one is 0 and the system
// chooses. Throws when the port cannot be had.
int DevService::start() {
    {
        // Started again after stop(): the same events and identity, as a service that was
        // restarted keeps its data set.
        std::lock_guard lock(mutex_);
        // stop() leaves the flag set; without this reset pump() would end new streams on its first
        // call.
        stopping_ = false;
    }
    server_ = std::make_unique<httplib::Server>();
    // Every open stream holds a worker thread.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Events are small writes; without this the network stack may hold them back to gather larger
    // packets.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(1000);
    install_routes();
    const int wanted = port_ > 0 ? port_ : config_.port;  // a restart listens where it did
    port_ = wanted == 0 ? server_->bind_to_any_port(config_.host) :
                          (server_->bind_to_port(config_.host, wanted) ? wanted : -1);
    // A failed bind leaves port_ at -1, so another start() falls back to the configured port.
    if (port_ <= 0) throw std::runtime_error("cannot listen on " + config_.host + ":" + std::to_string(wanted));
    // The thread stays in the accept loop until stop(). The wait below it returns the port to the
    // caller only once the server is running.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

// The order matters. A stalled stream waits on changed_ without a time limit and holds a worker
// thread, so the flag and the wake-up must come before the server is stopped and its thread
// joined. Calling it again, or before start(), does nothing more.
void DevService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Returns the position of each event taken, in input order. Items that are not objects are
// skipped, so the result can be shorter than the input.
std::vector<std::int64_t> DevService::inject(const Json& events) {
    const Json list = events.is_array() ? events : Json::array({events});
    std::vector<std::int64_t> positions;
    {
        std::lock_guard lock(mutex_);
        for (Json event : list) {
            if (!event.is_object()) continue;
            std::int64_t pos = next_seq_;
            if (!event.contains("seq")) {
                // The assigned number is also written into the event, so that clients see it.
                event["seq"] = pos;
            } else if (const auto given = read_int(event, "seq"); given && *given > 0) {
                // With next_seq_ at 5, a given seq of 9 is placed at 9 and the next number is 10;
                // a given 3 is placed at 3 and the next stays 5. A seq that is not a positive
                // number stays in the event as sent, while its position is 5.
                pos = *given;  // a service-chosen seq; later numbers go on from it
            }
            next_seq_ = std::max(next_seq_, pos + 1);
            events_.push_back({pos, event});
            positions.push_back(pos);
        }
        // pump() finds its place by binary search and max_seq() reads the last entry, so both need
        // ascending order. Being stable, the sort keeps events with equal positions in order of
        // arrival. An event placed below a stream's next_pos is not sent to that stream live.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
    }
    changed_.notify_all();
    return positions;
}

void DevService::set_faults(const Faults& faults) {
    {
        std::lock_guard lock(mutex_);
        // Replaces the whole set. Open streams keep their own copy for framing and cuts.
        faults_ = faults;
    }
    changed_.notify_all();  // a stalled stream may go on
}

void DevService::set_heartbeat_ms(int ms) {
    {
        std::lock_guard lock(mutex_);
        // Zero or less switches heartbeats off; pump() tests for a pace above zero.
        config_.heartbeat_ms = ms;
        // The new pace holds for open streams from now on, as for a service that changed it.
        for (Stream* s : streams_) s->next_heartbeat = Clock::now() + std::chrono::milliseconds(ms);
    }
    changed_.notify_all();
}

// Marks the streams open now, while new connections work as usual. No method clears the mark: such
// a stream stays silent until stop() or rebuild() ends it.
void DevService::stall_open_streams() {
    {
        std::lock_guard lock(mutex_);
        for (Stream* s : streams_) s->dead_path = true;
    }
    changed_.notify_all();
}

// Counts when a stream opens; those already above a lowered limit stay open. No waiting stream
// depends on it, so there is no wake-up.
void DevService::set_max_connections(int n) {
    std::lock_guard lock(mutex_);
    config_.max_connections_per_token = n;
}

// Takes any JSON value. A string has a special meaning: the version route sends its text as the
// body, unquoted, which allows answers that are not JSON.
void DevService::set_version(const Json& record) {
    std::lock_guard lock(mutex_);
    version_ = record;
}

void DevService::set_candidates(const Json& items) {
    std::lock_guard lock(mutex_);
    // The revision rises with every call, even when the items are the same.
    const auto revision = candidates_.value("revision", 0) + 1;
    candidates_["revision"] = revision;
    candidates_["items"] = items;
    // now() takes the lock itself, so the form for callers that hold it is used here.
    const auto now = cst_iso(now_locked());
    if (candidates_["generated_at"] == "") candidates_["generated_at"] = now;
    candidates_["updated_at"] = now;
}

// Acts like a service that lost its data: numbering starts at 1 again under a new identity. All of
// it changes under one lock, so no reader sees the new id with the old events.
void DevService::rebuild() {
    {
        std::lock_guard lock(mutex_);
        events_.clear();
        next_seq_ = 1;
        instance_id_ = new_instance_id();
        // Ends the streams open now, stalled ones too, as the wait in pump() also watches the
        // epoch.
        ++epoch_;
    }
    changed_.notify_all();
}

// The bytes go out unframed, ahead of any events in the stream's next write. Streams opened later
// do not get them, and a stalled stream holds them until the stall ends.
void DevService::send_raw(const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        for (Stream* s : streams_) s->raw += bytes;
    }
    changed_.notify_all();
}

std::int64_t DevService::max_seq() {
    std::lock_guard lock(mutex_);
    // The list is sorted, so the last entry has the highest position; 0 stands for no events.
    return events_.empty() ? 0 : events_.back().pos;
}

int DevService::open_streams() {
    std::lock_guard lock(mutex_);
    // A stream leaves the set in its release callback, so a client that has gone is counted until
    // the server notices.
    return static_cast<int>(streams_.size());
}

Json DevService::health_record() {
    std::lock_guard lock(mutex_);
    return Json{{"status", "ok"}, {"max_seq", events_.empty() ? 0 : events_.back().pos}, {"instance_id", instance_id_}};
}

bool DevService::accepts(const std::string& authorization) const {
    // The whole header value must equal the one built from a configured token. With no tokens
    // configured nothing is accepted.
    return std::any_of(config_.tokens.begin(), config_.tokens.end(),
                       [&](const std::string& t) { return authorization == bearer_value(t); });
}

// Holds tokens and Authorization values as they came, for callers inside the process. What goes
// out over HTTP is admin_stats().
Json DevService::stats() {
    std::lock_guard lock(mutex_);
    Json open = Json::object();
    for (const auto& [token, n] : open_per_token_) open[token] = n;
    return Json{{"open_streams", streams_.size()},
                {"open_per_token", open},
                {"max_seq", events_.empty() ? 0 : events_.back().pos},
                {"instance_id", instance_id_},
                {"faults", faults_.to_json()},
                {"requests", requests_}};
}

Json DevService::admin_stats() {
    std::lock_guard lock(mutex_);
    Json open = Json::array();
    // Counts are listed in the order of the configured tokens, so a token is identified by its
    // place and its text stays out of the answer.
    for (const auto& token : config_.tokens) {
        // find() instead of the index operator, which would add an entry for a token that never
        // opened a stream.
        const auto it = open_per_token_.find(token);
        open.push_back(it == open_per_token_.end() ? 0 : it->second);
    }
    Json requests = Json::array();
    // Works on a copy: the header is dropped from the answer but stays in requests_ for stats().
    for (Json r : requests_) {
        r.erase("authorization");
        requests.push_back(std::move(r));
    }
    return Json{{"open_streams", streams_.size()},
                {"open_per_token", open},
                {"max_seq", events_.empty() ? 0 : events_.back().pos},
                {"instance_id", instance_id_},
                {"faults", faults_.to_json()},
                {"requests", requests}};
}

std::string DevService::frame(const std::string& name, const std::string& data, const Faults& f) const {
    // The blank line ends the event. The data must be a single line, which dump() without
    // indentation gives, as it escapes line breaks inside strings.
    return "event: " + name + f.line_end + "data: " + data + f.line_end + f.line_end;
}

std::string DevService::frame_event(const Json& event, const Faults& f) const {
    std::string out;
    if (f.malformed) {
        // A client joins the three data lines with line feeds, and the joined text is not valid
        // JSON. The intact event follows, so a client that skips the bad one loses nothing.
        out += "event: signal" + f.line_end + "data: {\"seq\": " + f.line_end + "data: [1,2]" + f.line_end +
               "data: 42" + f.line_end + f.line_end;
    }
    return out + frame("signal", event.dump(), f);
}

// The server calls this repeatedly for an open stream. One call waits for work, gathers the bytes
// under the lock and writes them after releasing it. Returning false drops the connection, true
// asks for another call.
bool DevService::pump(Stream& s, httplib::DataSink& sink) {
    std::string out;
    int events_written = 0;
    {
        std::unique_lock lock(mutex_);
        // A stall reaches open streams too: nothing is written until it ends.
        changed_.wait(lock,
                      [&] { return stopping_ || s.epoch != epoch_ || (!faults_.stall && !s.dead_path); });
        // Must name the same work that is written below. A case missing here would delay its
        // output until the wait times out; one that stays true with nothing to write would make
        // the stream spin.
        const auto has_work = [&] {
            return stopping_ || s.epoch != epoch_ || !s.raw.empty() || s.replay_pos < s.replay_end ||
                   !s.overlap.empty() ||
                   (!events_.empty() && events_.back().pos > s.next_pos) ||
                   (config_.heartbeat_ms > 0 && Clock::now() >= s.next_heartbeat);
        };
        // With heartbeats off the wait still ends after a second, so a quiet stream hands control
        // back to the server from time to time.
        changed_.wait_until(lock, config_.heartbeat_ms > 0 ? s.next_heartbeat : Clock::now() + std::chrono::seconds(1),
                            has_work);
        if (stopping_ || s.epoch != epoch_) return false;
        if (faults_.stall || s.dead_path) return true;  // began while this one waited: back to the wait above
        // Takes the queued bytes and leaves the queue empty in one step under the lock, so none
        // are sent twice.
        out.swap(s.raw);
        // A long replay goes out a slice at a time, as a service reading it from its store
        // would write it: the first events are on their way while the rest are framed.
        const auto room = [&] {
            // s.sent is updated only after the write, hence the sum. With cut_after at 250 the
            // first call takes 200 events and the second 50. Zero means no cut.
            return events_written < EVENTS_PER_WRITE &&
                   (s.faults.cut_after == 0 || s.sent + events_written < s.faults.cut_after);
        };
        const auto above = [&](std::int64_t pos) {
            // Finds the first event after a position, which need not exist in the list: the
            // client's since may fall into a gap.
            return std::upper_bound(events_.begin(), events_.end(), pos,
                                    [](std::int64_t p, const Entry& e) { return p < e.pos; });
        };
        if (s.replay_pos < s.replay_end) {
            auto it = above(s.replay_pos);
            for (; it != events_.end() && it->pos <= s.replay_end && room(); ++it) {
                out += frame_event(it->event, s.faults);
                // Moved with each event, so the next call goes on where this slice ended.
                s.replay_pos = it->pos;
                ++events_written;
            }
            // Nothing is left up to replay_end, so the replay is closed even if no event has
            // exactly that position. Otherwise has_work would stay true and the stages below would
            // never start.
            if (it == events_.end() || it->pos > s.replay_end) s.replay_pos = s.replay_end;
        }
        while (s.replay_pos >= s.replay_end && !s.overlap.empty() && room()) {
            out += frame_event(s.overlap.front(), s.faults);
            s.overlap.pop_front();
            ++events_written;
        }
        // Live events wait until replay and repeats are through, which keeps the order. next_pos
        // started at the end of the replay, so no event is sent as both.
        if (s.replay_pos >= s.replay_end && s.overlap.empty()) {
            for (auto it = above(s.next_pos); it != events_.end() && room(); ++it) {
                out += frame_event(it->event, s.faults);
                s.next_pos = it->pos;
                ++events_written;
            }
        }
        if (config_.heartbeat_ms > 0 && Clock::now() >= s.next_heartbeat) {
            out += frame("heartbeat", Json{{"ts", cst_iso(now_locked())}}.dump(), s.faults);
            // Counted from now and not from the missed due time, so a stream that was held up
            // sends one heartbeat and not a burst.
            s.next_heartbeat = Clock::now() + std::chrono::milliseconds(config_.heartbeat_ms);
        }
    }
    // The lock is released by now: a write can block on a slow client and must not hold up the
    // other streams.
    s.sent += events_written;
    if (s.faults.byte_by_byte) {
        // Each byte is a write of its own, so lines and multi-byte characters arrive split.
        for (char c : out)
            if (!sink.write(&c, 1)) return false;
    } else if (!out.empty() && !sink.write(out.data(), out.size())) {
        return false;
    }
    // Two ways to end at the limit: returning false breaks off without the closing chunk, which a
    // client sees as a lost connection, while done() finishes the body properly.
    if (s.faults.cut_after > 0 && s.sent >= s.faults.cut_after) {
        if (s.faults.cut_abort) return false;  // connection dropped mid-stream
        sink.done();
    }
    return true;
}

// The caller must hold mutex_, as faults_ is read here; now() is for callers that do not.
std::chrono::system_clock::time_point DevService::now_locked() const {
    return std::chrono::system_clock::now() + std::chrono::seconds(faults_.clock_offset_seconds);
}

std::chrono::system_clock::time_point DevService::now() {
    std::lock_guard lock(mutex_);
    return now_locked();
}

void DevService::install_routes() {
    auto& svr = *server_;
    // An origin server with a clock states its time in every answer; the stream's is read by
    // the client to tell whether its own clock is right.
    svr.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        // Runs after the route's handler has returned and released mutex_, which now() takes
        // again. The clock offset fault therefore shows in this header too.
        res.set_header("Date", http_date(std::chrono::floor<std::chrono::microseconds>(now())));
    });

    // Builds the handler for both stream paths. The redirect's target is the path under /r, which
    // must not redirect itself, or the client would go round in circles.
    const auto stream_handler = [this](bool may_redirect) {
        return [this, may_redirect](const httplib::Request& req, httplib::Response& res) {
            const std::string auth = req.get_header_value("Authorization");
            std::int64_t since = 0;
            // A missing or unreadable since counts as 0, and the whole list is replayed.
            if (req.has_param("since")) since = parse_decimal_int(req.get_param_value("since")).value_or(0);
            std::unique_lock lock(mutex_);
            // Recorded before any check, so refused and redirected requests show up in the
            // statistics as well.
            requests_.push_back(Json{{"path", req.path},
                                     {"since", since},
                                     {"has_authorization", req.has_header("Authorization")},
                                     {"authorized", accepts(auth)},
                                     {"authorization", auth}});
            const Faults faults = faults_;
            if (may_redirect && !faults.redirect.empty()) {
                // "other" leads to this same service under its other loopback name, which a client
                // has to treat as a different host. Any other text keeps the host.
                const std::string host = faults.redirect == "other" ? (config_.host == "127.0.0.1" ? "localhost" : "127.0.0.1")
                                                                    : config_.host;
                res.set_redirect("http://" + host + ":" + std::to_string(port_) + "/r/api/v1/stream?since=" +
                                 std::to_string(since));
                return;
            }
            if (faults.stream_status != 0) {
                json_reply(res, Json{{"detail", "fault"}}, faults.stream_status);
                return;
            }
            // accepts() would only say yes or no; the token itself is needed for counting its
            // streams.
            std::string token;
            for (const auto& t : config_.tokens)
                if (auth == bearer_value(t)) token = t;
            if (token.empty()) {
                json_reply(res, Json{{"detail", "invalid token"}}, 401);
                return;
            }
            if (open_per_token_[token] >= config_.max_connections_per_token) {
                json_reply(res, Json{{"detail", "too many connections"}}, 429);
                return;
            }
            // Checked and counted under one lock, so two requests at the same moment cannot both
            // take the last place.
            ++open_per_token_[token];
            // Both callbacks below share ownership, while streams_ holds a bare pointer. The
            // release callback must remove that pointer before the last owner goes.
            auto stream = std::make_shared<Stream>();
            stream->token = token;
            stream->faults = faults;
            stream->epoch = epoch_;
            stream->replay_pos = since;
            // With events 1 to 5 and since 3, next_pos and replay_end are 5, and 4 and 5 are
            // replayed. With since 9 nothing is replayed, and live events start above 9.
            stream->next_pos = events_.empty() ? since : std::max(since, events_.back().pos);
            stream->replay_end = stream->next_pos;
            // A negative count would turn into a huge unsigned one, hence the max; the min stops
            // at the length of the list. An overlap of 2 with events 1 to 5 repeats 4 and 5.
            const auto overlap = std::min<std::size_t>(static_cast<std::size_t>(std::max(faults.overlap, 0)), events_.size());
            for (auto i = events_.size() - overlap; i < events_.size(); ++i) stream->overlap.push_back(events_[i].event);
            stream->next_heartbeat = Clock::now() + std::chrono::milliseconds(config_.heartbeat_ms);
            streams_.insert(stream.get());
            lock.unlock();

            res.set_header("Cache-Control", "no-cache");
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, stream](std::size_t, httplib::DataSink& sink) { return pump(*stream, sink); },
                [this, stream](bool) {
                    // Runs whether the stream ended well or not, so the token's place is always
                    // given back.
                    std::lock_guard guard(mutex_);
                    streams_.erase(stream.get());
                    --open_per_token_[stream->token];
                });
        };
    };
    svr.Get("/api/v1/stream", stream_handler(true));
    svr.Get("/r/api/v1/stream", stream_handler(false));

    svr.Get("/api/v1/candidates", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string auth = req.get_header_value("Authorization");
        std::lock_guard lock(mutex_);
        const bool ok = accepts(auth);
        // Recorded without the header's value, unlike the stream's requests.
        requests_.push_back(
            Json{{"path", req.path}, {"has_authorization", req.has_header("Authorization")}, {"authorized", ok}});
        if (!ok) return json_reply(res, Json{{"detail", "invalid token"}}, 401);
        json_reply(res, candidates_);
    });
    svr.Get("/api/v1/version", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // No token is asked for here; the record tells whether the client sent one anyway.
        requests_.push_back(Json{{"path", req.path}, {"has_authorization", req.has_header("Authorization")}});
        if (faults_.version_status != 0) {
            json_reply(res, Json{{"detail", "fault"}}, faults_.version_status);
        } else if (version_.is_string()) {
            res.set_content(version_.get<std::string>(), "application/json");  // a deliberately broken body
        } else {
            json_reply(res, version_);
        }
    });
    svr.Get("/api/v1/health", [this](const httplib::Request& req, httplib::Response& res) {
        {
            // The lock ends with this block because health_record() takes it again.
            std::lock_guard lock(mutex_);
            requests_.push_back(Json{{"path", req.path}, {"has_authorization", req.has_header("Authorization")}});
        }
        json_reply(res, health_record());
    });

    // Admin interface: loopback peers only, whatever address the service listens on, and only
    // requests meant for it: a web page the user has open is also a loopback peer. Every other
    // local user is one too, so a request also needs the secret that only this user can read.
    const auto admin_refusal = [this](const httplib::Request& req, httplib::Response& res) {
        // Returns true when the request was refused and the answer is already filled in. The
        // address is checked first, so other machines learn nothing about the secret. A request
        // without Origin, as command-line tools send it, passes the last check.
        if (!is_loopback(req.remote_addr)) {
            json_reply(res, Json{{"detail", "loopback only"}}, 403);
        } else if (req.get_header_value(ADMIN_SECRET_HEADER).empty()) {
            json_reply(res, Json{{"detail", std::string("admin secret required in ") + ADMIN_SECRET_HEADER}},
                       401);
        } else if (!same_secret(req.get_header_value(ADMIN_SECRET_HEADER), config_.admin_secret)) {
            json_reply(res, Json{{"detail", "wrong admin secret"}}, 403);
        } else if (!is_admin_host(req.get_header_value("Host"), port_)) {
            json_reply(res, Json{{"detail", "Host must be 127.0.0.1, localhost or [::1] with this port"}}, 403);
        } else if (req.has_header("Origin") && !is_admin_origin(req.get_header_value("Origin"), port_)) {
            json_reply(res, Json{{"detail", "cross-origin request"}}, 403);
        } else {
            return false;
        }
        return true;
    };
    // Wraps a function from JSON to JSON into a handler with the common checks. The refusal check
    // is captured by copy because the handlers outlive this method.
    const auto admin = [admin_refusal](auto body) {
        return [admin_refusal, body](const httplib::Request& req, httplib::Response& res) {
            if (admin_refusal(req, res)) return;
            if (!is_json_content(req.get_header_value("Content-Type"))) {
                return json_reply(res, Json{{"detail", "Content-Type must be application/json"}}, 415);
            }
            // An empty body counts as an empty object, so commands without arguments need none.
            // Parsing with exceptions off gives a discarded value for bad text, which is answered
            // on the next line.
            const Json input = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
            if (input.is_discarded()) return json_reply(res, Json{{"detail", "body is not JSON"}}, 400);
            // Catches a wrong type in the input or bad hex digits further down, which become a 400
            // with the reason.
            try {
                json_reply(res, body(input));
            } catch (const std::exception& e) {
                json_reply(res, Json{{"detail", e.what()}}, 400);
            }
        };
    };
    svr.Post("/admin/events", admin([this](const Json& in) { return Json{{"positions", inject(in)}}; }));
    svr.Post("/admin/faults", admin([this](const Json& in) {
                 set_faults(Faults::from_json(in));
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/stall-open", admin([this](const Json&) {
                 stall_open_streams();
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/heartbeat", admin([this](const Json& in) {
                 set_heartbeat_ms(in.value("ms", 15000));
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/limit", admin([this](const Json& in) {
                 set_max_connections(in.value("max_connections", 2));
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/version", admin([this](const Json& in) {
                 set_version(in);
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/candidates", admin([this](const Json& in) {
                 // Without "items" the list is emptied, and the revision still rises.
                 set_candidates(in.value("items", Json::array()));
                 return Json{{"ok", true}};
             }));
    svr.Post("/admin/rebuild", admin([this](const Json&) {
                 rebuild();
                 // The answer carries the new identity and a max_seq of 0.
                 return health_record();
             }));
    svr.Post("/admin/raw", admin([this](const Json& in) {
                 std::string bytes = in.value("bytes", std::string());
                 // "hex" carries bytes that JSON text cannot, such as invalid UTF-8.
                 const std::string hex = in.value("hex", std::string());
                 // Two digits make a byte, added after those from "bytes": "ff0a" gives two. An
                 // odd digit at the end is ignored.
                 for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                     bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
                 // "repeat" sends the bytes that many times: long hostile lines without a long request.
                 const auto repeat = std::clamp<std::int64_t>(in.value("repeat", std::int64_t{1}), 0, 1 << 20);
                 // At most 1,048,576 repeats and 1 GiB in all, as each open stream gets its own
                 // copy; beyond that nothing is queued.
                 if (!bytes.empty() && static_cast<std::size_t>(repeat) * bytes.size() > (std::size_t{1} << 30))
                     return Json{{"detail", "too large"}};
                 std::string all;
                 all.reserve(bytes.size() * static_cast<std::size_t>(repeat));
                 for (std::int64_t i = 0; i < repeat; ++i) all += bytes;
                 send_raw(all);
                 return Json{{"ok", true}};
             }));
    // Calls the refusal check itself: the wrapper above would also demand a JSON content type,
    // which a GET without a body does not carry.
    svr.Get("/admin/stats", [this, admin_refusal](const httplib::Request& req, httplib::Response& res) {
        if (admin_refusal(req, res)) return;
        json_reply(res, admin_stats());
    });
}

Json DevService::events() {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const auto& e : events_) out.push_back(e.event);
    return out;
}

Json DevService::candidates() {
    std::lock_guard lock(mutex_);
    // Returned as a copy made under the lock, so the caller can read it while the service goes on
    // changing its own.
    return candidates_;
}

}  // namespace vorantis::dev
