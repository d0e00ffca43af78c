// The event line, the options, and the vorantis executable run as a user runs it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "options.h"
#include "support/dev_fixture.h"
#include "support/environment.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::test::Process;
using vorantis::test::TOKEN;
namespace fs = std::filesystem;

// The path comes from a macro the build has to define. The process tests start this file directly,
// while GuiLoaderTest runs a copy of it in a directory of its own.
const std::string EXE = VORANTIS_EXE;

// Two blanks separate the fields, and an optional field that is missing takes its separator with
// it. Time, label and code keep their places even when empty, so "{}" gives four blanks: two
// separators around three empty texts.
TEST(FormatSignal, EventLines) {
    // The percentages keep the spelling they had in the JSON: 18.0 stays "18.0", the integer 20
    // stays "20" and the text "9.80" keeps its zero. A missing or null limit_pct turns into "?",
    // but without a usable current_pct the whole suffix goes. A time that is not a full timestamp,
    // such as "x" or "09:35", is printed as it came.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"event_type":"BUY","occurred_at":"2026-09-04T09:35:12+08:00","code":"600353","name":"旭光电子","strategy":"32A"})",
         "09:35:12  买入  600353  旭光电子  [32A]"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"2026-09-04T10:01:05+08:00","code":"001229","name":"魅视科技",
             "strategy":"44A","extra":{"current_pct":17.62,"limit_pct":19.99}})",
         "10:01:05  接近涨停  001229  魅视科技  [44A]  涨幅 17.62% / 涨停 19.99%"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"2026-09-04T10:01:05+08:00","code":"1","extra":{"current_pct":9.5}})",
         "10:01:05  接近涨停  1  涨幅 9.5% / 涨停 ?%"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"x","code":"1","extra":{"current_pct":18.0,"limit_pct":20}})",
         "x  接近涨停  1  涨幅 18.0% / 涨停 20%"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"x","code":"1","extra":{"current_pct":"9.80","limit_pct":null}})",
         "x  接近涨停  1  涨幅 9.80% / 涨停 ?%"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"x","code":"1","extra":{"current_pct":null,"limit_pct":10}})",
         "x  接近涨停  1"},
        {R"({"event_type":"NEAR_LIMIT_UP","occurred_at":"x","code":"1","extra":[1]})", "x  接近涨停  1"},
        {R"({"event_type":"SELL","occurred_at":"2026-09-04T09:41:18+08:00","code":"600865","extra":{"price":5.62}})",
         "09:41:18  卖出  600865"},
        {R"({"event_type":"SELL_REVOKE","occurred_at":"2026-09-04T09:44:09+08:00","code":"600353","revokes":"e7"})",
         "09:44:09  撤回  600353  ← e7"},
        {R"({"event_type":"MYSTERY","occurred_at":"09:35","code":"600353"})", "09:35  MYSTERY  600353"},
        {R"({"event_type":"ETF_CLOSE_SHORT","occurred_at":"２０２６-09-04T14:10:00+08:00","code":"159915"})",
         "14:10:00  平空  159915"},
        {R"({})", "    "},
    };
    for (const auto& [event, line] : cases) EXPECT_EQ(vorantis::format_signal(Json::parse(event)), line) << event;
}

// Sets an environment variable for the length of a scope and puts the earlier state back at its
// end, so that a test neither depends on the caller's environment nor leaves a change behind for
// the next test.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before set_env runs, because the pointer from
        // getenv may stop being valid once the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        vorantis::test::set_env(name, value);
    }
    // A variable that did not exist before is handed back as null, not as an empty text, which
    // keeps "unset" and "set to nothing" apart.
    ~EnvGuard() {
        vorantis::test::set_env(name_, old_ ? old_->c_str() : nullptr);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char* name_;
    // No value means the variable was not set when the guard was made; an empty string means it
    // was set and empty.
    std::optional<std::string> old_;
};

