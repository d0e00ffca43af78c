/*
 * Sorts an arriving event into shown now, counted as late or dropped, and builds the records for
 * cards that no arriving event supplies. The sorting takes its switch and strategy filter from the
 * settings and the event's age from the freshness check. Both builders fill the same basic keys
 * and stamp them with the caller's time; nothing here keeps state between calls.
 */
#include "state/alerts.h"

#include <chrono>
#include <string>

#include "common/events.h"
#include "common/market_time.h"
#include "state/freshness.h"

namespace vorantis {

AlertKind alert_kind(const Settings& settings, const Json& event, Instant now) {
    // A type the settings do not list counts as switched off and ends here.
    if (!settings.notify_enabled_for(read_text(event, "event_type"))) return AlertKind::None;
    // An event with an empty strategy passes, since the filter lets an empty name through.
    if (!settings.strategy_enabled(read_text(event, "strategy"))) return AlertKind::None;
    // An unreadable time counts as fresh, so such an event gives Card.
    return is_fresh(event, now) ? AlertKind::Card : AlertKind::Late;
}

Json backfill_event(int count, LocalTime now) {
    return Json{{"event_type", std::string(event_type::BACKFILL)},
                {"occurred_at", market_iso(now)},
                {"code", "补收 " + std::to_string(count) + " 条"},
                {"name", "点击查看列表"},
                {"strategy", "历史信号"},
                {"extra", Json::object()}};
}

Json test_alert_event(std::string_view type, LocalTime now) {
    // These values stay for a type that has no branch below.
    std::string code = "000000", name = "测试", strategy = "TEST";
    Json extra = Json::object();
    if (type == event_type::BUY) {
        code = "600353", name = "旭光电子", strategy = "32A";
    } else if (type == event_type::SELL) {
        code = "002081", name = "金螳螂", strategy = "";
        extra = Json{{"sheet", "5MDATA"}, {"price", 5.64}};
    } else if (type == event_type::NEAR_LIMIT_UP) {
        code = "001229", name = "魅视科技", strategy = "44A";
        extra = Json{{"current_pct", 17.62},
                     {"trigger_pct", 17.99},
                     {"limit_pct", 19.99},
                     {"valid_time_range", {{"op", ">="}, {"value", "09:35:00"}, {"op2", "<="}, {"value2", "10:30:00"}}},
                     {"max_seal_condition", {{"op", ">="}, {"value", 5000.0}, {"unit", "万元"}}}};
    } else if (type == event_type::ETF_OPEN_LONG) {
        code = "159915", name = "创业板ETF", strategy = "";
        extra = Json{{"sheet", "EM5MDATA"}, {"mark", "开多"}, {"generation", 0}, {"price", 3.626}};
    }
    return Json{{"event_type", std::string(type)}, {"occurred_at", market_iso(now)}, {"code", code}, {"name", name},
                {"strategy", strategy},           {"revokes", ""},                  {"extra", std::move(extra)}};
}

}  // namespace vorantis
