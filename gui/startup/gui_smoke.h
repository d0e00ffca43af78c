#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vorantis {

class SignalWindow;

struct SmokeOutcome {
    int code;
    std::string detail;
};

using WindowFactory = std::function<std::unique_ptr<SignalWindow>()>;

// Builds the main window with `build` (never shown), gives it one candidate and checks the
// six tabs and the candidate tree: {0, "ok"} or {4, "widget verification failed..."}. A
// failure while building or checking is a failed check, never an escape.
SmokeOutcome check_main_window(const WindowFactory& build);

// The GUI self-test: starts the toolkit (an existing application object is reused),
// runs the check and ends the process with its status. Never returns.
[[noreturn]] void run_gui_smoke();

}  // namespace vorantis
