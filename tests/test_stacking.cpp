// Card stacking arithmetic on the worked screens.
#include <gtest/gtest.h>

#include "visual/stacking.h"

namespace {

using vorantis::Json;

// An area is given as x, y, width and height. The bottom is y + height - 18, so 0 + 1040 - 18 =
// 1022, and an area that starts 40 lower gives 1062. With the area's x at 0, the anchor's x is
// 1920 - 18 - 560 = 1342, where 560 is the TOAST_WIDTH that the last check implies.
TEST(StackAnchor, AvailableAreaToXAndBottom) {
    const auto bottom_bar = vorantis::stack_anchor({0, 0, 1920, 1040});
    EXPECT_EQ(bottom_bar.x, 1342);
    EXPECT_EQ(bottom_bar.bottom, 1022);
    const auto top_bar = vorantis::stack_anchor({0, 40, 1920, 1040});
    EXPECT_EQ(top_bar.x, 1342);
    EXPECT_EQ(top_bar.bottom, 1062);
    EXPECT_EQ(vorantis::stack_positions(top_bar.bottom, {196})[0], 866);
    // The card's last column stays 18 inside the right edge (1919).
    EXPECT_EQ(bottom_bar.x + vorantis::TOAST_WIDTH - 1, 1919 - 18);
}

// Positions are card tops, worked upwards: the first is bottom - height, and each next one lies a
// gap of 10 plus its own height above the one before, as in 826 - 10 - 240 = 576. The overflow
// line takes 44 above one more gap (370 - 10 - 44 = 316), or stands on the bottom when there are
// no cards (1022 - 44 = 978).
TEST(StackPositions, WorkedExamples) {
    EXPECT_EQ(vorantis::stack_positions(1022, {196}), std::vector<int>{826});
    EXPECT_EQ(vorantis::stack_positions(1022, {196, 196, 196, 196}), (std::vector<int>{826, 620, 414, 208}));
    EXPECT_EQ(vorantis::stack_positions(1022, {196, 240, 196}), (std::vector<int>{826, 576, 370}));
    EXPECT_EQ(vorantis::overflow_y(1022, {196, 240, 196}), 316);
    EXPECT_EQ(vorantis::overflow_y(1022, {}), 978);
    EXPECT_EQ(vorantis::overflow_y(1022, {196, 196, 196, 196}), 154);
    EXPECT_EQ(vorantis::stack_positions(1022, {}), std::vector<int>{});
}

TEST(StackFits, Table) {
    // The totals noted beside the rows are the card heights plus 10 per card plus 80, which equals
    // two margins of 18 and the 44 of the overflow line: 3 * 196 + 30 + 80 = 698. No cards fit any
    // area, even one of 10, and six never fit, however tall the area is.
    const std::tuple<int, std::vector<int>, bool> cases[] = {
        {1040, {196, 196, 196, 196}, true},
        {1040, {196, 196, 196, 196, 196}, false},    // 1110 > 1040
        {1040, {240, 240, 240, 196}, true},          // 1036
        {1040, {240, 240, 240, 240}, false},         // 1080
        {1400, {196, 196, 196, 196, 196}, true},     // 1110
        {5000, std::vector<int>(6, 196), false},     // more than five
        {10, {}, true},
        {728, {196, 196, 196}, true},                // 698
        {728, {196, 196, 196, 240}, false},          // 948
        {728, {196, 196, 240}, false},               // 742
        {728, {196, 240}, true},                     // 536
    };
    for (const auto& [height, heights, fits] : cases)
        EXPECT_EQ(vorantis::stack_fits(height, heights), fits) << height << " with " << heights.size() << " cards";
}

// The incoming card counts towards the height and the limit of five. For 728 with three cards of
// 196 and a new one of 240, the totals are 948, then 742 after one fold, then 536 after two, so
// the answer is 2.
TEST(CardsToFold, OldestFoldUntilTheNewOneFits) {
    EXPECT_EQ(vorantis::cards_to_fold(1040, {196, 196, 196, 196}, 196), 1);
    EXPECT_EQ(vorantis::cards_to_fold(1040, {196, 196, 196}, 196), 0);
    EXPECT_EQ(vorantis::cards_to_fold(728, {196, 196, 196}, 240), 2);
    EXPECT_EQ(vorantis::cards_to_fold(1400, {196, 196, 196, 196, 196}, 196), 1);
    // An area too small for one card still shows the newest: everything else folds.
    EXPECT_EQ(vorantis::cards_to_fold(100, {196, 196}, 240), 2);
    EXPECT_EQ(vorantis::cards_to_fold(100, {}, 240), 0);
}

// A card that stays (the connection status) is passed over: the next oldest folds instead.
TEST(CardsToFold, CardsThatStayArePassedOver) {
    constexpr int S = 148;  // a short status card
    const struct {
        const char* what;
        int area;
        std::vector<int> heights;
        std::vector<bool> stays;
        int incoming;
        // Indexes into `heights` as passed in, oldest first; they do not shift as cards fold. In
        // an area of 600 the totals run 900, 694, 488, and index 1 stays, which gives {0, 2}.
        std::vector<std::size_t> folded;
    } cases[] = {
        {"room enough", 1040, {S, 196, 196}, {true, false, false}, 196, {}},
        {"the status card is the oldest", 1040, {S, 196, 196, 196}, {true, false, false, false}, 240, {1}},
        {"in the middle", 1040, {196, S, 196, 196}, {false, true, false, false}, 240, {0}},
        {"one must go", 728, {196, S, 196}, {false, true, false}, 240, {0}},
        {"two must go, the status card between", 600, {196, S, 196}, {false, true, false}, 240, {0, 2}},
        {"five cards at most, the status card one of them", 5000, {S, 196, 196, 196, 196}, {true, false, false, false, false}, 196, {1}},
        {"nothing left to fold: shown anyway", 100, {S, 196}, {true, false}, 196, {1}},
        {"flags missing for a card: it folds", 1040, {196, 196, 196, 196}, {}, 196, {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorantis::cards_to_fold(c.area, c.heights, c.stays, c.incoming), c.folded) << c.what;
    // Without cards that stay, the same count as the plain rule.
    EXPECT_EQ(vorantis::cards_to_fold(728, {196, 196, 196}, {false, false, false}, 240).size(), 2u);
}

// An unusable condition counts as absent: null, or a seal value that is not a number, leaves the
// card at 196. One usable condition is enough for 240, but only on a NEAR_LIMIT_UP event.
TEST(NaturalHeight, TallOnlyForUsableNearLimitConditions) {
    const std::pair<const char*, int> cases[] = {
        {R"({"event_type": "NEAR_LIMIT_UP", "extra": {"valid_time_range": {"value": "09:35:00"}}})", 240},
        {R"({"event_type": "NEAR_LIMIT_UP", "extra": {"max_seal_condition": {"value": 5000, "unit": "万元"}}})", 240},
        {R"({"event_type": "NEAR_LIMIT_UP", "extra": {"valid_time_range": null, "max_seal_condition": {"value": "x"}}})", 196},
        {R"({"event_type": "NEAR_LIMIT_UP"})", 196},
        {R"({"event_type": "SELL", "extra": {"valid_time_range": {"value": "09:35:00"}}})", 196},
        {R"({})", 196},
    };
    for (const auto& [payload, height] : cases) EXPECT_EQ(vorantis::natural_height(Json::parse(payload)), height) << payload;
}

}  // namespace
