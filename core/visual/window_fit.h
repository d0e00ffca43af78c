#pragma once

#include "visual/stacking.h"

namespace vorantis {

struct Extent {
    int width = 0;
    int height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// What a window frame (title bar, borders) is taken to need while the window system has not
// said yet: a title bar and two thin borders at any scaling.
inline constexpr Extent FRAME_ALLOWANCE{16, 40};

// The main window's smallest size on a screen whose available area is `available`: the
// designed minimum (Metrics::window_min_*), lowered on each axis to what the area leaves once
// the window's `frame` is taken off, so that the whole window fits on a small or highly
// scaled screen; never below `content`, what the window's own parts need to be drawn.
Extent window_min_size(Extent available, Extent frame, Extent content);

// Where a window whose outer rectangle (frame included) is `window` goes so that it lies
// inside `available`: as large as the area at most but never below `min` (frame included),
// moved in from any edge it crosses. A window that fits where it is stays there; one larger
// than the area even at `min` keeps to the area's top left, where its title bar is.
Area fit_inside(const Area& window, const Area& available, Extent min);

// How the room right of a list row's fixed columns is shared by the name and the detail
// (`gutter` between them): both at their natural widths where they fit; else the detail gives
// way first, elided, down to its ellipsis alone; only then is the name cut.
struct RowSplit {
    int name = 0;
    int detail = 0;
    bool detail_elided = false;
    friend bool operator==(const RowSplit&, const RowSplit&) = default;
};
RowSplit split_row(int room, int name, int detail, int gutter, int ellipsis);

}  // namespace vorantis
