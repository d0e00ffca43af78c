/*
 * Lays out notification cards upwards from the lower right corner of a screen area and decides
 * which ones give way to a new card. stack_positions gives the tops, overflow_y puts the summary
 * card above them, stack_fits checks the outcome, and cards_to_fold repeats that check while
 * taking cards away.
 */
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
    // With bottom 1000 and heights 196 and 240, the tops are 804 and 554: each step takes off the
    // height, then the gap.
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
    // The margin is kept at both ends: a single card of 196 needs a height of at least 18 + 196 +
    // 10 + 44 + 18 = 286.
    return overflow_y(available_height - TOAST_MARGIN, heights) >= TOAST_MARGIN;
}

int cards_to_fold(int available_height, const std::vector<int>& visible_heights, int incoming_height) {
    const std::vector<bool> none(visible_heights.size(), false);
    return static_cast<int>(cards_to_fold(available_height, visible_heights, none, incoming_height).size());
}

std::vector<std::size_t> cards_to_fold(int available_height, const std::vector<int>& visible_heights,
                                       const std::vector<bool>& stays, int incoming_height) {
    // The cards still standing (indices into visible_heights) and their heights, the incoming last.
    std::vector<std::size_t> standing;
    std::vector<int> heights;
    for (std::size_t i = 0; i < visible_heights.size(); ++i) {
        standing.push_back(i);
        heights.push_back(visible_heights[i]);
    }
    heights.push_back(incoming_height);
    std::vector<std::size_t> folded;
    while (!stack_fits(available_height, heights)) {
        std::size_t k = 0;
        while (k < standing.size() && k < stays.size() && stays[standing[k]]) ++k;
        // k stays below standing.size(), so the incoming card, the extra last entry of heights, is
        // never removed.
        if (k == standing.size()) break;
        folded.push_back(standing[k]);
        // Both lists lose the same position and stay in step, while folded keeps the original
        // indices.
        standing.erase(standing.begin() + static_cast<std::ptrdiff_t>(k));
        heights.erase(heights.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return folded;
}

int natural_height(const Json& payload) {
    if (read_text(payload, "event_type") == "NEAR_LIMIT_UP" && !near_limit_conditions(read_extra(payload)).empty())
        return TOAST_HEIGHT_TALL;
    return TOAST_HEIGHT;
}

}  // namespace vorantis
