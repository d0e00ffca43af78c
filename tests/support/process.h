#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorantis::test {

// A child process with its standard output and standard error on pipes.
//
// Windows: the output is read as text (CR LF is '\n'). send_signal(SIGINT) (or SIGTERM) is a
// Ctrl+C on a console of this test process's own, which every child still running on it
// receives, as the children of one console window do; any other signal ends the child at once
// (TerminateProcess, status 128 + the signal).
class Process {
public:
    // `env` entries are set (or, with an empty value given as std::nullopt, removed) on top
    // of this process's environment.
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Next complete line of standard output, or nullopt when none came in time / EOF.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Reads lines until one contains `needle`; returns it.
    std::optional<std::string> wait_for_line(const std::string& needle, std::chrono::milliseconds timeout);
    void send_signal(int sig);
    // Exit status (128 + signal when killed), or nullopt when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string all_stdout() const { return out_; }
    std::string read_stderr();  // all of standard error so far (all of it after wait())
    pid_t pid() const { return pid_; }
#ifndef _WIN32
    int stdout_fd() const { return out_fd_; }
#endif

private:
    bool fill(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
#ifdef _WIN32
    struct Pipes;  // the process handle and the threads that read its pipes
    std::unique_ptr<Pipes> pipes_;
#else
    int out_fd_ = -1;
    int err_fd_ = -1;
#endif
    bool out_eof_ = false;
    bool err_eof_ = false;
    std::string buffer_;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

// Runs to completion and returns {status, stdout, stderr}.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vorantis::test
