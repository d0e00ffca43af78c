#pragma once

#include <QString>

// Start at log-on: the current user's Run key on Windows, an XDG autostart entry elsewhere.
// Nothing here throws: a failed change is a false result the caller may ignore.
namespace vorantis::autostart {

inline constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* VALUE_NAME = "VORANTIS";
inline constexpr const char* DESKTOP_FILE_NAME = "VORANTIS.desktop";

// The path in double quotes when it holds a space and is not quoted yet, else unchanged.
QString quote(const QString& path);

// The command that starts this program at log-on (Windows form): its own executable, quoted.
// Without an argument the running program's path is used.
QString startup_command(const QString& executable = QString());

// The Exec= value of the autostart entry for `executable`, quoted and escaped so the
// desktop's launcher reads back exactly that path.
QString desktop_exec_value(const QString& executable);
// The whole autostart entry for `executable`.
QString desktop_entry_text(const QString& executable);
// $XDG_CONFIG_HOME/autostart/VORANTIS.desktop ($XDG_CONFIG_HOME defaults to ~/.config).
QString desktop_entry_path();

bool is_enabled();
bool set_enabled(bool enabled);

}  // namespace vorantis::autostart
