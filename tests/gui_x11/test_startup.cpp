#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "state/settings.h"
#include "state/store.h"
#include "support/dev_fixture.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tray_host.h"
#include "widgets/tray.h"
#include "x11_windows.h"

// The real client started on the private X server, as a user starts it: the dialogs of its
// start are real modal windows here, found and closed on the server like a user would.
namespace vorantis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Process;
using test::XWindow;

constexpr const char* UPGRADE_TITLE = "VORANTIS 需要升级";
constexpr const char* UPDATE_TITLE = "VORANTIS 更新";
// The main window and the dialog of a failed start carry the same title.
constexpr const char* PLAIN_TITLE = "VORANTIS";
constexpr const char* STARTED = "VORANTIS 已启动";
constexpr auto START_TIMEOUT = 60s;
constexpr auto END_TIMEOUT = 30s;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry below `folder` with its bytes (folders as "<dir>").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "<dir>" : read_bytes(entry.path());
    return out;
}

class StartupTest : public test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        fs::create_directories(home());
        fs::create_directories(temp.path() / "t");
        refusing_fd_ = test::refusing_loopback_port(refusing_port_);
    }
    void TearDown() override {
        ::close(refusing_fd_);
        DevServiceTest::TearDown();
    }

    fs::path home() const { return temp.path() / "home"; }
    fs::path app_dir() const { return home() / APP_DIR_NAME; }
    fs::path config() const { return app_dir() / CONFIG_FILE_NAME; }
    fs::path cache() const { return app_dir() / CACHE_FILE_NAME; }
    // A service that is down: nothing listens on this port.
    std::string down_url() const { return "http://127.0.0.1:" + std::to_string(refusing_port_); }

    // Settings and cache in the test's own folder, never the user's; no keychain reachable.
    // A temp folder of its own keeps the single-instance name apart from any other client of
    // this user (the name's socket lives there).
    std::map<std::string, std::optional<std::string>> client_env() const {
        return {{"APPDATA", home().string()},
                {"TMPDIR", (temp.path() / "t").string()},
                {"XDG_RUNTIME_DIR", std::nullopt},
                {"HOME", home().string()},
                {"XDG_CONFIG_HOME", home().string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                {"VORANTIS_SERVER", std::nullopt},
                {"VORANTIS_CLIENT_TOKEN", std::nullopt}};
    }
    std::unique_ptr<Process> start(const std::vector<std::string>& args) const {
        return std::make_unique<Process>(VORANTIS_EXE, args, client_env());
    }

    // A stored settings file naming another service.
    void store_other_server() const {
        Settings stored;
        stored.server_url = "https://signals.example.invalid";
        stored.theme = "arctic";
        write_bytes(config(), settings_file_text(stored));
    }

    // The client's top-level windows titled `title` (viewable ones only if asked).
    static std::vector<XWindow> windows(const Process& client, const std::string& title, bool viewable_only) {
        std::vector<XWindow> out;
        for (const auto& w : test::windows_of(client.pid()))
            if (w.title == title && (w.viewable || !viewable_only)) out.push_back(w);
        return out;
    }
    // Waits for a viewable window titled `title`; nothing when the client ended first or time ran out.
    static std::optional<XWindow> wait_for_window(Process& client, const std::string& title,
                                                  std::chrono::milliseconds timeout = START_TIMEOUT) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline && !client.wait(0ms)) {
            const auto shown = windows(client, title, true);
            if (!shown.empty()) return shown.front();
            std::this_thread::sleep_for(25ms);  // each look is a round trip to the X server
        }
        return std::nullopt;
    }

    test::TempDir temp{"vorantis-startup"};
    int refusing_fd_ = -1;
    int refusing_port_ = 0;
};

