#pragma once

#include "common/gui_entry.h"

namespace vorantis {

// The GUI client: starts the toolkit and runs the client; returns the exit status.
int run_gui_client(const VorantisGuiOptions& options);

}  // namespace vorantis
