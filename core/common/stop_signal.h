#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vorantis {

// A stop request that background loops can also wait on: a wait ends early once it is set.
// Set from any thread; never cleared.
class StopSignal {
public:
    void request();
    bool requested() const { return flag_.load(); }
    // Waits up to `seconds`, or until the stop or a wake(); returns true when the stop was requested.
    bool wait_for(double seconds);
    // Ends the current (or the next) wait_for early without asking for a stop.
    void wake();
    // The flag itself, for code that polls it (an HTTP transfer).
    const std::atomic<bool>* flag() const { return &flag_; }

private:
    std::atomic<bool> flag_{false};
    bool woken_ = false;  // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace vorantis
