// vorantis-devservice: the development signal service, for demos and manual testing.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/clock.h"
#include "common/environment.h"
#include "common/private_file.h"
#include "common/text.h"
#include "dev_service.h"

namespace {

// Set by the signal handlers and polled by the loop in main, so a signal does nothing but raise
// this flag and the shutdown itself runs on the main thread.
std::atomic<bool> g_quit{false};

// admin-PORT in a folder of this user's only: the runtime folder's, else the cache's.
std::filesystem::path default_secret_path(int port) {
    // An exception thrown from here is caught in main, which reports it and exits with 1.
    std::filesystem::path dir;
    if (const auto runtime = vorantis::environment("XDG_RUNTIME_DIR")) {
        dir = vorantis::path_from_utf8(*runtime);
    } else if (const auto home = vorantis::environment("HOME")) {
        dir = vorantis::path_from_utf8(*home) / ".cache";
    } else {
        throw std::runtime_error("neither XDG_RUNTIME_DIR nor HOME is set: give --admin-secret-file");
    }
    dir /= "vorantis-devservice";
    // The folder has to exist before write_admin_secret puts the file in it.
    vorantis::ensure_private_dir(dir);
    // The port in the name keeps services running side by side on different ports from overwriting
    // each other's secret.
    return dir / ("admin-" + std::to_string(port));
}

}  // namespace

