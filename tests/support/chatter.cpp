// A stand-in for a shell pipeline on Windows, for the process helper's tests: writes
// argv[1] bytes 'e' to standard error, then "ready" to standard output, then sleeps
// argv[2] seconds (none when absent).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string bytes(static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)), 'e');
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (argc > 2) std::this_thread::sleep_for(std::chrono::seconds(std::strtol(argv[2], nullptr, 10)));
    return 0;
}
