// POSIX side of support/process.h: fork and execve with the child's standard output and error
// on non-blocking pipes.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorantis::test {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) env_strings.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies must not leave its programs running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test runner may block signals in its threads; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Both pipes are read as they fill: a child blocked on a full standard-error pipe would
// never write the standard-output line a test waits for, nor end.
bool Process::fill(std::chrono::milliseconds timeout) {
    if (out_eof_ && err_eof_) return false;
    pollfd p[2] = {{out_eof_ ? -1 : out_fd_, POLLIN, 0}, {err_eof_ ? -1 : err_fd_, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            (i == 0 ? out_eof_ : err_eof_) = true;
        } else if (i == 0) {
            buffer_.append(buf, static_cast<std::size_t>(n));
            out_.append(buf, static_cast<std::size_t>(n));
        } else {
            err_.append(buf, static_cast<std::size_t>(n));
        }
    }
    return true;
}

void Process::send_signal(int sig) { kill(pid_, sig); }

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int raw = 0;
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // Collect what is left on both pipes.
            while (fill(std::chrono::milliseconds(0))) {
            }
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Keep both pipes drained while waiting, so the child can write and end.
        if (!fill(std::chrono::milliseconds(5))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vorantis::test
