#include "common/stop_signal.h"

#include <chrono>

namespace vorantis {

void StopSignal::request() {
    {
        std::lock_guard lock(mutex_);
        flag_.store(true);
    }
    cv_.notify_all();
}

bool StopSignal::wait_for(double seconds) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return flag_.load(); });
}

}  // namespace vorantis
