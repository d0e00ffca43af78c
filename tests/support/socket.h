#pragma once

// The few socket calls the loopback helpers need, the same on POSIX and Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "support/loopback.h"

namespace vorantis::test {

#ifdef _WIN32
static_assert(sizeof(Socket) == sizeof(SOCKET));
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
// Winsock has no SIGPIPE to suppress.
inline constexpr int SEND_FLAGS = 0;
inline constexpr int SHUT_BOTH = SD_BOTH;
inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::WSAPoll(fds, count, timeout_ms);
}
inline void close_socket(Socket s) {
    ::closesocket(s);
}
// Winsock wants an int length and a char buffer.
inline long long receive(Socket s, char* buf, std::size_t size) {
    return ::recv(s, buf, static_cast<int>(size), 0);
}
inline long long send_all_at_once(Socket s, const char* buf, std::size_t size) {
    return ::send(s, buf, static_cast<int>(size), SEND_FLAGS);
}
#else
inline constexpr Socket NO_SOCKET = -1;
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
inline constexpr int SHUT_BOTH = SHUT_RDWR;
inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}
inline void close_socket(Socket s) {
    ::close(s);
}
inline long long receive(Socket s, char* buf, std::size_t size) {
    return ::recv(s, buf, size, 0);
}
inline long long send_all_at_once(Socket s, const char* buf, std::size_t size) {
    return ::send(s, buf, size, SEND_FLAGS);
}
#endif

}  // namespace vorantis::test
