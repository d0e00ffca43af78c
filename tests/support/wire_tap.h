#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace vorantis::test {

// A loopback relay in front of a local port that keeps the bytes of each request head as sent,
// before any HTTP library parses (and trims) them. Everything is passed on unchanged both ways.
class WireTap {
public:
    explicit WireTap(int upstream_port);
    ~WireTap();
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The head (request line and header lines, up to the blank line) of each connection's
    // first request, in the order the connections came.
    std::vector<std::string> heads();

private:
    void accept_loop();
    void serve(Socket client);

    int upstream_port_;
    Socket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

// The value of header `name` (case-insensitive) in a raw request head, byte for byte after
// "Name:" up to the CR LF; empty when absent.
std::string raw_header(const std::string& head, const std::string& name);

}  // namespace vorantis::test
