/*
 * Accepts connections on one thread and hands each to a worker thread, which reads the request
 * head, connects to the requested port on loopback and relays bytes until one side ends. The
 * accept and relay loops poll with a short timeout so that they notice stopping_, which the
 * destructor sets before it joins the threads.
 */
#include "support/connect_proxy.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/loopback.h"
#include "support/socket.h"

namespace vorantis::test {

ConnectProxy::ConnectProxy() {
    listener_ = listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_BOTH);
    close_socket(listener_);
    // Only the acceptor adds to workers_, so once it has been joined the vector can be walked
    // without a lock.
    acceptor_.join();
    for (auto& w : workers_) w.join();
}

void ConnectProxy::accept_loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll_sockets(&p, 1, 100) <= 0) continue;
        const Socket client = ::accept(listener_, nullptr, nullptr);
        if (client == NO_SOCKET) continue;
        workers_.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(Socket client) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const long long n = receive(client, buf, sizeof buf);
        if (n <= 0) {
            close_socket(client);
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    int port = 0;
    // The host is matched but dropped: "CONNECT example.test:8443" leads to port 8443 on loopback.
    if (std::sscanf(head.c_str(), "CONNECT %*[^:]:%d", &port) != 1) {
        const std::string refuse = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
        send_all_at_once(client, refuse.data(), refuse.size());
        close_socket(client);
        return;
    }
    const Socket upstream = connect_loopback(port);
    if (upstream == NO_SOCKET) {
        close_socket(client);
        return;
    }
    // Counted before the reply goes out, so a client that has seen the 200 is already included in
    // tunnels().
    ++tunnels_;
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    send_all_at_once(client, established.data(), established.size());
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!stopping_) {
        if (poll_sockets(fds, 2, 100) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error count as readable, so that receive() reports the end of the
            // connection.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const long long n = receive(fds[i].fd, buf, sizeof buf);
            // Index 1 - i is the opposite side. An end or a short send in one direction closes
            // both.
            if (n <= 0 || send_all_at_once(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n)
                closed = true;
        }
        if (closed) break;
    }
    close_socket(upstream);
    close_socket(client);
}

}  // namespace vorantis::test
