#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vorantis {

inline constexpr const char* CLI_DEFAULT_SERVER = "http://127.0.0.1:8000";

struct Options {
    bool cli = false;
    bool network_smoke_test = false;
    bool gui_smoke_test = false;
    std::string server;  // --server, else VORANTIS_SERVER, else empty
    std::string token;   // --token, else VORANTIS_CLIENT_TOKEN, else empty
    std::int64_t since = 0;
    // The process's own arguments, for the GUI toolkit.
    int argc = 0;
    char** argv = nullptr;
};

// Either parsed options, or the status to end with after help (0) or a usage error (2).
struct ParseResult {
    std::optional<Options> options;
    int exit_status = 0;
};

// `args` holds the arguments without the program name. Help goes to `out`, usage
// errors to `err`. Empty environment variables count as unset. A server address that is
// not http:// or https:// with a host (from --server or VORANTIS_SERVER) is a usage error.
ParseResult parse_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The arguments after the program's name, as UTF-8. On Windows they are read from the wide
// command line: `argv` there is in the ANSI code page, which cannot hold every Chinese path.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Overwrites with NUL bytes, in place, every --token value in the process's own arguments, in
// whichever form the parser took it ("--token VALUE", "--token=VALUE", "--token= VALUE"), once
// they have been parsed and copied: on Linux every local user can read them in
// /proc/PID/cmdline for as long as the program runs. Arguments that do not parse are left
// alone (the program ends on them). Does nothing on Windows.
void hide_token_arguments(int argc, char** argv);

}  // namespace vorantis
