#pragma once

#include <string>

namespace vorantis {

inline constexpr const char* GUI_SMOKE_RESULT_ENV = "VORANTIS_GUI_SMOKE_RESULT";

// Ends the GUI self-test: writes `detail` (UTF-8, no line end) to the file named by
// VORANTIS_GUI_SMOKE_RESULT when it is set, ignoring a failure to write, then ends the
// process at once with `code`, running no exit handlers or destructors.
[[noreturn]] void finish_gui_smoke(int code, const std::string& detail);

}  // namespace vorantis
