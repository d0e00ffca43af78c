#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorantis::test {

// A top-level window on the X server named by $DISPLAY, as the server sees it.
struct XWindow {
    std::uint32_t id = 0;
    std::string title;  // _NET_WM_NAME, else WM_NAME
    bool viewable = false;
};

// The top-level windows that process `pid` put on the server (by _NET_WM_PID), mapped or not.
// There is no window manager on the test server, so top-level windows are the root's children.
// `display` empty: $DISPLAY.
std::vector<XWindow> windows_of(pid_t pid, const std::string& display = {});

// Where a window is on its screen and how large, in the server's pixels.
struct XGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<XGeometry> geometry_of(std::uint32_t window, const std::string& display = {});
// The size of the server's first screen.
std::optional<XGeometry> screen_of(const std::string& display = {});

// The root's mapped children from the lowest to the highest: later ones cover earlier ones.
std::vector<std::uint32_t> stacking(const std::string& display = {});

// What the screen shows in `area` (root coordinates), one 0xRRGGBB a pixel, row by row: read
// from the root window, so windows above one another come out as the screen shows them.
std::optional<std::vector<std::uint32_t>> screen_pixels(const XGeometry& area,
                                                        const std::string& display = {});

// Asks the window's owner to close it, as a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(std::uint32_t window);

}  // namespace vorantis::test