// One pair of guards covers the whole test: the server has a default from the environment and the
// token variable is present but empty. Each later parse starts from these same defaults, not from
// the options of the parse before.
TEST(Options, ParsingAndEnvironment) {
    EnvGuard server("VORANTIS_SERVER", "http://env:1");
    EnvGuard token("VORANTIS_CLIENT_TOKEN", "");
    std::ostringstream out, err;
    // Covers both spellings of a value, joined with "=" and given as the next argument.
    auto r = vorantis::parse_options({"--cli", "--since=120", "--token", "t"}, out, err);
    // An assertion and not an expectation, since the lines below dereference the options and must
    // not run when there are none.
    ASSERT_TRUE(r.options);
    EXPECT_TRUE(r.options->cli);
    EXPECT_EQ(r.options->since, 120);
    EXPECT_EQ(r.options->server, "http://env:1");  // environment as default
    EXPECT_EQ(r.options->token, "t");

    r = vorantis::parse_options({"--server", "http://arg:2"}, out, err);
    EXPECT_EQ(r.options->server, "http://arg:2");  // the command line wins
    EXPECT_EQ(r.options->token, "");               // empty variable counts as unset
    // A value may begin with a dash: "-5" after --since is read as the number, not as another
    // option.
    r = vorantis::parse_options({"--since", "-5"}, out, err);
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->since, -5);
    r = vorantis::parse_options({"--token=", "next"}, out, err);  // an empty joined value takes the next
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->token, "next");
}

TEST(Options, RepeatedOptionLastOneWins) {
    EnvGuard server("VORANTIS_SERVER", "");
    std::ostringstream out, err;
    const auto r = vorantis::parse_options(
        {"--server", "http://a:1", "--server=http://b:2", "--token", "x", "--token", "y", "--since", "3", "--since", "4"},
        out, err);
    ASSERT_TRUE(r.options) << err.str();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.options->server, "http://b:2");
    EXPECT_EQ(r.options->token, "y");
    EXPECT_EQ(r.options->since, 4);
}

// Event texts come from outside. The name here carries a newline followed by what looks like a
// status line; printed raw, it would pass for a line of the client's own.
TEST(FormatSignal, ControlCharactersStayOnOneLine) {
    // The revokes text is built with an explicit length of 3, because a plain literal would end at
    // the NUL and the test would lose the character it is about.
    const Json event{{"occurred_at", "2026-09-04T09:35:12+08:00"}, {"event_type", "BUY"}, {"code", "600353"},
                     {"name", "旭光\n[10:00:00] 连接状态: connected"}, {"strategy", "32A\x1b[2J"},
                     {"revokes", std::string("a\0b", 3)}};
    const std::string line = vorantis::format_signal(event);
    // The cast matters where char is signed: the bytes of the Chinese text would be negative there
    // and count as less than 0x20.
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    // Each control character becomes one U+FFFD and the visible rest stays, so the escape sequence
    // is reduced to the harmless text "[2J" after the mark.
    EXPECT_EQ(line, "09:35:12  买入  600353  旭光\uFFFD[10:00:00] 连接状态: connected  [32A\uFFFD[2J]  ← a\uFFFDb");
}

