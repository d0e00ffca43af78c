// The parts of support/process.h that are the same everywhere; process_posix.cpp and
// process_win.cpp start, read and end the child.
#include "support/process.h"

#include <stdexcept>

namespace vorantis::test {

// Takes lines from `buffer_`, which fill() extends. With "a\nb" buffered it returns "a" and keeps
// "b" until its newline arrives.
std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        // Checked after the search, so lines already buffered are still returned once the output
        // has ended; an unterminated tail stays in all_stdout() only.
        if (out_eof_) return std::nullopt;
        // fill() may return true for standard error alone, so the remaining time is worked out
        // again each round.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

// Lines without `needle` are consumed: a later read_line() won't see them. One deadline covers
// them all.
std::optional<std::string> Process::wait_for_line(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = read_line(left);
        if (!line) return std::nullopt;
        if (line->find(needle) != std::string::npos) return line;
    }
}

// A zero timeout takes only what is ready. Standard output read along the way still reaches
// `buffer_`.
std::string Process::read_stderr() {
    while (fill(std::chrono::milliseconds(0))) {
    }
    return err_;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env, std::chrono::milliseconds timeout) {
    Process p(program, args, env);
    const auto status = p.wait(timeout);
    // Unwinding destroys `p`, which ends the child.
    if (!status) throw std::runtime_error(program + " did not end in time");
    return {*status, p.all_stdout(), p.read_stderr()};
}

}  // namespace vorantis::test
