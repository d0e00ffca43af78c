#pragma once

#include <functional>

namespace vorantis {

// Calls `on_interrupt` once, from a thread of its own, when the user presses Ctrl+C
// (or the process is asked to terminate). The callback must be safe to call from any
// thread and must stay valid for the rest of the process.
void watch_interrupt(std::function<void()> on_interrupt);

}  // namespace vorantis
