/*
 * Builds Options from the command line, falling back to environment variables for the server and
 * the token. The arguments are first copied out as UTF-8, then parsed, and only then may the token
 * be wiped from the process's own argument memory, since wiping first would leave nothing to
 * parse. Failures are returned as an exit status with the message already written, so the caller
 * only has to end with it.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <ostream>
#include <string_view>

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

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    // Kept as text so that parse_decimal_int, not the option library, decides which numbers are
    // accepted.
    std::string since_text;

    CLI::App app{"VORANTIS 信号接收客户端", "vorantis"};
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.add_flag("--cli", options.cli, "纯命令行模式，信号直接打印到终端（排障用）");
    app.add_flag("--network-smoke-test", options.network_smoke_test)->group("");
    app.add_flag("--gui-smoke-test", options.gui_smoke_test)->group("");
    // A repeated option: the last one wins, as on any command line.
    auto* server = app.add_option("--server", options.server)->type_name("SERVER")->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    auto* token = app.add_option("--token", options.token)->type_name("TOKEN")->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    auto* since = app.add_option("--since", since_text, "仅 --cli 模式：从指定 seq 开始拉取")
                      ->type_name("SINCE")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // The parser skips the first element as the program's name, so a placeholder stands there. The
    // other pointers borrow from args, which outlives the parse.
    std::vector<const char*> argv{"vorantis"};
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app.help() << std::flush;
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << USAGE << "\n" << "vorantis: 错误: " << e.what() << "\n" << std::flush;
        return {std::nullopt, 2};
    }

    if (since->count() > 0) {
        const auto value = parse_decimal_int(since_text);
        if (!value) {
            err << USAGE << "\n" << "vorantis: 错误: --since 需要十进制整数，收到 '" << since_text << "'\n"
                << std::flush;
            return {std::nullopt, 2};
        }
        options.since = *value;
    }
    // The test is whether the option was given, not whether it has a value: an empty --server
    // still keeps VORANTIS_SERVER from being read. The flag also picks the source named in the
    // error below.
    const bool server_given = server->count() > 0;
    if (!server_given) options.server = env_or_empty("VORANTIS_SERVER");
    if (token->count() == 0) options.token = env_or_empty("VORANTIS_CLIENT_TOKEN");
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
    // /proc/PID/cmdline shows these very bytes to every local user.
    constexpr std::string_view option = "--token";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;  // the rest are not options
        if (arg == option && i + 1 < argc) {
            // Stepping onto the value also keeps it from being examined as an option in the next
            // round.
            ++i;
            std::memset(argv[i], 0, std::strlen(argv[i]));
        } else if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=') {
            // Only the bytes after the equals sign are cleared: "--token=abc" has 11 characters,
            // so 3 are cleared from offset 8, and "--token=" clears none.
            std::memset(argv[i] + option.size() + 1, 0, arg.size() - option.size() - 1);
        }
    }
#endif
}

}  // namespace vorantis
