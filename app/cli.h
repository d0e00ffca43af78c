#pragma once

#include <string>

#include "options.h"
#include "common/json.h"

namespace vorantis {

// One accepted event as the CLI prints it, e.g. "09:35:12  买入  600353  旭光电子  [32A]".
std::string format_signal(const Json& event);

// "[HH:MM:SS] " + message on standard output, flushed at once.
void log(const std::string& message);

// Writes a line to standard output and flushes it; output to a missing console is dropped.
void print_line(const std::string& line);

// Runs the receiver on this thread until Ctrl+C; returns 0 after "已退出".
int run_cli(const Options& options);

}  // namespace vorantis
