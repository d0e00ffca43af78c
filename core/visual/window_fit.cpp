/*
 * Stateless integer arithmetic that fits the window, one axis at a time, and the texts of a list
 * row into the room there is.
 */
#include "visual/window_fit.h"

#include <algorithm>

#include "visual/theme.h"

namespace vorantis {

Extent window_min_size(Extent available, Extent frame, Extent content) {
    auto axis = [](int designed, int area, int framing, int needed) {
        // The outer max comes last so that content wins: designed 1040, area 800 and frame 16 give
        // 784, but a need of 900 gives 900.
        return std::max(std::max(needed, 0), std::min(designed, area - framing));
    };
    return {axis(Metrics::window_min_width, available.width, frame.width, content.width),
            axis(Metrics::window_min_height, available.height, frame.height, content.height)};
}

Area fit_inside(const Area& window, const Area& available, Extent min) {
    auto axis = [](int start, int length, int area_start, int area_length, int least) {
        const int fitted = std::max(least, std::min(length, area_length));
        const int end = area_start + area_length;
        // The near edge is applied last, so a length above the area's begins at area_start, not
        // before it.
        const int moved = std::max(area_start, std::min(start, end - fitted));
        return std::pair{moved, fitted};
    };
    const auto [left, width] = axis(window.left, window.width, available.left, available.width, min.width);
    const auto [top, height] = axis(window.top, window.height, available.top, available.height, min.height);
    return {left, top, width, height};
}

RowSplit split_row(int room, int name, int detail, int gutter, int ellipsis) {
    room = std::max(room, 0);
    if (detail <= 0) return {std::min(name, room), 0, false};
    if (name + gutter + detail <= room) return {name, detail, false};
    // The detail shrinks to what the whole name leaves, but keeps at least its ellipsis.
    const int least = std::min(detail, ellipsis);
    // Room 200, name 190, gutter 10, detail 100 and ellipsis 12 give the detail 12 and the name
    // 178.
    const int shown = std::max(least, room - name - gutter);
    // The name stops at 0 when gutter and detail alone exceed the room.
    return {std::max(0, std::min(name, room - gutter - shown)), shown, shown < detail};
}

}  // namespace vorantis
