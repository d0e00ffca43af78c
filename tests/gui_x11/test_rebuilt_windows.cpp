// Windows the controller rebuilds for a theme change, under a window manager that frames them
// (title bar and borders), as on a user's desktop: the new window's frame is where the old one's
// was, however many times the theme changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/app.h"
#include "support/dev_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "widgets/settings_window.h"
#include "widgets/window.h"

namespace vorantis {
namespace {

using namespace std::chrono_literals;

// Lines of a command's output.
std::vector<std::string> output_of(const std::string& command) {
    std::vector<std::string> lines;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p) != nullptr) lines.emplace_back(line);
        pclose(p);
    }
    return lines;
}

// The frame's upper-left corner as the X server and the window manager have it: the client
// area's place on the screen less the frame's left and top extents the manager announced.
std::optional<QPoint> frame_position(const QWidget* w) {
    const std::string id = std::to_string(w->windowHandle()->winId());
    std::optional<int> x;
    std::optional<int> y;
    for (const auto& line : output_of("xwininfo -id " + id + " 2>/dev/null")) {
        int v = 0;
        if (std::sscanf(line.c_str(), " Absolute upper-left X: %d", &v) == 1) x = v;
        if (std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &v) == 1) y = v;
    }
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool extents = false;
    for (const auto& line : output_of("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null"))
        extents = extents || std::sscanf(line.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                                         &right, &top, &bottom) == 4;
    if (!x || !y || !extents || top == 0) return std::nullopt;  // not framed (yet)
    return QPoint(*x - left, *y - top);
}

// "x,y" of a frame's corner, for readable failures.
std::string where(const std::optional<QPoint>& at) {
    return at ? std::to_string(at->x()) + "," + std::to_string(at->y()) : "not framed";
}

// Framed by the window manager: the frame lies outside the client area.
bool framed(const QWidget* w) {
    return w->isVisible() && frame_position(w).has_value();
}

class RebuiltWindowsTest : public test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);  // start at log-on: ours
        wm_ = std::make_unique<test::Process>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"});
        // Up once it owns the screen's window-manager selection.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return std::system(
                           "xprop -root _NET_SUPPORTING_WM_CHECK "
                           "| grep -q 'window id'") == 0;
            },
            10000));
    }
    void TearDown() override {
        wm_->send_signal(SIGTERM);
        wm_->wait(5s);
        DevServiceTest::TearDown();
    }

    std::unique_ptr<VorantisApp> make_app() {
        AppEnvironment env;
        env.settings_store =
            std::make_shared<SettingsStore>(std::make_shared<MemorySecretStore>(), temp.path() / "settings");
        env.cache = std::make_shared<SignalCache>(temp.path() / "cache.sqlite3");
        Settings settings;
        settings.server_url = service->base_url();
        settings.token = test::TOKEN;
        env.settings = settings;
        return std::make_unique<VorantisApp>(*qApp, env);
    }

    test::TempDir temp{"vorantis-rebuilt"};
    std::unique_ptr<test::Process> wm_;
};

TEST_F(RebuiltWindowsTest, ThemeChangesKeepTheFramePositionOfTheMainAndTheSettingsWindow) {
    auto app = make_app();
    app->start();
    app->window()->move(60, 40);
    app->open_settings();
    ASSERT_NE(app->settings_window(), nullptr);
    app->settings_window()->move(700, 90);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return framed(app->window()) && framed(app->settings_window()); }, 10000));
    const std::string main_at = where(frame_position(app->window()));
    const std::string settings_at = where(frame_position(app->settings_window()));

    const char* themes[] = {"rouge", "arctic", "obsidian", "rouge"};
    for (const char* theme : themes) {
        SCOPED_TRACE(theme);
        const SettingsWindow* old_settings = app->settings_window();
        Settings changed = app->settings();
        changed.theme = theme;
        app->apply_settings(changed);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app->settings_window() != old_settings && app->settings_window() != nullptr &&
                       framed(app->window()) && framed(app->settings_window());
            },
            10000));
        QTest::qWait(200);  // the window manager's last word on where they are
        EXPECT_EQ(where(frame_position(app->window())), main_at);
        EXPECT_EQ(where(frame_position(app->settings_window())), settings_at);
    }
    app->quit();
}

}  // namespace
}  // namespace vorantis
