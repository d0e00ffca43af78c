#include "options.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <optional>
#include <ostream>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "common/environment.h"
#include "common/text.h"
#include "service/protocol.h"

namespace vorantis {

namespace {

std::string env_or_empty(const char* name) { return environment(name).value_or(""); }

const char* const USAGE = "用法: vorantis [-h] [--cli] [--server SERVER] [--token TOKEN] [--since SINCE]";

// The command line as the parser read it, before the environment fills in what it left out.
struct CommandLine {
    Options options;
    std::string since_text;
    bool server_given = false;
    bool token_given = false;
    bool since_given = false;
    // Where each --token value was taken from: args[index] from byte `offset` on. "--token X"
    // and "--token= X" take all of X; "--token=X" the bytes after the '='.
    std::vector<std::pair<std::size_t, std::size_t>> token_values;
};

// Parses `args`; nullopt after a help request (printed to `out`, status 0) or a usage error
// (printed to `err`, status 2).
std::optional<CommandLine> read_command_line(const std::vector<std::string>& args, std::ostream& out,
                                             std::ostream& err, int& status) {
    CommandLine line;
    Options& options = line.options;
    // The parser takes arguments from the back of this list, so its size tells which argument
    // it has just consumed.
    std::vector<std::string> remaining(args.rbegin(), args.rend());

    CLI::App app{"VORANTIS 信号接收客户端", "vorantis"};
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.add_flag("--cli", options.cli, "纯命令行模式，信号直接打印到终端（排障用）");
    app.add_flag("--network-smoke-test", options.network_smoke_test)->group("");
    app.add_flag("--gui-smoke-test", options.gui_smoke_test)->group("");
    // A repeated option: the last one wins, as on any command line.
    auto* server = app.add_option("--server", options.server)->type_name("SERVER")->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    auto* token = app.add_option_function<std::string>(
                         "--token",
                         [&](const std::string& value) {
                             // Run as each --token is read: the value ends the argument consumed last.
                             const std::size_t index = args.size() - remaining.size() - 1;
                             const std::string& arg = args[index];
                             const bool tail = arg.size() >= value.size() && arg.ends_with(value);
                             line.token_values.emplace_back(index, tail ? arg.size() - value.size() : 0);
                             options.token = value;
                         })
                      ->type_name("TOKEN")
                      ->trigger_on_parse();
    auto* since = app.add_option("--since", line.since_text, "仅 --cli 模式：从指定 seq 开始拉取")
                      ->type_name("SINCE")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    try {
        app.parse(remaining);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << std::flush;
        status = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        err << USAGE << "\n" << "vorantis: 错误: " << e.what() << "\n" << std::flush;
        status = 2;
        return std::nullopt;
    }
    line.server_given = server->count() > 0;
    line.token_given = token->count() > 0;
    line.since_given = since->count() > 0;
    return line;
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    int status = 0;
    auto line = read_command_line(args, out, err, status);
    if (!line) return {std::nullopt, status};
    Options options = std::move(line->options);

    if (line->since_given) {
        const auto value = parse_decimal_int(line->since_text);
        if (!value) {
            err << USAGE << "\n"
                << "vorantis: 错误: --since 需要十进制整数，收到 '" << line->since_text << "'\n"
                << std::flush;
            return {std::nullopt, 2};
        }
        options.since = *value;
    }
    const bool server_given = line->server_given;
    if (!server_given) options.server = env_or_empty("VORANTIS_SERVER");
    if (!line->token_given) options.token = env_or_empty("VORANTIS_CLIENT_TOKEN");
    // A bad address would fail on every connection attempt, or worse, be guessed at.
    if (!options.server.empty()) {
        if (const auto problem = server_url_problem(options.server)) {
            const char* source = server_given ? "--server" : "VORANTIS_SERVER";
            err << USAGE << "\n" << "vorantis: 错误: " << source << ": " << *problem << "\n" << std::flush;
            return {std::nullopt, 2};
        }
    }
    return {options, 0};
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) {
        // A length of -1 makes the count include the terminating NUL: "ab" gives 3 bytes, and
        // pop_back leaves 2. A failed conversion gives a one-byte string instead, so the argument
        // becomes empty but keeps its place.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(bytes > 0 ? static_cast<std::size_t>(bytes) : 1U, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
        arg.pop_back();  // the terminating NUL
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

void hide_token_arguments(int argc, char** argv) {
#ifdef _WIN32
    // The command line lives in the process block as the system copied it; nothing to do here.
    (void)argc;
    (void)argv;
#else
    // /proc/PID/cmdline shows these very bytes to every local user. The parser itself says which
    // bytes it took as the token, so that no form of the option it accepts is missed.
    if (argc < 1) return;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::ostream discard(nullptr);
    int status = 0;
    const auto line = read_command_line(args, discard, discard, status);
    if (!line) return;
    for (const auto& [index, offset] : line->token_values) {
        char* arg = argv[index + 1];
        const std::size_t size = std::strlen(arg);
        if (offset < size) std::memset(arg + offset, 0, size - offset);
    }
#endif
}

}  // namespace vorantis
