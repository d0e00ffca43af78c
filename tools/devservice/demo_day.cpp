/*
 * Builds one sample trading day and loads it into the development service. Small helpers turn a
 * compact date, clock times and amounts into the JSON shapes of events and their conditions.
 * load_demo_day puts the events together in time order, injects them as one batch, then sets the
 * candidate list and marks it with the same date. Event ids are made from that date, so a
 * withdrawal can name an earlier event of the day.
 */
#include <chrono>

#include "dev_service.h"

namespace vorantis::dev {

namespace {

// Cuts a date of the form YYYYMMDD by position, without checking it: 20260904 and 09:31:05 give
// 2026-09-04T09:31:05+08:00. A date under six characters makes substr throw.
std::string at(const std::string& trade_date, const std::string& hhmmss) {
    return trade_date.substr(0, 4) + "-" + trade_date.substr(4, 2) + "-" + trade_date.substr(6, 2) + "T" + hhmmss +
           "+08:00";
}

// Every event carries the same keys; revokes holds the id of the event being withdrawn and is
// empty otherwise.
Json event(const std::string& id, const std::string& type, const std::string& trade_date, const std::string& time,
           const std::string& code, const std::string& name, const std::string& strategy, Json extra = Json::object(),
           const std::string& revokes = "") {
    return Json{{"event_id", id},     {"event_type", type}, {"trade_date", trade_date},
                {"occurred_at", at(trade_date, time)}, {"code", code}, {"name", name},
                {"strategy", strategy}, {"revokes", revokes}, {"extra", std::move(extra)}};
}

// Both ends belong to the window: from <= time and time <= to.
Json time_window(const std::string& from, const std::string& to) {
    return Json{{"field", "limitUpTime"}, {"op", ">="},    {"value", from}, {"logic2", "AND"},
                {"op2", "<="},            {"value2", to},  {"unit", "HH:MM:SS"}};
}

// The amount is given in units of 10,000 yuan and stored in both scales: 5000 also yields a
// value_yuan of 50,000,000.
Json seal_at_least(double wan) {
    return Json{{"field", "maxSeal"}, {"op", ">="}, {"value", wan}, {"unit", "万元"}, {"value_yuan", wan * 10000.0}};
}

}  // namespace

// d must be eight digits, as at() slices it. Three events withdraw earlier ones: 0005 takes back
// 0002, 0008 takes back 0007 and 0013 takes back 0012. The last two share their target's time, so
// only their place in the array puts them after it.
void DevService::load_demo_day(const std::string& d) {
    const Json etf_extra{{"price", 3.412}, {"sheet", "EM5MDATA"}, {"mark", "开多"}, {"generation", 7}};
    Json day = Json::array({
        event(d + "-0001", "BUY", d, "09:31:05", "600353", "旭光电子", "32A"),
        event(d + "-0002", "BUY", d, "09:33:41", "002131", "利欧股份", "ZQ反"),
        event(d + "-0003", "NEAR_LIMIT_UP", d, "09:35:12", "001229", "魅视科技", "44A",
              Json{{"current_pct", 17.62},
                   {"limit_pct", 19.99},
                   {"trigger_pct", 15.0},
                   {"valid_time_range", time_window("09:35:00", "10:30:00")},
                   {"max_seal_condition", seal_at_least(5000.0)}}),
        event(d + "-0004", "BUY", d, "09:36:20", "301396", "宏景科技", "二波首板"),
        event(d + "-0005", "BUY_CANCEL", d, "09:37:02", "002131", "利欧股份", "ZQ反", Json::object(), d + "-0002"),
        event(d + "-0006", "SELL", d, "09:41:18", "600865", "", "", Json{{"price", 5.62}, {"sheet", "5MDATA"}}),
        event(d + "-0007", "SELL", d, "09:44:09", "600353", "", "", Json{{"price", 18.0}, {"sheet", "EM5MDATA"}}),
        event(d + "-0008", "SELL_REVOKE", d, "09:44:09", "600353", "", "", Json::object(), d + "-0007"),
        event(d + "-0009", "NEAR_LIMIT_UP", d, "10:01:05", "603011", "合锻智能", "主月股",
              Json{{"current_pct", 9.5}, {"limit_pct", 10}, {"trigger_pct", 8},
                   {"valid_time_range", nullptr}, {"max_seal_condition", seal_at_least(3000.0)}}),
        event(d + "-0010", "ETF_OPEN_LONG", d, "10:15:00", "510300", "沪深300ETF", "", etf_extra),
        event(d + "-0011", "ETF_CLOSE_LONG", d, "13:05:00", "510300", "沪深300ETF", "",
              Json{{"price", 3.45}, {"sheet", "EM5MDATA"}, {"mark", "平多"}, {"generation", 7}}),
        event(d + "-0012", "ETF_OPEN_SHORT", d, "13:20:00", "159915", "创业板ETF", "",
              Json{{"price", 2.118}, {"sheet", "EM5MDATA"}, {"mark", "开空"}, {"generation", 8}}),
        event(d + "-0013", "ETF_REVOKE", d, "13:20:00", "159915", "创业板ETF", "", Json::object(), d + "-0012"),
        event(d + "-0014", "ETF_CLOSE_SHORT", d, "14:10:00", "159915", "创业板ETF", "",
              Json{{"price", 2.091}, {"sheet", "EM5MDATA"}, {"mark", "平空"}, {"generation", 8}}),
        event(d + "-0015", "BUY", d, "14:30:27", "688981", "中芯国际", "NC1PM"),
    });
    inject(day);
    set_candidates(Json::array({
        Json{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}, {"sort_order", 0}},
        Json{{"strategy", "32A"}, {"code", "600353"}, {"name", "旭光电子"}, {"sort_order", 1}},
        Json{{"strategy", "二波首板"}, {"code", "301396"}, {"name", "宏景科技"}},
        Json{{"strategy", "主月股"}, {"code", "603011"}, {"name", "合锻智能"}},
    }));
    // Taken only now, after both calls above have returned, to guard the direct write to
    // candidates_.
    std::lock_guard lock(mutex_);
    candidates_["source_date"] = d;
}

}  // namespace vorantis::dev