TEST(Options, ServerAddressMustBeHttpOrHttps) {
    const std::string needs_scheme = "服务器地址必须以 http:// 或 https:// 开头：";
    const struct {
        std::vector<std::string> args;
        const char* environment;  // VORANTIS_SERVER
        std::string error;        // empty: accepted
    } cases[] = {
        {{"--cli", "--server", "127.0.0.1:8000"}, nullptr, "--server: " + needs_scheme + "127.0.0.1:8000"},
        {{"--server=ftp://h.example"}, nullptr, "--server: " + needs_scheme + "ftp://h.example"},
        {{"--network-smoke-test", "--server", "localhost:8000"}, nullptr,
         "--server: " + needs_scheme + "localhost:8000"},
        {{"--server", "http://"}, nullptr, "--server: 服务器地址缺少主机名：http://"},
        {{"--cli"}, "127.0.0.1:8000", "VORANTIS_SERVER: " + needs_scheme + "127.0.0.1:8000"},
        {{"--cli", "--server", "https://h.example"}, "not-a-url", ""},  // the command line wins, unread
        {{"--cli"}, "HTTP://h.example:1", ""},
        {{"--cli"}, nullptr, ""},  // no address: the mode's default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Made anew in each round, so a case's variable is gone again before the next case sets
        // its own.
        EnvGuard server("VORANTIS_SERVER", c.environment);
        std::ostringstream out, err;
        const auto r = vorantis::parse_options(c.args, out, err);
        // An accepted address must also leave the error stream empty; a rejected one gives no
        // options and status 2.
        if (c.error.empty()) {
            EXPECT_TRUE(r.options) << err.str();
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_FALSE(r.options);
            EXPECT_EQ(r.exit_status, 2);
            // Looks for the message anywhere in the output, together with its line end, so the
            // address must be the last thing on that line.
            EXPECT_NE(err.str().find("vorantis: 错误: " + c.error + "\n"), std::string::npos) << err.str();
        }
    }
}

TEST(HideTokenArguments, ValuesOverwrittenInPlaceOthersUntouched) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the command line in the process block; argv is the program's copy";
#endif
    // Each argument as its bytes read back, with a NUL shown as '*'.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> after;
    } cases[] = {
        {{"--token", "s3cret", "--cli"}, {"--token", "******", "--cli"}},
        {{"--token=s3cret"}, {"--token=******"}},
        {{"--server", "http://h:1", "--token", "a", "--token=bc", "--since", "3"},
         {"--server", "http://h:1", "--token", "*", "--token=**", "--since", "3"}},
        // The value in the next argument after an empty "--token=".
        {{"--token=", "s3cret", "--cli"}, {"--token=", "******", "--cli"}},
        {{"--token=a=b"}, {"--token=***"}},
        // What follows a value-taking option is its value, whatever it looks like.
        {{"--server", "--token", "--token", "abc"}, {"--server", "--token", "--token", "***"}},
        {{"--token", "--cli"}, {"--token", "*****"}},
        {{"--token", "--token=x"}, {"--token", "*********"}},
        // Not parsed: the program ends on these without running.
        {{"--token="}, {"--token="}},
        {{"--token"}, {"--token"}},
        {{"--tokenish=abc", "--server=--token"}, {"--tokenish=abc", "--server=--token"}},
        {{"--", "--token", "abc"}, {"--", "--token", "abc"}},
    };
    // The arguments are laid out as a C program receives them, in writable buffers of exactly the
    // needed size. Overwriting must keep the length: "s3cret" turns into six NULs, read back as
    // "******".
    for (const auto& c : cases) {
        // The first buffer stands in for the program name, which is why the comparison below
        // starts at index 1.
        std::vector<std::vector<char>> buffers{{'v', '\0'}};
        // The extra byte copies the terminating NUL along with the text.
        for (const auto& a : c.args) buffers.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        // No null pointer follows the last entry, so hide_token_arguments has to go by the count
        // it is given.
        std::vector<char*> argv;
        for (auto& b : buffers) argv.push_back(b.data());
        vorantis::hide_token_arguments(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> after;
        for (std::size_t i = 1; i < buffers.size(); ++i) {
            // Leaves out the terminator, so that a NUL found in the text is one written over the
            // token.
            std::string text(buffers[i].begin(), buffers[i].end() - 1);
            std::replace(text.begin(), text.end(), '\0', '*');
            after.push_back(text);
        }
        EXPECT_EQ(after, c.after) << c.args[0];
    }
}

