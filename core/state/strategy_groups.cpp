/*
 * Holds the table of strategy groups, looks up the group label for a name, and derives from the
 * same table the flat list of known strategies.
 */
#include "state/strategy_groups.h"

#include <algorithm>

#include "common/text.h"

namespace vorantis {

const std::vector<std::pair<std::string, std::vector<std::string>>> STRATEGY_GROUPS{
    {"连板策略",
     {"ZQ", "ZQ弱转强", "ZQ反", "6A", "5A", "4A", "4反", "33A", "3反", "32A", "22A", "2C", "1C", "1B", "1A"}},
    {"二波策略", {"二波首板", "二波二板"}},
    {"月股策略", {"主月股", "创月股", "月股", "月股任务"}},
    {"新股策略", {"NC1SM", "NC1PM", "NK1PM"}},
};

const std::set<std::string> SETTINGS_EXCLUDED_STRATEGIES{"周股", "月股", "月股任务", "盘后买入", "隔夜买入"};

namespace {

std::vector<std::string> build_known() {
    std::vector<std::string> names;
    for (const auto& [label, members] : STRATEGY_GROUPS) names.insert(names.end(), members.begin(), members.end());
    names.insert(names.end(), {"NK1SM", "临时策略", "新股首板"});
    std::vector<std::string> out;
    for (const auto& n : names) {
        // Keeps the first occurrence, in table order. 月股, for example, is dropped here as
        // excluded, yet strategy_group still finds its group.
        if (SETTINGS_EXCLUDED_STRATEGIES.count(n) || std::find(out.begin(), out.end(), n) != out.end()) continue;
        out.push_back(n);
    }
    return out;
}

}  // namespace

// Must stay below both tables: globals in one source file are initialised top to bottom, and
// build_known reads them.
const std::vector<std::string> ALL_KNOWN_STRATEGIES = build_known();

std::string strategy_group(std::string_view strategy) {
    const auto name = trim(strategy);
    if (name.empty()) return "";
    for (const auto& [label, members] : STRATEGY_GROUPS)
        if (std::find(members.begin(), members.end(), name) != members.end()) return label;
    return "";
}

}  // namespace vorantis
