#pragma once

#include <QApplication>
#include <memory>
#include <string>

namespace vorantis {

// Reports a toolkit that cannot start ("PlatformError: ..."); must end the process.
using ToolkitFailure = void (*)(const std::string& detail);

// On a Wayland session with an X server beside it, runs on XWayland unless the user chose a
// platform (QT_QPA_PLATFORM or -platform): only there can top-level cards place themselves.
void prefer_xwayland(int argc, char** argv);

// Creates the application object. A platform that cannot start (no display) makes Qt end
// the process with a fatal message; that message is caught here and handed to `fail`
// instead. Qt's other messages during start-up are passed on once it has succeeded.
// `argc` must outlive the application object.
std::unique_ptr<QApplication> create_application(int& argc, char** argv, ToolkitFailure fail);

// Application name "VORANTIS", font "Microsoft YaHei UI" 10 pt (with the font fallbacks),
// and the program keeps running when its last window closes.
void configure_application(QApplication& app);

}  // namespace vorantis
