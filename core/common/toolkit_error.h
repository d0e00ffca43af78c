#pragma once

#include <string>

namespace vorantis {

// The text shown when the GUI toolkit cannot start ("技术信息：" + detail at the end).
std::string toolkit_error_text(const std::string& detail);

// Shows that text in the system's own message box (Windows) or, where there is none or it
// cannot be shown, writes it to standard error.
void show_toolkit_error(const std::string& text);

}  // namespace vorantis
