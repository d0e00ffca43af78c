/*
 * Prepares the console, parses the arguments, then hands over to exactly one mode. The modes are
 * tested in a fixed order, so the GUI self-test wins over the network one, that over the CLI, and
 * the GUI is the default. An empty server address is filled in per mode; for the GUI it is passed
 * on empty.
 */
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "common/console.h"
#include "common/version.h"
#include "gui_loader.h"
#include "network_smoke.h"
#include "options.h"

int main(int argc, char** argv) {
    vorantis::ensure_utf8_stdout();
#ifndef _WIN32
    // Output to a closed pipe is dropped, not fatal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args = vorantis::command_line_arguments(argc, argv);
    auto parsed = vorantis::parse_options(args, std::cout, std::cerr);
    if (!parsed.options) return parsed.exit_status;
    vorantis::Options options = std::move(*parsed.options);
    vorantis::hide_token_arguments(argc, argv);
    options.argc = argc;
    options.argv = argv;

    if (options.gui_smoke_test) vorantis::run_gui_smoke();
    if (options.network_smoke_test) {
        if (options.server.empty()) options.server = vorantis::production_server_url();
        return vorantis::run_network_smoke(options);
    }
    if (options.cli) {
        if (options.server.empty()) options.server = vorantis::CLI_DEFAULT_SERVER;
        return vorantis::run_cli(options);
    }
    return vorantis::run_gui(options);
}
