// The main window's minimum and placement on small and scaled screens, and how a list row
// shares its room between name and detail.
#include <gtest/gtest.h>

#include <tuple>

#include "visual/theme.h"
#include "visual/window_fit.h"

namespace {

using vorantis::Area;
using vorantis::Extent;
using vorantis::RowSplit;

// As a tuple the four numbers can be compared at once, and a failed check prints them.
std::tuple<int, int, int, int> fields(const Area& a) {
    return {a.left, a.top, a.width, a.height};
}

// The designed minimum is cut to the available area less the frame, then raised to what the
// contents need. That order matters: with the steps swapped, a small area could push the minimum
// below the contents.
TEST(WindowMinSize, BoundedByTheAvailableAreaLessTheFrame) {
    constexpr Extent no_frame{0, 0};
    constexpr Extent frame = vorantis::FRAME_ALLOWANCE;
    constexpr Extent small_content{600, 250};
    struct Case {
        const char* screen;
        Extent available;
        Extent frame;
        Extent content;
        Extent expected;
    };
    // Available sizes are in scaled units: 1366x768 at 150 % is about 911x512. Less a frame of
    // 16x40 that leaves 895x472. In the row "area lower than the contents", 300 - 40 = 260 is
    // raised to the contents' 320. With no area the difference is negative, and the result still
    // stops at the contents or at zero.
    const Case cases[] = {
        // Large enough: the designed minimum.
        {"1920x1080 at 100 %, taskbar", {1920, 1040}, frame, small_content, {1040, 560}},
        {"1366x768 at 125 %", {1093, 614}, frame, small_content, {1040, 560}},
        {"1366x768 at 125 %, taskbar", {1093, 576}, frame, small_content, {1040, 536}},
        // The laptop screens that did not fit the designed minimum.
        {"1366x768 at 150 %, no frame", {911, 512}, no_frame, small_content, {911, 512}},
        {"1366x768 at 150 %", {911, 512}, frame, small_content, {895, 472}},
        {"1366x768 at 150 %, taskbar", {911, 480}, frame, small_content, {895, 440}},
        {"1920x1080 at 150 %", {1280, 720}, frame, small_content, {1040, 560}},
        {"1920x1080 at 200 %", {960, 540}, frame, small_content, {944, 500}},
        {"1920x1080 at 200 %, taskbar", {960, 516}, frame, small_content, {944, 476}},
        // The window's own parts come first: it cannot be drawn smaller than they need.
        {"area narrower than the contents", {640, 400}, frame, {700, 300}, {700, 360}},
        {"area lower than the contents", {900, 300}, frame, {700, 320}, {884, 320}},
        {"no area at all", {0, 0}, frame, small_content, {600, 250}},
        {"no area, no contents", {0, 0}, frame, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const Extent got = vorantis::window_min_size(c.available, c.frame, c.content);
        EXPECT_EQ(got, c.expected) << c.screen << ": " << got.width << " x " << got.height;
    }
    // The table writes the designed minimum as plain numbers. If the metrics change, the build
    // stops here and points to the rows to update.
    static_assert(vorantis::Metrics::window_min_width == 1040 && vorantis::Metrics::window_min_height == 560);
}

// The size is cut first, to the area but not below the minimum, and then the position is moved.
// Moving first would shift a window for a size it is about to lose.
TEST(FitInside, MovedInAndCutToTheArea) {
    struct Case {
        const char* what;
        Area window;
        Area available;
        Extent min;
        Area expected;
    };
    // Crossing right and bottom, the window moves to 1920 - 1040 = 880 and 1040 - 560 = 480. On
    // the second screen, left rises to that screen's 1920 and top drops to 512 - 500 = 12. When
    // even the minimum is too large, the left and top edges win and the rest hangs over at the
    // right and bottom.
    const Case cases[] = {
        {"fits where it is", {100, 80, 1040, 560}, {0, 0, 1920, 1040}, {1040, 560}, {100, 80, 1040, 560}},
        {"crosses the right and bottom edges",
         {1000, 600, 1040, 560},
         {0, 0, 1920, 1040},
         {1040, 560},
         {880, 480, 1040, 560}},
        {"larger than a scaled laptop screen",
         {0, 0, 1056, 600},
         {0, 0, 911, 512},
         {895, 472},
         {0, 0, 911, 512}},
        {"off the left and top", {-300, -50, 800, 400}, {0, 0, 911, 512}, {600, 300}, {0, 0, 800, 400}},
        {"taskbar at the top", {20, 0, 800, 400}, {0, 40, 1920, 1000}, {600, 300}, {20, 40, 800, 400}},
        {"second screen right of the first",
         {1900, 100, 900, 500},
         {1920, 0, 911, 512},
         {895, 472},
         {1920, 12, 900, 500}},
        {"larger than the area even at its minimum",
         {300, 200, 700, 400},
         {0, 0, 640, 360},
         {700, 400},
         {0, 0, 700, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fields(vorantis::fit_inside(c.window, c.available, c.min)), fields(c.expected)) << c.what;
}

// The name keeps its full width while the detail shrinks; only when the detail is down to the
// width of an ellipsis is the name cut.
TEST(SplitRow, DetailGivesWayBeforeTheName) {
    constexpr int gutter = 16;
    constexpr int ellipsis = 12;
    struct Case {
        const char* what;
        int room;
        int name;
        int detail;
        RowSplit expected;
    };
    // Exactly fitting means 80 + 16 + 300 = 396. With a room of 100 the detail stops at 12 and the
    // name gets 100 - 16 - 12 = 72. With no room the detail still reports 12, so the parts can
    // exceed the room. An empty detail takes no gutter, while an empty name does: 100 - 16 = 84.
    const Case cases[] = {
        {"both fit", 600, 80, 300, {80, 300, false}},
        {"exactly fit", 396, 80, 300, {80, 300, false}},
        {"one pixel short: the detail is elided", 395, 80, 300, {80, 299, true}},
        {"detail elided, name whole", 300, 80, 300, {80, 204, true}},
        {"detail down to its ellipsis: the name is cut", 100, 80, 300, {72, 12, true}},
        {"no room at all", 0, 80, 300, {0, 12, true}},
        {"a detail narrower than an ellipsis is never elided", 60, 80, 8, {36, 8, false}},
        {"no detail: the name takes the room", 50, 80, 0, {50, 0, false}},
        {"no name", 100, 0, 300, {0, 84, true}},
    };
    for (const auto& c : cases) {
        const RowSplit got = vorantis::split_row(c.room, c.name, c.detail, gutter, ellipsis);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.name << " / " << got.detail << " / "
                                   << got.detail_elided;
    }
}

}  // namespace
