/*
 * Tests the GUI smoke check at two levels. First check_main_window is called in this process with
 * factories that give a good, damaged or absent window, and its code and detail are compared. Then
 * the built program is started as a child with a chosen environment, and its exit status is read
 * together with the text it leaves in the file named by VORANTIS_GUI_SMOKE_RESULT. The last tests
 * start the client without the smoke switch, once with no display and once on the offscreen
 * platform until a signal ends it.
 */
#include <gtest/gtest.h>

#include <QTabWidget>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "startup/gui_smoke.h"
#include "gui_test_util.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

namespace fs = std::filesystem;
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Each factory stands for one way a window can turn out, and every failure must come back as code
// 4, whether the window is wrong, absent or its construction throws.
TEST(GuiSmokeCheck, PassesFailsAndNeverEscapes) {
    EXPECT_EQ(check_main_window([] { return std::make_unique<SignalWindow>("obsidian"); }).code, 0);
    EXPECT_EQ(check_main_window([] { return std::make_unique<SignalWindow>("obsidian"); }).detail, "ok");

    // The window is built whole and then loses one tab, so the missing tab is the only difference
    // from the passing case above.
    const auto missing_tab = check_main_window([] {
        auto w = std::make_unique<SignalWindow>("obsidian");
        w->tabs()->removeTab(2);
        return w;
    });
    EXPECT_EQ(missing_tab.code, 4);
    EXPECT_EQ(missing_tab.detail, "widget verification failed");

    // The tab count is still right here; only the text of the first tab differs, so counting tabs
    // would not be enough to pass this.
    const auto renamed = check_main_window([] {
        auto w = std::make_unique<SignalWindow>("obsidian");
        w->tabs()->setTabText(0, QStringLiteral("x"));
        return w;
    });
    EXPECT_EQ(renamed.code, 4);

    // The return type is written out because a body that only throws would be deduced as returning
    // void, which does not convert to a window pointer.
    const auto throws = check_main_window([]() -> std::unique_ptr<SignalWindow> {
        throw std::runtime_error("style failed");
    });
    EXPECT_EQ(throws.code, 4);
    // The exception's own message follows the fixed text after a colon, so the cause reaches
    // whoever reads the result.
    EXPECT_EQ(throws.detail, "widget verification failed: style failed");

    EXPECT_EQ(check_main_window([] { return std::make_unique<SignalWindow>("no-such-theme"); }).code, 4);
    // A factory may also return null without throwing; the check has to notice that before it uses
    // the window.
    EXPECT_EQ(check_main_window([] { return std::unique_ptr<SignalWindow>(); }).code, 4);
}