TEST_F(StartupTest, BlockingVersionRecordEndsTheStartAndStoresNothing) {
    struct Case {
        const char* name;
        Json record;
        std::string message;
    };
    const Case cases[] = {
        {"minimum above ours",
         Json{{"protocol_version", 1},
              {"min_client_version", "0.5.0"},
              {"latest_client_version", "0.5.0"},
              {"download_url", "https://downloads.example.invalid/vorantis.zip"}},
         "必须升级到 VORANTIS 0.5.0 或更高版本。"},
        {"other protocol", Json{{"protocol_version", 2}}, "协议版本不兼容：客户端 1，服务器 2。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        store_other_server();
        const auto before = snapshot(app_dir());
        service->set_version(c.record);
        const auto requests_before = service->stats()["requests"].size();

        auto client = start({"--server", service->base_url(), "--token", "another-token"});
        const auto dialog = wait_for_window(*client, UPGRADE_TITLE);
        ASSERT_TRUE(dialog) << "no upgrade dialog; status " << client->wait(0ms).value_or(-1) << "\n"
                            << client->read_stderr();
        EXPECT_NE(client->read_stderr().find(c.message + "\n"), std::string::npos) << client->read_stderr();
        // The record came from the service named on the command line.
        const Json requests = service->stats()["requests"];
        ASSERT_GT(requests.size(), requests_before);
        EXPECT_EQ(requests.back()["path"], "/api/v1/version");

        ASSERT_TRUE(test::request_close(dialog->id));
        EXPECT_EQ(client->wait(END_TIMEOUT), 1) << client->read_stderr();
        EXPECT_EQ(client->all_stdout().find(STARTED), std::string::npos) << client->all_stdout();
        // Neither the overrides nor a cache: the folder is as it was, byte for byte.
        EXPECT_EQ(snapshot(app_dir()), before);
    }
}

TEST_F(StartupTest, NewerVersionIsAnnouncedAndTheStartGoesOn) {
    service->set_version(Json{{"protocol_version", 1},
                              {"min_client_version", "0.3.0"},
                              {"latest_client_version", "0.9.0"},
                              {"download_url", "https://downloads.example.invalid/vorantis.zip"}});
    store_other_server();
    auto client = start({"--server", service->base_url(), "--token", test::TOKEN});
    const auto dialog = wait_for_window(*client, UPDATE_TITLE);
    ASSERT_TRUE(dialog) << client->read_stderr();
    // The dialog is modal and comes before the controller: nothing has started yet.
    EXPECT_TRUE(windows(*client, PLAIN_TITLE, false).empty());
    EXPECT_EQ(client->all_stdout().find(STARTED), std::string::npos);

    ASSERT_TRUE(test::request_close(dialog->id));
    const auto started = client->wait_for_line(STARTED, START_TIMEOUT);
    ASSERT_TRUE(started) << client->read_stderr();
    EXPECT_NE(started->find(service->base_url()), std::string::npos) << *started;
    EXPECT_TRUE(wait_for_window(*client, PLAIN_TITLE)) << "main window never shown";
    EXPECT_TRUE(windows(*client, UPDATE_TITLE, false).empty());
    // The overrides were saved and the stream carries the token given on the command line.
    EXPECT_EQ(parse_json(read_bytes(config())).value_or(Json())["server_url"], service->base_url());
    EXPECT_TRUE(test::eventually(
        [&] {
            const Json requests = service->stats()["requests"];
            for (const auto& r : requests)
                if (r["path"] == "/api/v1/stream" &&
                    r["authorization"] == std::string("Bearer ") + test::TOKEN)
                    return true;
            return false;
        },
        30s));

    client->send_signal(SIGTERM);
    EXPECT_EQ(client->wait(END_TIMEOUT), 0) << client->read_stderr();
}

TEST_F(StartupTest, CacheThatCannotBeOpenedEndsTheStartAndIsLeftAlone) {
    std::mt19937 random(20260904);
    std::string noise(8192, '\0');
    for (auto& byte : noise) byte = static_cast<char>(random() & 0xff);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"random bytes", [&](const fs::path& p) { write_bytes(p, noise); }},
        {"text file",
         [](const fs::path& p) { write_bytes(p, "交易记录备份\nnot a database, just notes\n"); }},
        {"folder in its place", [](const fs::path& p) { write_bytes(p / "notes.txt", "keep me\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        store_other_server();
        c.make(cache());
        const auto before = snapshot(app_dir());

        auto client = start({"--server", down_url()});
        const auto dialog = wait_for_window(*client, PLAIN_TITLE);
        ASSERT_TRUE(dialog) << "no dialog; status " << client->wait(0ms).value_or(-1) << "\n"
                            << client->read_stderr();
        EXPECT_NE(client->read_stderr().find("启动失败：\n无法打开本地信号缓存 " + cache().string()), std::string::npos)
            << client->read_stderr();
        EXPECT_EQ(client->all_stdout().find(STARTED), std::string::npos);

        ASSERT_TRUE(test::request_close(dialog->id));
        EXPECT_EQ(client->wait(END_TIMEOUT), 1) << client->read_stderr();
        // The user's file is neither repaired, replaced nor joined by journal files; the
        // settings the start saved are the only change.
        auto after = snapshot(app_dir());
        EXPECT_TRUE(after.contains(CONFIG_FILE_NAME));
        after.erase(CONFIG_FILE_NAME);
        auto expected = before;
        expected.erase(CONFIG_FILE_NAME);
        EXPECT_EQ(after, expected);
    }
}

TEST_F(StartupTest, ServiceDownStartsWithoutADialog) {
    auto client = start({"--server", down_url(), "--token", "t"});
    const auto started = client->wait_for_line(STARTED, START_TIMEOUT);
    ASSERT_TRUE(started) << client->read_stderr();
    const auto main_window = wait_for_window(*client, PLAIN_TITLE);
    ASSERT_TRUE(main_window) << client->read_stderr();
    EXPECT_TRUE(windows(*client, UPGRADE_TITLE, false).empty());
    EXPECT_TRUE(windows(*client, UPDATE_TITLE, false).empty());
    // One "VORANTIS" window only: the main window, no failure dialog beside it.
    EXPECT_EQ(windows(*client, PLAIN_TITLE, false).size(), 1u);
    client->send_signal(SIGTERM);
    EXPECT_EQ(client->wait(END_TIMEOUT), 0) << client->read_stderr();
}

TEST_F(StartupTest, OverridesAreUsedWhenTheirSaveFails) {
    store_other_server();
    fs::create_directories(app_dir() / "config.json.tmp");  // no settings file can be written
    auto client = start({"--server", service->base_url(), "--token", test::TOKEN});
    ASSERT_TRUE(client->wait_for_line(STARTED, START_TIMEOUT)) << client->read_stderr();
    EXPECT_NE(client->read_stderr().find("保存设置失败"), std::string::npos) << client->read_stderr();
    EXPECT_TRUE(test::eventually(
        [&] {
            // The service knows one token: the one given on the command line.
            const Json requests = service->stats()["requests"];
            for (const auto& r : requests)
                if (r["path"] == "/api/v1/stream" && r.value("authorized", false)) return true;
            return false;
        },
        30s))
        << "the stream did not go to the service and token of the command line: "
        << service->stats()["requests"].dump() << client->read_stderr();
    client->send_signal(SIGTERM);
    EXPECT_EQ(client->wait(END_TIMEOUT), 0) << client->read_stderr();
}

// The reset is whole in the cache (its new identity and cursor 0 in one transaction): a settings
// file that cannot be written costs neither the start nor a second reset, and its stale cursor
// is not resumed from.
TEST_F(StartupTest, ResetThatCannotBeSavedIsDoneOnceAndItsStaleCursorIsNotResumedFrom) {
    // A cache synchronised with an older data set of the service, at cursor 57.
    Settings stored;
    stored.server_url = service->base_url();
    stored.last_seq = 57;
    write_bytes(config(), settings_file_text(stored));
    {
        SignalCache old(cache());
        old.set_meta(META_SERVER_INSTANCE_ID, "old-identity");
        old.set_meta(META_LAST_SEQ, 57);
    }
    fs::create_directories(app_dir() / "config.json.tmp");
    const std::vector<std::string> args = {"--server", service->base_url(), "--token", test::TOKEN};

    auto client = start(args);
    ASSERT_TRUE(client->wait_for_line(STARTED, START_TIMEOUT)) << client->read_stderr();
    EXPECT_NE(client->all_stdout().find("检测到服务端数据集已更换"), std::string::npos)
        << client->all_stdout();
    EXPECT_TRUE(test::eventually([&] { return !stream_sinces().empty(); }, 30s));
    EXPECT_EQ(stream_sinces().front(), 0);
    client->send_signal(SIGTERM);
    EXPECT_EQ(client->wait(END_TIMEOUT), 0) << client->read_stderr();
    EXPECT_NE(read_bytes(config()).find("\"last_seq\": 57"), std::string::npos);  // never written since

    fs::remove(app_dir() / "config.json.tmp");
    const std::size_t streams = stream_sinces().size();
    auto again = start(args);
    ASSERT_TRUE(again->wait_for_line(STARTED, START_TIMEOUT)) << again->read_stderr();
    EXPECT_EQ(again->all_stdout().find("检测到服务端数据集已更换"), std::string::npos) << again->all_stdout();
    EXPECT_TRUE(test::eventually([&] { return stream_sinces().size() > streams; }, 30s));
    EXPECT_EQ(stream_sinces().back(), 0);
    again->send_signal(SIGTERM);
    EXPECT_EQ(again->wait(END_TIMEOUT), 0) << again->read_stderr();
}

// With a tray host, closing the main window only hides it; a second start brings it back.
TEST_F(StartupTest, SecondStartShowsTheFirstAndChangesNothing) {
    const test::TrayHost tray_host;
    ASSERT_TRUE(tray_host.started());
    ASSERT_TRUE(test::TrayHost::wait_until_up()) << "trayer did not take the tray";

    auto first = start({"--server", down_url(), "--token", "first-token"});
    ASSERT_TRUE(first->wait_for_line(STARTED, START_TIMEOUT)) << first->read_stderr();
    // With a tray the start says that closing hides the window, and nothing of minimising.
    ASSERT_TRUE(first->wait_for_line("关闭窗口只会收回托盘", START_TIMEOUT)) << first->all_stdout();
    EXPECT_EQ(first->all_stdout().find("没有可用的系统托盘"), std::string::npos) << first->all_stdout();
    const auto main_window = wait_for_window(*first, PLAIN_TITLE);
    ASSERT_TRUE(main_window) << first->read_stderr();
    ASSERT_EQ(windows(*first, PLAIN_TITLE, true).size(), 1u);
    const std::string stored = read_bytes(config());
    ASSERT_FALSE(stored.empty());

    ASSERT_TRUE(test::request_close(main_window->id));
    ASSERT_TRUE(test::eventually([&] { return windows(*first, PLAIN_TITLE, true).empty(); }, 30s))
        << "closing the main window did not hide it";
    EXPECT_FALSE(first->wait(0ms)) << "closing the main window ended the client";

    const auto second = test::run(VORANTIS_EXE, {"--server", "http://127.0.0.1:1", "--token", "second-token"},
                                  client_env(), END_TIMEOUT);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "VORANTIS 已在运行，已将其窗口调到前台。\n");
    // Raising may give the window a new native handle: any viewable main window of the first counts.
    EXPECT_TRUE(test::eventually([&] { return windows(*first, PLAIN_TITLE, true).size() == 1; }, 30s))
        << "the first instance's window stayed hidden";
    EXPECT_EQ(read_bytes(config()), stored);
    EXPECT_FALSE(first->wait(0ms)) << "the first instance ended";

    first->send_signal(SIGTERM);
    EXPECT_EQ(first->wait(END_TIMEOUT), 0) << first->read_stderr();
}

// A new user's first start: nothing given, nothing stored. The welcome window comes beside the
// main window instead of a connection with an empty token; it blocks nothing, and closing it
// leaves the client running offline. A quit while it is open ends the client as always.
TEST_F(StartupTest, FirstStartWithoutATokenOffersTheWelcomeWindowAndBlocksNothing) {
    for (const bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "welcome window closed, then quit" : "quit with the welcome window open");
        fs::remove_all(home());
        Settings stored;
        stored.server_url = service->base_url();
        write_bytes(config(), settings_file_text(stored));
        auto client = start({});
        const auto welcome = wait_for_window(*client, "欢迎使用 VORANTIS");
        ASSERT_TRUE(welcome) << client->read_stderr();
        ASSERT_TRUE(wait_for_window(*client, PLAIN_TITLE)) << "main window never shown";
        const auto started = client->wait_for_line(STARTED, START_TIMEOUT);
        ASSERT_TRUE(started) << client->read_stderr();
        EXPECT_TRUE(client->wait_for_line("尚未填写访问令牌", START_TIMEOUT));
        std::this_thread::sleep_for(500ms);
        const Json requests = service->stats()["requests"];
        for (const auto& r : requests) EXPECT_NE(r["path"], "/api/v1/stream") << "connected without a token";

        if (close_first) {
            ASSERT_TRUE(test::request_close(welcome->id));
            ASSERT_TRUE(
                test::eventually([&] { return windows(*client, "欢迎使用 VORANTIS", true).empty(); }, 30s));
            EXPECT_FALSE(client->wait(500ms)) << "closing the welcome window ended the client";
            EXPECT_EQ(windows(*client, PLAIN_TITLE, true).size(), 1u);
        }
        client->send_signal(SIGTERM);
        EXPECT_EQ(client->wait(END_TIMEOUT), 0) << client->read_stderr();
        EXPECT_EQ(read_bytes(config()).find("\"token\""), std::string::npos);
    }
}

}  // namespace
}  // namespace vorantis
