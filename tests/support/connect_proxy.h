#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace vorantis::test {

// A minimal HTTP proxy on a loopback port that only tunnels: it answers each CONNECT with
// "200 Connection established" and then relays bytes both ways, like a corporate proxy.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int tunnels() const { return tunnels_.load(); }

private:
    void accept_loop();
    void serve(Socket client);

    Socket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> tunnels_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

}  // namespace vorantis::test
