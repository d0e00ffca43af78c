#include "common/console.h"

#include <chrono>
#include <cstdio>

#include "common/clock.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#endif

namespace vorantis {

void ensure_utf8_stdout() {
#ifdef _WIN32
    // Fails harmlessly when the process has no console.
    SetConsoleOutputCP(CP_UTF8);
#endif
    // Linux terminals and pipes take the UTF-8 bytes as they are.
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string log_stamp(int hours, int minutes, int seconds) {
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return "[" + two(hours) + ":" + two(minutes) + ":" + two(seconds) + "] ";
}

void log(const std::string& message) {
    using namespace std::chrono;
    const auto now = local_now();
    const hh_mm_ss time{floor<seconds>(now - floor<days>(now))};
    print_line(log_stamp(static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                         static_cast<int>(time.seconds().count())) +
               message);
}

}  // namespace vorantis
