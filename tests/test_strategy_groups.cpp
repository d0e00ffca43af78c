/*
 * Checks the lookup from a strategy name to its group label and the separate list of known
 * strategies. Names are matched exactly, apart from surrounding spaces, and an unknown name gives
 * an empty label.
 */
#include <gtest/gtest.h>

#include "state/strategy_groups.h"

namespace {

TEST(StrategyGroups, MembershipIsExactAfterTrimming) {
    const std::pair<const char*, const char*> cases[] = {
        {"32A", "连板策略"}, {" 32A ", "连板策略"}, {"32a", ""},          {"月股", "月股策略"},
        {"周股", ""},        {"", ""},              {"二波二板", "二波策略"}, {"NK1PM", "新股策略"},
        {"ＺＱ", ""},        {"NK1SM", ""},
    };
    for (const auto& [name, group] : cases) EXPECT_EQ(vorantis::strategy_group(name), group) << name;
    std::vector<std::string> labels;
    for (const auto& g : vorantis::STRATEGY_GROUPS) labels.push_back(g.first);
    EXPECT_EQ(labels, (std::vector<std::string>{"连板策略", "二波策略", "月股策略", "新股策略"}));
}

TEST(StrategyGroups, KnownStrategies) {
    const auto& known = vorantis::ALL_KNOWN_STRATEGIES;
    EXPECT_EQ(known.size(), 25u);
    const auto has = [&](const char* n) { return std::find(known.begin(), known.end(), n) != known.end(); };
    for (const char* n : {"ZQ", "1A", "主月股", "创月股", "NK1SM", "临时策略", "新股首板"}) EXPECT_TRUE(has(n)) << n;
    // The two tables are independent: "月股" has a group but is not a known strategy, while "NK1SM"
    // is known and has no group.
    for (const char* n : {"月股", "月股任务", "周股"}) EXPECT_FALSE(has(n)) << n;
    EXPECT_EQ(known.front(), "ZQ");
    EXPECT_EQ(known.back(), "新股首板");
}

}  // namespace
