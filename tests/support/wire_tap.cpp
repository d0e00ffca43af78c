/*
 * Relays loopback connections to an upstream port and records how each one's first request began.
 * One thread accepts clients and starts a worker per connection; the worker copies bytes both ways
 * until either side closes or the tap stops. Recorded heads are shared under mutex_, while
 * workers_ needs no lock because the destructor touches it only after joining the accepting
 * thread.
 */
#include "support/wire_tap.h"

#include "support/loopback.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "support/socket.h"

namespace vorantis::test {

namespace {
constexpr std::size_t MAX_HEAD = 64 * 1024;

}  // namespace

WireTap::WireTap(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

WireTap::~WireTap() {
    // The order matters: once the acceptor is joined, no worker can be added and nobody polls the
    // listener, so it can be closed and the workers joined.
    stopping_ = true;
    acceptor_.join();
    close_socket(listener_);
    for (auto& w : workers_) w.join();
}

std::vector<std::string> WireTap::heads() {
    std::lock_guard lock(mutex_);
    return heads_;
}

void WireTap::accept_loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 100 ms limit makes the loop look at stopping_ again even when no client comes.
        if (poll_sockets(&p, 1, 100) <= 0) continue;
        const Socket client = ::accept(listener_, nullptr, nullptr);
        if (client == NO_SOCKET) continue;
        workers_.emplace_back([this, client] { serve(client); });
    }
}

void WireTap::serve(Socket client) {
    const Socket upstream = connect_loopback(upstream_port_);
    if (upstream == NO_SOCKET) {
        close_socket(client);
        return;
    }
    std::string head;
    bool head_done = false;
    char buf[4096];
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool closed = false;
    while (!stopping_ && !closed) {
        if (poll_sockets(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const long long n = receive(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || send_all_at_once(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) {
                closed = true;
                break;
            }
            if (i == 0 && !head_done) {
                head.append(buf, static_cast<std::size_t>(n));
                const auto end = head.find("\r\n\r\n");
                if (end != std::string::npos || head.size() > MAX_HEAD) {
                    head_done = true;
                    // Keeps the CR LF of the last header line and drops the blank line. A head
                    // over MAX_HEAD without a blank line is stored uncut.
                    if (end != std::string::npos) head.resize(end + 2);
                    std::lock_guard lock(mutex_);
                    heads_.push_back(head);
                }
            }
        }
    }
    close_socket(upstream);
    close_socket(client);
}

std::string raw_header(const std::string& head, const std::string& name) {
    std::size_t start = 0;
    while (start < head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size(); ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            // The space after the colon stays: "Host: a" gives " a".
            if (same) return line.substr(name.size() + 1);
        }
        start = end + 2;
    }
    return {};
}

}  // namespace vorantis::test
