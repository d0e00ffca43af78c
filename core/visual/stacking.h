#pragma once

#include <cstddef>
#include <vector>

#include "common/json.h"

namespace vorantis {

inline constexpr int TOAST_WIDTH = 560;
inline constexpr int TOAST_HEIGHT = 196;
inline constexpr int TOAST_HEIGHT_TALL = 240;
inline constexpr int OVERFLOW_HEIGHT = 44;
inline constexpr int TOAST_MARGIN = 18;
inline constexpr int TOAST_GAP = 10;
inline constexpr int SLIDE_MS = 260;
inline constexpr int BAR_WIDTH = 6;
inline constexpr int CLOSE_BOX = 36;
inline constexpr int HARD_MAX_VISIBLE = 5;
inline constexpr int FONT_KIND = 20;
inline constexpr int FONT_BODY = 22;
inline constexpr int FONT_CODE = FONT_BODY;
inline constexpr int FONT_NAME = FONT_BODY;
inline constexpr int FONT_DETAIL = FONT_BODY;
inline constexpr int FONT_CONDITION = FONT_BODY;

// A screen area: left, top, width, height.
struct Area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where the stack stands in an available screen area: the x of every card and the
// exclusive bottom edge of the bottom card.
struct StackAnchor {
    int x;
    int bottom;
};
StackAnchor stack_anchor(const Area& available);

// Top y of each card, index 0 the bottom card.
std::vector<int> stack_positions(int bottom, const std::vector<int>& heights);
// Top y of the summary card above the stack.
int overflow_y(int bottom, const std::vector<int>& heights);
// Whether the cards, with room kept for the summary card, fit an area of that height.
bool stack_fits(int available_height, const std::vector<int>& heights);
// How many of the oldest visible cards must fold so that an incoming card fits; the
// incoming card is always shown, so at most all visible cards fold.
int cards_to_fold(int available_height, const std::vector<int>& visible_heights, int incoming_height);
// The same when some cards never fold (`stays`, one flag per visible card: a status card):
// the indices of the cards that fold, the oldest that may fold first. When only cards that
// stay are left, the incoming card is shown even if the stack does not fit.
std::vector<std::size_t> cards_to_fold(int available_height, const std::vector<int>& visible_heights,
                                       const std::vector<bool>& stays, int incoming_height);

// TOAST_HEIGHT_TALL for a near-limit-up event with a usable condition, else TOAST_HEIGHT.
int natural_height(const Json& payload);

}  // namespace vorantis