// Help and usage errors both end without options, and the status tells them apart: help gives 0
// and writes to out, an error gives 2 and writes to err.
TEST(Options, HelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The failures cover a value that is not a whole number, an unknown option, a stray word and
    // an option without its value. A bad --since is refused even next to --gui-smoke-test.
    const Case cases[] = {
        {{"-h"}, 0},
        {{"--help"}, 0},
        {{"--since", "abc"}, 2},
        {{"--cli", "--since", "1.5"}, 2},
        {{"--gui-smoke-test", "--since=abc"}, 2},
        {{"--bogus"}, 2},
        {{"stray"}, 2},
        {{"--server"}, 2},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        const auto r = vorantis::parse_options(c.args, out, err);
        EXPECT_FALSE(r.options) << c.args[0];
        EXPECT_EQ(r.exit_status, c.status) << c.args[0];
        if (c.status == 0) {
            EXPECT_NE(out.str().find("VORANTIS 信号接收客户端"), std::string::npos);
            EXPECT_NE(out.str().find("--since"), std::string::npos);
            EXPECT_EQ(out.str().find("smoke"), std::string::npos);  // hidden modes stay hidden
        } else {
            EXPECT_FALSE(err.str().empty()) << c.args[0];
        }
    }
}

// --- the executable -------------------------------------------------------------------

using CliProcessTest = vorantis::test::DevServiceTest;

// Sends Ctrl+C and returns the seconds until "已退出" is printed (99 when it is not within 5 s).
// Timed to the line, not to the process's end: a sanitizer build's exit (leak scan, unmapping)
// takes a varying while on a loaded machine and says nothing about how fast the stop is.
double seconds_to_farewell(Process& cli) {
    // Taken before the signal is sent, so the time for sending it counts too. A steady clock is
    // not moved by changes of the system time.
    const auto sent = std::chrono::steady_clock::now();
    cli.send_signal(SIGINT);
    // The 99 is far above the limit of 1.0 the callers test for, so a missing line fails them
    // without a separate check.
    if (!cli.wait_for_line("已退出", 5s)) return 99;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

TEST_F(CliProcessTest, PrintsEventsFromSinceAndExitsOnInterrupt) {
    // Injected before the client starts, so these events can reach it just by being replayed. With
    // --since 1 the first of the three is skipped and two identical lines are left.
    inject_buys(3);
    Process cli(EXE, {"--cli", "--server", service->base_url(), "--token", TOKEN, "--since", "1"});
    ASSERT_TRUE(cli.wait_for_line("连接 " + service->base_url() + "，从 seq=1 开始", 10s));
    ASSERT_TRUE(cli.wait_for_line("连接状态: connected", 10s));
    EXPECT_EQ(cli.read_line(10s), "09:35:12  买入  600353  旭光电子  [32A]");
    EXPECT_EQ(cli.read_line(10s), "09:35:12  买入  600353  旭光电子  [32A]");
    // A live event reaches standard output while the stream stays open.
    service->inject(Json{{"seq", 4}, {"event_type", "SELL"}, {"occurred_at", "2026-09-04T09:41:18+08:00"},
                         {"code", "600865"}});
    EXPECT_EQ(cli.read_line(10s), "09:41:18  卖出  600865");
    // Gives the client time to go back to waiting on the open stream before it is interrupted.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(seconds_to_farewell(cli), 1.0);
    // The process must have ended before its output is judged, or the last line might not be the
    // final one.
    ASSERT_EQ(cli.wait(5s), 0);
    EXPECT_TRUE(cli.all_stdout().ends_with("已退出\n"));
    EXPECT_EQ(cli.all_stdout().find("警告"), std::string::npos);  // loopback: nothing to warn about
    // A single entry of 1 shows that the stream was requested once, from the given position, with
    // no reconnection in between.
    EXPECT_EQ(stream_sinces(), std::vector<std::int64_t>{1});
}

// Every local user can read /proc/PID/cmdline; the token given there must not stay in it.
TEST_F(CliProcessTest, TokenIsNotReadableInTheProcessArguments) {
#ifdef _WIN32
    GTEST_SKIP() << "/proc/PID/cmdline is Linux's";
#endif
    // The three ways to pass the token, including the empty joined value that takes the next
    // argument.
    const std::vector<std::string> forms[] = {
        {"--token", TOKEN}, {std::string("--token=") + TOKEN}, {"--token=", TOKEN}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.front());
        std::vector<std::string> args{"--cli", "--server", service->base_url()};
        args.insert(args.end(), form.begin(), form.end());
        // The variable is removed so that the token can come from the arguments alone; otherwise
        // connecting would prove nothing about them.
        Process cli(EXE, args, {{"VORANTIS_CLIENT_TOKEN", std::nullopt}});
        // Connected: the service took the token, so the program still has it.
        ASSERT_TRUE(cli.wait_for_line("连接状态: connected", 10s));
        std::ifstream in("/proc/" + std::to_string(cli.pid()) + "/cmdline", std::ios::binary);
        // Reads every byte, including the NULs that separate the arguments in this file.
        const std::string cmdline(std::istreambuf_iterator<char>(in), {});
        // Finding the address and the option name shows that the file was really read. With an
        // empty read the check for the token below would pass by itself.
        EXPECT_NE(cmdline.find(service->base_url()), std::string::npos);
        EXPECT_NE(cmdline.find("--token"), std::string::npos);
        EXPECT_EQ(cmdline.find(TOKEN), std::string::npos);
        cli.send_signal(SIGINT);
        EXPECT_EQ(cli.wait(5s), 0);
    }
}

