#pragma once

namespace vorantis::test {

// A listening TCP socket on a free loopback port; throws when it cannot listen.
int listen_loopback(int& port);
// A loopback port held bound but never listening: connections to it are refused at once.
// The port stays reserved until the returned descriptor is closed.
int refusing_loopback_port(int& port);
// A connection to a loopback port, or -1.
int connect_loopback(int port);

}  // namespace vorantis::test
