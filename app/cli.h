#pragma once

#include <string>

#include "options.h"
#include "common/console.h"
#include "common/json.h"

namespace vorantis {

// One accepted event as the CLI prints it, e.g. "09:35:12  买入  600353  旭光电子  [32A]".
std::string format_signal(const Json& event);


// Runs the receiver on this thread until Ctrl+C; returns 0 after "已退出".
int run_cli(const Options& options);

}  // namespace vorantis
