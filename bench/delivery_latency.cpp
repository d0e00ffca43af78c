// Delivery latency of the CLI against `curl -N` on the same stream, and the CLI's peak
// resident memory over a 1,000-event stream. Prints figures; judges nothing.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dev_service.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::test::Process;

constexpr const char* TOKEN = "bench-token";

// Six fixed digits keep one code from being contained in another: event 1 is B000001 and event 10
// is B000010, whereas B1 would also be found inside B10. This holds up to 999999.
Json event(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "B%06d", i);
    return Json{{"event_id", std::string("bench-") + code}, {"event_type", "BUY"}, {"trade_date", "20260904"},
                {"occurred_at", "2026-09-04T09:35:12+08:00"}, {"code", code}, {"name", "旭光电子"}, {"strategy", "32A"}};
}

// Reads a child's standard output and remembers when a needle first showed up.
struct Watch {
    int fd;
    std::string seen;
    // Searches all the text kept so far, so a code split between two reads is found once its
    // second half has been appended.
    bool found(const std::string& needle) const { return seen.find(needle) != std::string::npos; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this is the upper middle value: 300 samples give index 150, the 151st.
    return v.empty() ? 0 : v[v.size() / 2];
}

// VmHWM is the highest resident size so far, in kB; stol skips the padding after the colon and
// stops before the unit. The process must still be running, as an exited one has no such line and
// the result is -1.
long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    vorantis::dev::Config config;
    config.tokens = {TOKEN};
    config.heartbeat_ms = 0;
    vorantis::dev::DevService service(config);
    service.start();
    const std::string url = service.base_url();

    Process cli(VORANTIS_EXE, {"--cli", "--server", url, "--token", TOKEN});
    Process curl("/usr/bin/curl", {"-N", "-s", "-H", std::string("Authorization: Bearer ") + TOKEN,
                                   url + "/api/v1/stream?since=0"});
    // Both clients need an open stream before the first event is timed, or connection set-up would
    // count as latency.
    if (!cli.wait_for_line("connected", 10s)) return std::fprintf(stderr, "CLI did not connect\n"), 1;
    while (service.open_streams() < 2) std::this_thread::sleep_for(1ms);

    std::vector<double> cli_ms, curl_ms;
    // Index 0 is the CLI and 1 is curl in `watches`, `fds`, `done` and `arrived` alike.
    Watch watches[2] = {{cli.stdout_fd(), {}}, {curl.stdout_fd(), {}}};
    for (int i = 1; i <= rounds; ++i) {
        const std::string needle = event(i)["code"];
        // Taken before inject(), so the time spent in that call counts for both clients.
        const auto sent = Clock::now();
        service.inject(event(i));
        Clock::time_point arrived[2] = {};
        bool done[2] = {false, false};
        while (!(done[0] && done[1])) {
            pollfd fds[2] = {{watches[0].fd, POLLIN, 0}, {watches[1].fd, POLLIN, 0}};
            // The 5 s limit applies to each poll, not to the whole event: output from either child
            // starts it anew.
            if (poll(fds, 2, 5000) <= 0) return std::fprintf(stderr, "event %d did not arrive\n", i), 1;
            for (int k = 0; k < 2; ++k) {
                if (!(fds[k].revents & POLLIN)) continue;
                char buf[8192];
                const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
                if (n > 0) watches[k].seen.append(buf, static_cast<std::size_t>(n));
                // Only the first sighting is timed; the code stays in `seen`, so a later read
                // would match again.
                if (!done[k] && watches[k].found(needle)) {
                    done[k] = true;
                    arrived[k] = Clock::now();
                }
            }
        }
        // Keeps the last 4096 bytes so that the search does not grow with the run: of 5000 bytes
        // held, 904 are dropped.
        for (auto& w : watches) w.seen.erase(0, w.seen.size() > 4096 ? w.seen.size() - 4096 : 0);
        cli_ms.push_back(std::chrono::duration<double, std::milli>(arrived[0] - sent).count());
        curl_ms.push_back(std::chrono::duration<double, std::milli>(arrived[1] - sent).count());
        std::this_thread::sleep_for(2ms);
    }
    cli.send_signal(SIGINT);
    cli.wait(5s);
    curl.send_signal(SIGTERM);
    curl.wait(5s);

    const double m_cli = median(cli_ms), m_curl = median(curl_ms);
    std::printf("delivery latency over %d events (service write -> line on stdout)\n", rounds);
    std::printf("  vorantis --cli median: %.3f ms\n", m_cli);
    std::printf("  curl -N        median: %.3f ms\n", m_curl);
    std::printf("  ratio cli/curl:        %.2f   (goal <= 1.2)\n", m_curl > 0 ? m_cli / m_curl : 0.0);

    // Peak memory: a fresh CLI reading a 1,000-event stream from the start.
    service.rebuild();
    std::vector<Json> batch;
    for (int i = 1; i <= 1000; ++i) batch.push_back(event(i));
    // The whole batch goes in before the reader starts, so it reads a backlog, not live events.
    service.inject(Json(batch));
    Process reader(VORANTIS_EXE, {"--cli", "--server", url, "--token", TOKEN});
    if (!reader.wait_for_line("B001000", 30s)) return std::fprintf(stderr, "1,000 events did not arrive\n"), 1;
    const long kb = peak_rss_kb(reader.pid());
    reader.send_signal(SIGINT);
    reader.wait(5s);
    std::printf("peak resident memory of vorantis --cli over 1,000 events: %.1f MB   (goal < 15 MB)\n", kb / 1024.0);
    service.stop();
    return 0;
}