TEST_F(CliProcessTest, BadServerAddressEndsWithStatusTwo) {
    const std::string bare = "127.0.0.1:" + std::to_string(service->port());
    const auto r = vorantis::test::run(EXE, {"--cli", "--server", bare, "--token", TOKEN}, {}, 10s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("服务器地址必须以 http:// 或 https:// 开头：" + bare), std::string::npos) << r.err;
    EXPECT_TRUE(service->stats()["requests"].empty());
}

TEST(CliProcess, WarnsOnceAboutPlainHttpToAnotherMachine) {
    // 192.0.2.1 is a documentation address: nothing answers there.
    Process cli(EXE, {"--cli", "--server", "http://192.0.2.1:9"}, {{"VORANTIS_CLIENT_TOKEN", std::nullopt}});
    // Once this line is out the warning must have been printed already, as the position check
    // below demands.
    ASSERT_TRUE(cli.wait_for_line("连接 http://192.0.2.1:9，从 seq=0 开始", 10s));
    cli.send_signal(SIGINT);
    // Longer than the 5 s used elsewhere, because a connection attempt to an address that never
    // answers may be under way when the signal comes.
    EXPECT_EQ(cli.wait(15s), 0);
    const std::string warning = "警告：访问令牌将通过未加密的 HTTP 发送到 192.0.2.1，请改用 https://";
    const std::string out = cli.all_stdout();
    const auto first = out.find(warning);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, out.find("连接 http://"));
    // Searching from one past the first hit finds a second copy if there is one.
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos);
}

// A refused token does not end the program: it reports the state, pauses and tries again, and an
// interrupt during the pause still gives a normal exit with status 0.
TEST_F(CliProcessTest, RefusedTokenKeepsRetryingUntilInterrupted) {
    Process cli(EXE, {"--cli", "--server", service->base_url()}, {{"VORANTIS_CLIENT_TOKEN", std::nullopt}});
    const auto line = cli.wait_for_line("连接状态:", 10s);
    ASSERT_TRUE(line);
    // Stops at the opening parenthesis, which leaves the wording of the reason free.
    EXPECT_NE(line->find("连接状态: unauthorized ("), std::string::npos) << *line;
    // Now in a 2 s back-off pause.
    cli.send_signal(SIGINT);
    EXPECT_EQ(cli.wait(5s), 0);
    EXPECT_TRUE(cli.all_stdout().ends_with("已退出\n"));
}

