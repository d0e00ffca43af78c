/*
 * Lets loops sleep on a condition variable that a lasting stop flag or a one-time wake can cut
 * short.
 */
#include "common/stop_signal.h"

#include <chrono>

namespace vorantis {

void StopSignal::request() {
    {
        // Changing the flag under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard lock(mutex_);
        flag_.store(true);
    }
    cv_.notify_all();
}

bool StopSignal::wait_for(double seconds) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return flag_.load() || woken_; });
    // Uses up the wake, so it shortens one wait only.
    woken_ = false;
    return flag_.load();
}

void StopSignal::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

}  // namespace vorantis
