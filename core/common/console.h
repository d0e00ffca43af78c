#pragma once

#include <string>

namespace vorantis {

// Switches standard output and standard error to UTF-8 where the platform needs it
// (a Chinese Windows console defaults to code page 936). Streams that are missing
// or refuse the change stay as they are.
void ensure_utf8_stdout();

// Writes a line to standard output and flushes it; output to a missing console is dropped.
void print_line(const std::string& line);

// "[HH:MM:SS] " (the local wall clock) + message, as one flushed line.
void log(const std::string& message);

// The time stamp of a log line for a local time of day: "[09:35:12] ".
std::string log_stamp(int hours, int minutes, int seconds);

}  // namespace vorantis
