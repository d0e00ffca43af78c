#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x11_windows.h"

// The client's windows on the screens of laptops and scaled desktops: a private X server of
// the screen's size for each case, the windows made by a child process started with the
// scaling (Qt reads it once, when the application object is made), their places read from
// the server.
namespace vorantis {
namespace {

using namespace std::chrono_literals;
using test::XGeometry;

struct ScreenCase {
    int width;
    int height;
    const char* scale;
};
const ScreenCase SCREENS[] = {
    {1366, 768, "1.25"},
    {1366, 768, "1.5"},
    {1920, 1080, "1.5"},
    {1920, 1080, "2"},
};

std::string describe(const ScreenCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.scale;
}

std::string describe(const XGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

bool inside(const XGeometry& g, const ScreenCase& screen) {
    return g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width && g.y + g.height <= screen.height;
}

std::map<std::string, std::optional<std::string>> scaled_env(const test::Xvfb& server, const ScreenCase& c) {
    return {{"DISPLAY", server.display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_SCALE_FACTOR", c.scale},
            {"QT_AUTO_SCREEN_SCALE_FACTOR", std::nullopt},
            {"QT_SCREEN_SCALE_FACTORS", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

TEST(Fit, MainWindowCardsAndSettingsStayOnScaledScreens) {
    for (const auto& screen : SCREENS) {
        SCOPED_TRACE(describe(screen));
        const test::Xvfb server(screen.width, screen.height);
        ASSERT_TRUE(server.running());
        const auto size = test::screen_of(server.display());
        ASSERT_TRUE(size);
        ASSERT_EQ(size->width, screen.width);

        test::Process helper(FIT_HELPER, {}, scaled_env(server, screen));
        std::multimap<std::string, std::uint32_t> windows;
        std::optional<std::vector<int>> reach;
        bool ready = false;
        while (auto line = helper.read_line(60s)) {
            std::istringstream in(*line);
            std::string word;
            in >> word;
            if (word == "window") {
                std::string role;
                std::uint32_t id = 0;
                in >> role >> id;
                windows.emplace(role, id);
            } else if (word == "reach") {
                std::vector<int> r(4);
                in >> r[0] >> r[1] >> r[2] >> r[3];
                reach = r;
            } else if (word == "ready") {
                ready = true;
                break;
            }
        }
        ASSERT_TRUE(ready) << helper.read_stderr();
        for (const char* role : {"main", "card", "summary", "outage", "settings"})
            EXPECT_EQ(windows.count(role) > 0, true) << "no " << role << " window";

        const double scale = std::stod(screen.scale);
        for (const auto& [role, id] : windows) {
            const auto where = test::geometry_of(id, server.display());
            ASSERT_TRUE(where) << role;
            EXPECT_TRUE(inside(*where, screen)) << role << " at " << describe(*where);
            if (role == "card" || role == "summary" || role == "outage") {
                // The stack keeps its margin to the right edge: 18 px, scaled.
                const int margin = screen.width - (where->x + where->width);
                EXPECT_NEAR(margin, 18 * scale, 2.0) << role << " at " << describe(*where);
            }
        }
        const auto settings = test::geometry_of(windows.find("settings")->second, server.display());
        ASSERT_TRUE(settings && reach);
        // The last test button, scrolled to, lies inside the window that lies on the screen.
        const auto& r = *reach;
        EXPECT_GE(r[0], 0);
        EXPECT_GE(r[1], 0);
        EXPECT_LE((r[0] + r[2]) * scale, settings->width + 1.0);
        EXPECT_LE((r[1] + r[3]) * scale, settings->height + 1.0);
    }
}

// The real client, as a user starts it on such a screen: its main window opens on the screen
// and can be made as small as that screen needs.
class FitClientTest : public test::DevServiceTest {
protected:
    std::map<std::string, std::optional<std::string>> client_env(const test::Xvfb& server,
                                                                 const ScreenCase& c) const {
        auto env = scaled_env(server, c);
        const std::string home = (temp.path() / "home").string();
        std::filesystem::create_directories(temp.path() / "t");
        env.insert({{"APPDATA", home},
                    {"TMPDIR", (temp.path() / "t").string()},
                    {"XDG_RUNTIME_DIR", std::nullopt},
                    {"HOME", home},
                    {"XDG_CONFIG_HOME", home},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                    {"VORANTIS_SERVER", std::nullopt},
                    {"VORANTIS_CLIENT_TOKEN", std::nullopt}});
        return env;
    }
    test::TempDir temp{"vorantis-fit"};
};

TEST_F(FitClientTest, MainWindowOpensOnTheScreen) {
    for (const auto& screen : SCREENS) {
        SCOPED_TRACE(describe(screen));
        const test::Xvfb server(screen.width, screen.height);
        ASSERT_TRUE(server.running());
        test::Process client(VORANTIS_EXE, {"--server", service->base_url(), "--token", test::TOKEN},
                             client_env(server, screen));
        ASSERT_TRUE(client.wait_for_line("VORANTIS 已启动", 60s)) << client.read_stderr();
        std::optional<XGeometry> where;
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const auto& w : test::windows_of(client.pid(), server.display()))
                    if (w.title == "VORANTIS" && w.viewable)
                        where = test::geometry_of(w.id, server.display());
                return where.has_value();
            },
            30s))
            << "main window never shown";
        EXPECT_TRUE(inside(*where, screen)) << describe(*where);
        client.send_signal(SIGTERM);
        EXPECT_EQ(client.wait(30s), 0) << client.read_stderr();
    }
}

}  // namespace
}  // namespace vorantis