TEST(CliProcess, RefusedConnectionIsLoggedInChinese) {
    int port = 0;
    // The call fills in the port, and the handle is kept until the end so that the port goes on
    // refusing while the client runs.
    const auto held = vorantis::test::refusing_loopback_port(port);
    Process cli(EXE, {"--cli", "--server", "http://127.0.0.1:" + std::to_string(port), "--token", TOKEN});
    const auto line = cli.wait_for_line("连接状态:", 10s);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->ends_with("连接状态: reconnecting (无法连接服务器（127.0.0.1:" + std::to_string(port) +
                                " 拒绝连接）)"))
        << *line;
    cli.send_signal(SIGINT);
    EXPECT_EQ(cli.wait(5s), 0);
    vorantis::test::close_loopback(held);
}

TEST(CliProcess, DefaultsToTheLoopbackServerAndStopsDuringAPause) {
    Process cli(EXE, {"--cli"}, {{"VORANTIS_SERVER", std::nullopt}});
    ASSERT_TRUE(cli.wait_for_line("连接 http://127.0.0.1:8000，从 seq=0 开始", 10s));
    // Just the prefix is matched, so it does not matter which state the client reports for the
    // default address.
    ASSERT_TRUE(cli.wait_for_line("连接状态: ", 15s));
    cli.send_signal(SIGINT);
    EXPECT_EQ(cli.wait(5s), 0);
}

TEST_F(CliProcessTest, InterruptEndsASilentReadAtOnce) {
    Process cli(EXE, {"--cli", "--server", service->base_url(), "--token", TOKEN});
    ASSERT_TRUE(cli.wait_for_line("连接状态: connected", 10s));
    // Lets the client settle into a read that brings no data, which is the situation the interrupt
    // has to break.
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(seconds_to_farewell(cli), 1.0);  // the read time-out is 180 s
    EXPECT_EQ(cli.wait(5s), 0);
}

TEST_F(CliProcessTest, NetworkSelfTestStatuses) {
    // Runs the self-test with extra arguments and returns its status. VORANTIS_SERVER is removed
    // each time, so the address comes from the arguments or from the built-in default.
    const auto smoke = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"--network-smoke-test"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = vorantis::test::run(EXE, args, {{"VORANTIS_SERVER", std::nullopt}});
        EXPECT_EQ(r.out, "");  // prints nothing
        return r.status;
    };
    const std::string url = service->base_url();
    EXPECT_EQ(smoke({"--server", url}), 0);
    EXPECT_EQ(smoke({"--cli", "--server", url}), 0);  // the self-test wins over --cli
    // Status 3 is for a version that was read but does not fit, status 2 for an answer that cannot
    // be used or a server that cannot be reached. The text "1.0" counts as a fitting version.
    service->set_version(Json::parse(R"({"protocol_version": 0})"));
    EXPECT_EQ(smoke({"--server", url}), 3);
    service->set_version(Json::parse(R"({"protocol_version": "1.0"})"));
    EXPECT_EQ(smoke({"--server", url}), 0);
    // Valid JSON, but not an object, so there is no version to look up and the result is 2 and not
    // 3.
    service->set_version(Json::array());
    EXPECT_EQ(smoke({"--server", url}), 2);
    vorantis::dev::Faults faults;
    faults.version_status = 500;
    service->set_faults(faults);
    EXPECT_EQ(smoke({"--server", url}), 2);
    EXPECT_EQ(smoke({"--server", "http://127.0.0.1:9"}), 2);
    EXPECT_EQ(smoke({}), 2);  // the built-in production address is not reachable from here
}

// --- the GUI module loader ------------------------------------------------------------

#ifdef _WIN32
constexpr const char* PROGRAM_FILE = "VORANTIS.exe";
constexpr const char* MODULE_FILE = "vorantis-gui.dll";
#else
constexpr const char* PROGRAM_FILE = "vorantis";
constexpr const char* MODULE_FILE = "libvorantis-gui.so";
#endif