// Sets the service up before it listens, so the first client already meets the demo events and the
// shifted clock. The main thread then only polls for the outage, live events and the quit flag,
// while requests are served on the service's own thread.
int main(int argc, char** argv) {
    vorantis::dev::Config config;
    config.port = 8000;
    // Collected apart from config.tokens so that given tokens replace the default: "--token a
    // --token b" accepts a and b, and no longer dev-token.
    std::vector<std::string> tokens;
    bool demo = false;
    int live_seconds = 0;
    CLI::App app{"VORANTIS development signal service", "vorantis-devservice"};
    app.add_option("--host", config.host, "address to listen on")->capture_default_str();
    app.add_option("--port", config.port, "port (0: any free port)")->capture_default_str();
    app.add_option("--token", tokens, "accepted bearer token (repeatable; default dev-token)");
    app.add_option("--heartbeat-ms", config.heartbeat_ms, "heartbeat interval, 0 for none")->capture_default_str();
    app.add_option("--max-connections", config.max_connections_per_token, "open streams per token")
        ->capture_default_str();
    app.add_flag("--demo", demo, "preload a trading day of every event type");
    app.add_option("--demo-live-seconds", live_seconds, "with --demo: a fresh event every N seconds");
    int outage_after = 0;
    int outage_seconds = 70;
    app.add_option("--outage-after", outage_after,
                   "close the port N seconds after the start (connections refused), keeping the events")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--outage-seconds", outage_seconds, "with --outage-after: listen again on the same port after N seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    std::string secret_file;
    app.add_option("--admin-secret-file", secret_file,
                   "where to write the admin secret (0600; default: admin-PORT in a private folder "
                   "vorantis-devservice under $XDG_RUNTIME_DIR, else ~/.cache)");
    std::int64_t clock_offset_seconds = 0;
    app.add_option("--clock-offset-seconds", clock_offset_seconds,
                   "the service's clock runs N seconds ahead of the machine's (negative: behind)");
    // The macro returns from main on --help or a bad option, before anything has been started. The
    // bound variables get their values here, so config may be handed to the service only
    // afterwards.
    CLI11_PARSE(app, argc, argv);
    if (!tokens.empty()) config.tokens = tokens;

    vorantis::dev::DevService service(config);
    const std::string trade_date = vorantis::local_trade_date();
    if (demo) service.load_demo_day(trade_date);
    if (clock_offset_seconds != 0)
        service.set_faults(
            vorantis::dev::Faults::from_json(vorantis::Json{{"clock_offset_seconds", clock_offset_seconds}}));
    try {
        service.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorantis-devservice: %s\n", e.what());
        return 1;
    }
    std::filesystem::path secret_path;
    try {
        // This has to follow start(): with --port 0 the port that names the default file is known
        // only once it is bound.
        secret_path =
            secret_file.empty() ? default_secret_path(service.port()) : vorantis::path_from_utf8(secret_file);
        service.write_admin_secret(secret_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorantis-devservice: admin secret: %s\n", e.what());
        return 1;
    }
    std::printf("vorantis-devservice listening on %s (%zu events)\n", service.base_url().c_str(),
                static_cast<std::size_t>(service.max_seq()));
    std::printf("vorantis-devservice: admin secret in %s (send it as %s)\n",
                vorantis::utf8_path(secret_path).c_str(), vorantis::dev::ADMIN_SECRET_HEADER);
    // Stdout into a pipe or file is normally buffered in full; without the flush a script waiting
    // for the address would not see it while the service runs.
    std::fflush(stdout);

    // From here on Ctrl-C or SIGTERM ends the loop instead of the process, so the cleanup after
    // the loop is reached.
    std::signal(SIGINT, [](int) { g_quit = true; });
    std::signal(SIGTERM, [](int) { g_quit = true; });
    // Each row holds code, name and strategy of a live event.
    static const char* const names[][3] = {{"600519", "贵州茅台", "33A"}, {"000858", "五粮液", "ZQ"},
                                           {"300750", "宁德时代", "二波二板"}, {"601012", "隆基绿能", "NK1PM"}};
    auto next_live = std::chrono::steady_clock::now() + std::chrono::seconds(live_seconds);
    // An outage as clients meet it: the port closed, then open again with the same data set;
    // live events go on being made meanwhile and are sent once the clients are back.
    const auto outage_start = std::chrono::steady_clock::now() + std::chrono::seconds(outage_after);
    const auto outage_end = outage_start + std::chrono::seconds(outage_seconds);
    // The state only moves forward, so there is at most one outage. With --outage-after 10 and
    // --outage-seconds 70 the port closes about 10 s after this point and opens again at about 80
    // s; without --outage-after it starts as Over and nothing closes.
    enum class Outage { Ahead, Now, Over } outage = outage_after > 0 ? Outage::Ahead : Outage::Over;
    int n = 0;
    while (!g_quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (outage == Outage::Ahead && std::chrono::steady_clock::now() >= outage_start) {
            service.stop();
            outage = Outage::Now;
            std::printf("vorantis-devservice: port closed for %d s\n", outage_seconds);
            std::fflush(stdout);
        } else if (outage == Outage::Now && std::chrono::steady_clock::now() >= outage_end) {
            try {
                service.start();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "vorantis-devservice: %s\n", e.what());
                return 1;
            }
            outage = Outage::Over;
            std::printf("vorantis-devservice: listening again on %s\n", service.base_url().c_str());
            std::fflush(stdout);
        }
        // Live events need both --demo and a positive interval. The outage steps stand above this
        // line because the continue skips the rest of the pass.
        if (!demo || live_seconds <= 0 || std::chrono::steady_clock::now() < next_live) continue;
        // Counted from the previous due time, not from now, so polling delays don't add up: with 5
        // s the events fall due at 5, 10 and 15 s even if one goes out at 5.1 s. After a longer
        // hold-up the overdue ones follow one per pass.
        next_live += std::chrono::seconds(live_seconds);
        const auto* pick = names[n % 4];
        // The row was picked before n is raised: the first event takes row 0 and ends in
        // "-live-1", the fifth takes row 0 again as "-live-5". No seq is given, so inject()
        // assigns the next one. The time comes from the service's clock and so follows
        // --clock-offset-seconds, while trade_date stays the one read at the start.
        service.inject(vorantis::Json{{"event_id", trade_date + "-live-" + std::to_string(++n)},
                                      {"event_type", "BUY"},
                                      {"trade_date", trade_date},
                                      {"occurred_at", vorantis::dev::cst_iso(service.now())},
                                      {"code", pick[0]},
                                      {"name", pick[1]},
                                      {"strategy", pick[2]},
                                      {"revokes", ""},
                                      {"extra", vorantis::Json::object()}});
    }
    service.stop();
    // The secret of a service that is gone opens nothing; it is not left lying about.
    try {
        // This also deletes a file named with --admin-secret-file. A failure is only reported and
        // the exit code stays 0.
        vorantis::remove_private_file(secret_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorantis-devservice: %s\n", e.what());
    }
    return 0;
}
