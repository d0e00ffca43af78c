/*
 * Opens and closes TCP sockets on the loopback address for tests. Servers bind to port 0, so the
 * system picks a free port, which is read back and handed to the caller through `port`. Each
 * opening function first makes sure the socket library is started. The two that bind throw on
 * failure, while connecting reports failure by its return value.
 */
#include "support/loopback.h"

#include <cstdint>
#include <stdexcept>

#include "support/socket.h"

namespace vorantis::test {

namespace {

// Winsock works only after WSAStartup; once per process is enough.
void start_sockets() {
#ifdef _WIN32
    // A static local is initialised once even with several threads; if the lambda throws, the next
    // call tries again.
    static const bool started = [] {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
        return true;
    }();
    (void)started;
#endif
}

sockaddr_in loopback_address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

// Meaningful only after bind has replaced port 0 with a real one.
int bound_port(Socket s) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

Socket listen_loopback(int& port) {
    start_sockets();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback_address(0);
    // The order matters: `||` stops at the first failure, so bind never sees NO_SOCKET.
    if (fd == NO_SOCKET || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd != NO_SOCKET) close_socket(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = bound_port(fd);
    return fd;
}

Socket refusing_loopback_port(int& port) {
    start_sockets();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback_address(0);
    if (fd == NO_SOCKET || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd != NO_SOCKET) close_socket(fd);
        throw std::runtime_error("cannot bind on loopback");
    }
    port = bound_port(fd);
    return fd;
}

Socket connect_loopback(int port) {
    start_sockets();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == NO_SOCKET) return NO_SOCKET;
    const sockaddr_in addr = loopback_address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Closed here because the caller gets only NO_SOCKET.
        close_socket(fd);
        return NO_SOCKET;
    }
    return fd;
}

void close_loopback(Socket s) {
    close_socket(s);
}

}  // namespace vorantis::test
