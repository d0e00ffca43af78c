#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// A point of a window's own rendering: device pixels from its top left corner, 0xRRGGBB.
struct Sample {
    int x;
    int y;
    std::uint32_t colour;
};

bool near_colour(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((a >> shift) & 0xFFU);
        const int cb = static_cast<int>((b >> shift) & 0xFFU);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

bool covers(const XGeometry& g, int x, int y) {
    return x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
}

// How much of what the screen shows of a window is the window's own painting: of the
// samples no window above covers, those the screen shows alike; the same for the samples
// off the window's ground (text, marks, lines), which a window left unpainted or showing
// what lay under it cannot match by chance.
struct Likeness {
    int shown = 0;
    int alike = 0;
    int ink_shown = 0;
    int ink_alike = 0;
};

std::optional<Likeness> likeness(std::uint32_t id, const std::vector<Sample>& samples,
                                 const std::string& display) {
    const auto where = test::geometry_of(id, display);
    if (!where) return std::nullopt;
    std::vector<XGeometry> above;
    const std::vector<std::uint32_t> order = test::stacking(display);
    const auto self = std::find(order.begin(), order.end(), id);
    if (self == order.end()) return std::nullopt;  // not mapped
    for (auto it = self + 1; it != order.end(); ++it)
        if (const auto g = test::geometry_of(*it, display)) above.push_back(*g);
    const auto pixels = test::screen_pixels(*where, display);
    if (!pixels) return std::nullopt;
    std::map<std::uint32_t, int> counts;
    for (const Sample& s : samples) ++counts[s.colour];
    const std::uint32_t ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                     return a.second < b.second;
                                 })->first;
    Likeness out;
    for (const Sample& s : samples) {
        if (s.x >= where->width || s.y >= where->height) continue;
        const int x = where->x + s.x;
        const int y = where->y + s.y;
        if (std::any_of(above.begin(), above.end(), [&](const XGeometry& g) { return covers(g, x, y); }))
            continue;
        const std::uint32_t seen = (*pixels)[static_cast<std::size_t>(s.y) * where->width + s.x];
        const bool alike = near_colour(seen, s.colour, 4);
        ++out.shown;
        out.alike += alike ? 1 : 0;
        if (!near_colour(s.colour, ground, 40)) {
            ++out.ink_shown;
            out.ink_alike += alike ? 1 : 0;
        }
    }
    return out;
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
        std::map<std::uint32_t, std::vector<Sample>> looks;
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
            } else if (word == "look") {
                std::uint32_t id = 0;
                in >> id;
                Sample sample{};
                std::string colour;
                while (in >> sample.x >> sample.y >> colour) {
                    sample.colour = static_cast<std::uint32_t>(std::stoul(colour, nullptr, 16));
                    looks[id].push_back(sample);
                }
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
        // Every window shows what it paints, the ones that lie wholly over another included.
        for (const auto& [role, id] : windows) {
            const auto seen = likeness(id, looks[id], server.display());
            ASSERT_TRUE(seen) << role << " not read from the server";
            const std::string counts = std::to_string(seen->alike) + " of " + std::to_string(seen->shown) +
                                       " points alike, " + std::to_string(seen->ink_alike) + " of " +
                                       std::to_string(seen->ink_shown) + " off the ground";
            // The main window lies under all the others, and on a small screen they may leave too
            // little of it in sight; the windows over it are the ones in question here.
            if (role == "main" && seen->shown < 20) continue;
            EXPECT_GE(seen->shown, 20) << role << ": too little of it in sight to judge";
            EXPECT_GE(seen->alike * 10, seen->shown * 9) << role << ": " << counts;
            EXPECT_GE(seen->ink_shown, 1) << role << ": " << counts;
            EXPECT_GE(seen->ink_alike * 10, seen->ink_shown * 8) << role << ": " << counts;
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
