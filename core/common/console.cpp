#include "common/console.h"

#include <chrono>
#include <cstdio>

#include "common/clock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

#ifdef _WIN32
namespace {

bool std_handle_usable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The program is a GUI executable, so Windows gives it no console. Started from a console
// window (`VORANTIS.exe --cli`), it writes to that one: attach to the parent's console and point
// the streams that were not redirected to a file or pipe at it. Started from Explorer there is
// no parent console, and nothing changes.
void attach_parent_console() {
    const bool out = std_handle_usable(STD_OUTPUT_HANDLE);
    const bool err = std_handle_usable(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace
#endif

void ensure_utf8_stdout() {
#ifdef _WIN32
    attach_parent_console();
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
