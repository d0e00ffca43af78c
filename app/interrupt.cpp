#include "interrupt.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace vorantis {

#ifdef _WIN32

namespace {
std::function<void()>* g_on_interrupt = nullptr;

BOOL WINAPI console_handler(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT) {
        if (g_on_interrupt != nullptr) (*g_on_interrupt)();  // already on a thread of its own
        return TRUE;
    }
    return FALSE;
}
}  // namespace

void watch_interrupt(std::function<void()> on_interrupt) {
    // Ctrl+C and closing the window reach only the processes attached to a console. Started
    // from one with both streams redirected (`--cli > log.txt`), this GUI executable is not
    // attached yet (common/console.cpp attaches only for a stream left to the console), and
    // nothing but Task Manager could stop it. Fails harmlessly when attached or without one.
    AttachConsole(ATTACH_PARENT_PROCESS);
    g_on_interrupt = new std::function<void()>(std::move(on_interrupt));
    SetConsoleCtrlHandler(console_handler, TRUE);
}

#else

void watch_interrupt(std::function<void()> on_interrupt) {
    // The signals are blocked in every thread and taken by sigwait on a thread of their
    // own, so the callback runs as ordinary code rather than inside a signal handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, callback = std::move(on_interrupt)] {
        int received = 0;
        if (sigwait(&set, &received) == 0) callback();
    }).detach();
}

#endif

}  // namespace vorantis
