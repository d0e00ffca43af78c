#pragma once

#include <cstdint>

namespace vorantis::test {

// A socket handle: a descriptor on POSIX, a SOCKET (pointer-sized) on Windows.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// A listening TCP socket on a free loopback port; throws when it cannot listen.
Socket listen_loopback(int& port);
// A loopback port held bound but never listening: connections to it are refused at once.
// The port stays reserved until the returned socket is closed.
Socket refusing_loopback_port(int& port);
// A connection to a loopback port, or NO_SOCKET (support/socket.h).
Socket connect_loopback(int port);
// Closes a socket from the functions above.
void close_loopback(Socket s);

}  // namespace vorantis::test
