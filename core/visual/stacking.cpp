#include "visual/stacking.h"

#include "common/json.h"
#include "visual/conditions.h"

namespace vorantis {

StackAnchor stack_anchor(const Area& a) {
    return {a.left + a.width - TOAST_WIDTH - TOAST_MARGIN, a.top + a.height - TOAST_MARGIN};
}

std::vector<int> stack_positions(int bottom, const std::vector<int>& heights) {
    std::vector<int> tops;
    tops.reserve(heights.size());
    int cursor = bottom;
    for (int h : heights) {
        cursor -= h;
        tops.push_back(cursor);
        cursor -= TOAST_GAP;
    }
    return tops;
}

int overflow_y(int bottom, const std::vector<int>& heights) {
    if (heights.empty()) return bottom - OVERFLOW_HEIGHT;
    return stack_positions(bottom, heights).back() - TOAST_GAP - OVERFLOW_HEIGHT;
}

bool stack_fits(int available_height, const std::vector<int>& heights) {
    if (static_cast<int>(heights.size()) > HARD_MAX_VISIBLE) return false;
    if (heights.empty()) return true;
    return overflow_y(available_height - TOAST_MARGIN, heights) >= TOAST_MARGIN;
}

int cards_to_fold(int available_height, const std::vector<int>& visible_heights, int incoming_height) {
    std::vector<int> heights = visible_heights;
    heights.push_back(incoming_height);
    int folded = 0;
    while (heights.size() > 1 && !stack_fits(available_height, heights)) {
        heights.erase(heights.begin());
        ++folded;
    }
    return folded;
}

int natural_height(const Json& payload) {
    if (read_text(payload, "event_type") == "NEAR_LIMIT_UP" && !near_limit_conditions(read_extra(payload)).empty())
        return TOAST_HEIGHT_TALL;
    return TOAST_HEIGHT;
}

}  // namespace vorantis
