#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorantis {

// The four strategy groups of the main window, in tab order, each with its members.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> STRATEGY_GROUPS;
// Strategies that can never be hidden and that the settings window never offers.
extern const std::set<std::string> SETTINGS_EXCLUDED_STRATEGIES;
// Strategies the settings window always offers.
extern const std::vector<std::string> ALL_KNOWN_STRATEGIES;

// Label of the group whose member the strategy is (surrounding white space ignored,
// otherwise exact), or empty text when it belongs to none.
std::string strategy_group(std::string_view strategy);

}  // namespace vorantis