// The program as a release script runs it.
class GuiProcessTest : public testing::Test {
protected:
    std::string result_file() const { return (temp / "result.txt").string(); }
    // A file that cannot be opened reads as an empty string, so a run that wrote nothing fails the
    // text comparison.
    std::string read_result() const {
        std::ifstream in(result_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // No display of any kind and no platform chosen.
    static EnvChanges headless() {
        return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    }

    test::TempDir temp{"vorantis-gui-process"};
    void SetUp() override { fs::create_directories(temp.path()); }
};

TEST_F(GuiProcessTest, SmokeTestPassesOffscreen) {
    const auto r = test::run(VORANTIS_EXE, {"--gui-smoke-test"},
                             {{"QT_QPA_PLATFORM", "offscreen"}, {"VORANTIS_GUI_SMOKE_RESULT", result_file()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_result(), "ok");
}

TEST_F(GuiProcessTest, SmokeTestWithoutDisplayReportsTheToolkit) {
    struct Case {
        const char* name;
        EnvChanges env;
    };
    EnvChanges xcb = headless();
    xcb["QT_QPA_PLATFORM"] = "xcb";
    EnvChanges bogus = headless();
    bogus["QT_QPA_PLATFORM"] = "no-such-platform";
    const Case cases[] = {{"nothing set", headless()}, {"xcb without DISPLAY", xcb}, {"unknown platform", bogus}};
    // Taken by copy: the cases are const, and each run adds the result path to its own
    // environment.
    for (auto c : cases) {
        // Without this, the text left by the previous case could satisfy the check when the
        // current run writes nothing.
        fs::remove(result_file());
        c.env["VORANTIS_GUI_SMOKE_RESULT"] = result_file();
        const auto r = test::run(VORANTIS_EXE, {"--gui-smoke-test"}, c.env);
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.err;
        // Only the prefix is compared, since what follows it is the detail of the particular
        // failure.
        EXPECT_TRUE(read_result().starts_with("Qt import failed: PlatformError: ")) << c.name << ": " << read_result();
    }
}

// The exit status must survive a result that cannot be written, for a passing run (0) as well as a
// failing one (2).
TEST_F(GuiProcessTest, SmokeTestWithUnwritableResultKeepsItsStatus) {
    // The parent folders do not exist, so opening the file for writing fails.
    const std::string unwritable = (temp / "no/such/folder/result.txt").string();
    const auto ok = test::run(VORANTIS_EXE, {"--gui-smoke-test"},
                              {{"QT_QPA_PLATFORM", "offscreen"}, {"VORANTIS_GUI_SMOKE_RESULT", unwritable}});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EnvChanges env = headless();
    env["VORANTIS_GUI_SMOKE_RESULT"] = unwritable;
    EXPECT_EQ(test::run(VORANTIS_EXE, {"--gui-smoke-test"}, env).status, 2);
    // A folder where the file should be.
    fs::create_directories(temp / "dir.txt");
    const auto dir = test::run(VORANTIS_EXE, {"--gui-smoke-test"},
                               {{"QT_QPA_PLATFORM", "offscreen"}, {"VORANTIS_GUI_SMOKE_RESULT", (temp / "dir.txt").string()}});
    EXPECT_EQ(dir.status, 0);
}

TEST_F(GuiProcessTest, ClientWithoutDisplayGivesItsOwnMessage) {
    const auto r = test::run(VORANTIS_EXE, {}, headless());
    EXPECT_EQ(r.status, 2) << r.err;
    // The message must be the very start of the error output; only the technical detail after the
    // last colon is left open.
    EXPECT_TRUE(r.err.starts_with("VORANTIS 图形组件不完整，无法启动。\n"
                                  "\n"
                                  "请不要直接在 ZIP 压缩包内运行，也不要只覆盖 VORANTIS.exe。\n"
                                  "请把新版压缩包中的整个文件夹解压到一个全新的目录后再运行。\n"
                                  "\n"
                                  "技术信息：PlatformError: "))
        << r.err;
    // Qt's own start-up chatter is not printed in front of it.
    EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << r.err;
}

TEST_F(GuiProcessTest, ClientWithADisplayRunsUntilTerminated) {
    // A folder of its own: the run must never touch the user's settings, cache or keychain.
    const auto home = (temp / "home").string();
    fs::create_directories(home);
    // The server is a loopback address and the token a dummy, so no real service is contacted.
    test::Process client(VORANTIS_EXE, {"--server", "http://127.0.0.1:9", "--token", "t"},
                         {{"QT_QPA_PLATFORM", "offscreen"},
                          {"APPDATA", home},
                          {"HOME", home},
                          {"XDG_CONFIG_HOME", home},
                          {"TMPDIR", home},  // a single-instance name of its own
                          {"XDG_RUNTIME_DIR", std::nullopt},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    // The signal waits for this line because a SIGTERM that arrives before the program handles it
    // would kill the process, and the status would not be 0.
    ASSERT_TRUE(client.wait_for_line("VORANTIS 已启动", std::chrono::seconds(60)));
    client.send_signal(SIGTERM);  // as the end of the desktop session sends it
    EXPECT_EQ(client.wait(std::chrono::seconds(30)), 0);
    // The settings file under the temporary home shows that the redirected folders were really
    // used.
    EXPECT_TRUE(fs::exists(fs::path(home) / "VORANTIS" / "config.json"));
}

}  // namespace
}  // namespace vorantis
