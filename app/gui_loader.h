#pragma once

#include <stdexcept>
#include <string>

#include "options.h"

namespace vorantis {

// Why the GUI module could not be used: `kind` names the step that failed.
class GuiLoadError : public std::runtime_error {
public:
    GuiLoadError(std::string kind, const std::string& message) : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

// Path of the GUI module beside the running executable, as UTF-8.
std::string gui_module_path();

// Default mode: loads the module and runs the GUI client. A module that cannot be loaded
// shows the toolkit error (a message box on Windows, standard error elsewhere) and gives 2.
int run_gui(const Options& options);

// GUI self-test: loads the module and runs its check; a failure to load finishes with 2
// and "Qt import failed: <kind>: <message>". Never returns.
[[noreturn]] void run_gui_smoke();

}  // namespace vorantis