// Gives each test a directory holding a copy of the program and nothing else. A test then adds a
// module file, or none, and checks how the start fails.
class GuiLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        exe = (dir / PROGRAM_FILE).string();
        // Copying the program away from the build directory keeps it apart from any real module
        // there.
        fs::copy_file(EXE, exe);
    }

    std::string result_file() const { return (dir / "result.txt").string(); }
    // Gives an empty text when the file is missing, so a result that was not written fails the
    // starts_with checks.
    std::string read_result() const {
        std::ifstream in(result_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    vorantis::test::TempDir temp{"vorantis-loader"};
    // A reference into temp: members are initialised in the order of declaration, so temp must
    // stay above it.
    const fs::path& dir = temp.path();
    std::string exe;
};

// Windows shows the toolkit error in a message box, not on standard error, and the box waits
// for a click: the program's own start is run only under Wine without a display, whose box
// closes at once, and only its status is seen there. The self-test's result file says the kind
// on every system.
bool start_shows_a_waiting_box() {
#ifdef _WIN32
    return !vorantis::test::under_wine();
#else
    return false;
#endif
}

TEST_F(GuiLoaderTest, MissingModule) {
    if (!start_shows_a_waiting_box()) {
        const auto gui = vorantis::test::run(exe, {});
        EXPECT_EQ(gui.status, 2);
#ifndef _WIN32
        EXPECT_TRUE(gui.err.starts_with("VORANTIS 图形组件不完整，无法启动。\n\n请不要直接在 ZIP 压缩包内运行")) << gui.err;
        EXPECT_NE(gui.err.find("技术信息：ModuleNotFound: "), std::string::npos) << gui.err;
#endif
    }

    // The --cli next to it must not take over: the self-test still runs and names the missing
    // module in the result file.
    const auto smoke = vorantis::test::run(exe, {"--gui-smoke-test", "--cli"}, {{"VORANTIS_GUI_SMOKE_RESULT", result_file()}});
    EXPECT_EQ(smoke.status, 2);
    EXPECT_TRUE(read_result().starts_with("Qt import failed: ModuleNotFound: ")) << read_result();
}

TEST_F(GuiLoaderTest, BrokenModuleFile) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts. The file exists but cannot be loaded, hence ModuleLoadError and not
    // ModuleNotFound.
    std::ofstream(dir / MODULE_FILE) << "not a shared library";
    if (!start_shows_a_waiting_box()) {
        const auto gui = vorantis::test::run(exe, {});
        EXPECT_EQ(gui.status, 2);
#ifndef _WIN32
        EXPECT_NE(gui.err.find("技术信息：ModuleLoadError: "), std::string::npos) << gui.err;
#endif
    }
    const auto smoke = vorantis::test::run(exe, {"--gui-smoke-test"}, {{"VORANTIS_GUI_SMOKE_RESULT", result_file()}});
    EXPECT_EQ(smoke.status, 2);
    EXPECT_TRUE(read_result().starts_with("Qt import failed: ModuleLoadError: ")) << read_result();
}

TEST_F(GuiLoaderTest, ModuleWithoutEntry) {
    // This one does load as a library; the failure comes one step later, when the entry function
    // is looked up.
    fs::copy_file(EMPTY_MODULE, dir / MODULE_FILE);
    const auto smoke = vorantis::test::run(exe, {"--gui-smoke-test"}, {{"VORANTIS_GUI_SMOKE_RESULT", result_file()}});
    EXPECT_EQ(smoke.status, 2);
    EXPECT_TRUE(read_result().starts_with("Qt import failed: EntryNotFound: ")) << read_result();
}

// The module is missing here as well, so 2 is the loader's own status; failing to write the result
// file must not replace it.
TEST_F(GuiLoaderTest, UnwritableResultPathKeepsTheStatus) {
    const auto smoke =
        vorantis::test::run(exe, {"--gui-smoke-test"}, {{"VORANTIS_GUI_SMOKE_RESULT", (dir / "no/such/dir/r.txt").string()}});
    EXPECT_EQ(smoke.status, 2);
}

}  // namespace
