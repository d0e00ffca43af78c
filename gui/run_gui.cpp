#include "run_gui.h"

#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "common/toolkit_error.h"

namespace vorantis {

namespace {

void toolkit_failed(const std::string& detail) {
    show_toolkit_error(toolkit_error_text(detail));
    std::fflush(stdout);
    std::_Exit(2);
}

}  // namespace

int run_gui_client(const VorantisGuiOptions& options) {
    static int argc = 0;
    argc = options.argc;
    prefer_xwayland(options.argc, options.argv);
    const auto app = create_application(argc, options.argv, &toolkit_failed);
    configure_application(*app);
    // The controller that owns the window, cards, tray and connection is not part of this
    // build yet.
    std::fputs("VORANTIS 图形界面尚未完成，请使用 --cli。\n", stderr);
    return 2;
}

}  // namespace vorantis
