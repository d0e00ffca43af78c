#pragma once

namespace vorantis::test {

// A listening TCP socket on a free loopback port; throws when it cannot listen.
int listen_loopback(int& port);
// A connection to a loopback port, or -1.
int connect_loopback(int port);

}  // namespace vorantis::test
