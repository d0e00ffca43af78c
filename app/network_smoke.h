#pragma once

#include "options.h"

namespace vorantis {

// One strict request for the version record: 0 when it states a protocol version,
// 3 when it does not, 2 when fetching or reading it failed. Prints nothing.
int run_network_smoke(const Options& options);

}  // namespace vorantis
