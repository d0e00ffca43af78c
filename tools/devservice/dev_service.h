#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"

namespace httplib {
class Server;
class DataSink;
}

namespace vorantis::dev {

// Fault switches; a stream takes the switches in force when it connects (but see `stall`).
struct Faults {
    int cut_after = 0;           // end each stream after this many events (0: never)
    bool cut_abort = false;      // ... by dropping the connection instead of a clean end
    std::string line_end = "\n"; // "\n", "\r\n" or "\r"
    bool byte_by_byte = false;   // every byte in a write of its own
    int overlap = 0;             // after the replay, send the last N events once more
    bool malformed = false;      // broken data lines before every event
    std::string redirect;        // "", "same" (same origin) or "other" (another host name)
    int stream_status = 0;       // answer the stream with this status instead
    int version_status = 0;      // answer the version request with this status instead
    // While on, every stream, open or new, sends nothing at all (no event, no heartbeat) and keeps
    // its socket open, as over a network path that died; switched off, they go on. A stream the
    // client closed meanwhile still counts against the token's limit until the stall ends.
    bool stall = false;
    // The service's own clock runs this far ahead of the machine's (negative: behind), as a
    // service whose clock is set wrong would: the heartbeats' ts and every answer's Date header
    // follow it at once, whichever stream they belong to. Kept within fifty years.
    std::int64_t clock_offset_seconds = 0;

    static Faults from_json(const Json& j);
    Json to_json() const;
};

struct Config {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::vector<std::string> tokens{"dev-token"};
    int max_connections_per_token = 2;
    int heartbeat_ms = 15000;  // 0: no heartbeats
    // What an admin request must carry in ADMIN_SECRET_HEADER; empty: a random one is made.
    std::string admin_secret;
};

// The header that carries the admin secret.
inline constexpr const char* ADMIN_SECRET_HEADER = "X-Admin-Secret";

// The service side of the signal protocol, for development, demos and tests: the event
// stream with `since`, heartbeats, bearer check, connection limit, candidates, version
// and health records, plus an admin interface to inject events and switch faults. The
// admin interface answers loopback peers that address it as 127.0.0.1, localhost or [::1]
// with its port and send the admin secret (without it 401, with another 403: every local
// user is a loopback peer), refuses other origins (403), and takes JSON bodies only (415).
class DevService {
public:
    explicit DevService(Config config = {});
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    int start();  // binds and serves on a thread of its own; returns the port
    // Closes the port and ends every stream; start() again listens on the same port with the
    // same events and data-set identity.
    void stop();
    int port() const { return port_; }
    const std::string& admin_secret() const { return config_.admin_secret; }
    // Writes the admin secret to `file`, readable by this user only and never through a link
    // (replaced atomically); the folder must exist.
    void write_admin_secret(const std::filesystem::path& file) const;
    std::string base_url() const;

    // Appends events (an object or an array); a missing seq gets the next number.
    // Returns the stream positions given to them.
    std::vector<std::int64_t> inject(const Json& events);
    void set_faults(const Faults& faults);
    // The heartbeat interval of new streams and, from now on, of the open ones.
    void set_heartbeat_ms(int ms);
    // Every stream open now sends nothing more and keeps its socket open, for good, as when the
    // network path of an open connection died; new streams are served as ever.
    void stall_open_streams();
    void set_max_connections(int n);
    void set_version(const Json& record);
    void set_candidates(const Json& items);  // bumps the revision
    // New data set: new instance_id, no events, seq from 1; open streams end.
    void rebuild();
    // Bytes written as they are to every open stream.
    void send_raw(const std::string& bytes);
    // A trading day of every event type for `trade_date` (YYYYMMDD).
    void load_demo_day(const std::string& trade_date);

    // Open streams per token and the request log, for tests in this process: each logged
    // request keeps its Authorization header as sent ("authorization") beside whether it
    // was accepted ("authorized").
    Json stats();
    // What GET /admin/stats serves to any local process: the same without a token's text
    // (no "authorization"; "open_per_token" counts in the order of Config::tokens).
    Json admin_stats();
    Json events();     // every stored event, in stream order
    Json candidates();  // the candidate snapshot as served
    std::int64_t max_seq();
    int open_streams();
    // The service's own clock: the machine's, moved by the clock_offset_seconds switch.
    std::chrono::system_clock::time_point now();

private:
    struct Entry {
        std::int64_t pos;
        Json event;
    };
    struct Stream;

    void install_routes();
    bool pump(Stream& stream, httplib::DataSink& sink);
    std::string frame_event(const Json& event, const Faults& faults) const;
    std::string frame(const std::string& name, const std::string& data, const Faults& faults) const;
    Json health_record();
    std::chrono::system_clock::time_point now_locked() const;  // mutex_ held
    bool accepts(const std::string& authorization) const;  // an accepted "Bearer <token>"

    Config config_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Entry> events_;
    std::int64_t next_seq_ = 1;
    std::string instance_id_;
    std::uint64_t epoch_ = 0;  // bumped by rebuild()
    Faults faults_;
    Json version_;
    Json candidates_;
    std::map<std::string, int> open_per_token_;
    std::set<Stream*> streams_;
    Json requests_ = Json::array();
};

// ISO 8601 time in China Standard Time for a wall-clock time point, e.g. 2026-09-04T09:35:12+08:00.
std::string cst_iso(std::chrono::system_clock::time_point t);

}  // namespace vorantis::dev
