#include "cli.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "common/events.h"
#include "common/text.h"
#include "interrupt.h"
#include "service/protocol.h"
#include "service/receiver.h"
#include "service/wake_watch.h"

namespace vorantis {

namespace {

const std::map<std::string, std::string, std::less<>>& event_labels() {
    using namespace event_type;
    static const std::map<std::string, std::string, std::less<>> labels{
        {std::string(BUY), "买入"},          {std::string(BUY_CANCEL), "撤单"},
        {std::string(SELL), "卖出"},         {std::string(SELL_REVOKE), "撤回"},
        {std::string(NEAR_LIMIT_UP), "接近涨停"}, {std::string(ETF_OPEN_LONG), "开多"},
        {std::string(ETF_CLOSE_LONG), "平多"}, {std::string(ETF_OPEN_SHORT), "开空"},
        {std::string(ETF_CLOSE_SHORT), "平空"}, {std::string(ETF_REVOKE), "撤回"},
    };
    return labels;
}

}  // namespace

static std::string format_signal_text(const Json& event) {
    const std::string type = read_text(event, "event_type");
    const auto label_it = event_labels().find(type);
    const std::string label = label_it != event_labels().end() ? label_it->second : type;

    const std::string occurred_at = read_text(event, "occurred_at");
    const std::string clock =
        code_point_count(occurred_at) >= 19 ? code_point_slice(occurred_at, 11, 8) : occurred_at;

    std::string line = clock + "  " + label + "  " + read_text(event, "code");
    const auto append = [&line](const std::string& part) { line += "  " + part; };

    if (const auto name = read_text(event, "name"); !name.empty()) append(name);
    if (const auto strategy = read_text(event, "strategy"); !strategy.empty()) append("[" + strategy + "]");
    if (type == event_type::NEAR_LIMIT_UP) {
        const Json extra = read_extra(event);
        const auto current = extra.find("current_pct");
        if (current != extra.end() && !current->is_null()) {
            const auto limit = extra.find("limit_pct");
            const std::string limit_text =
                (limit == extra.end() || limit->is_null()) ? std::string("?") : format_number(*limit);
            append("涨幅 " + format_number(*current) + "% / 涨停 " + limit_text + "%");
        }
    }
    if (const auto revokes = read_text(event, "revokes"); !revokes.empty()) append("← " + revokes);
    return line;
}

// Each event is one line: a line feed or a terminal escape sent by the service is shown, not obeyed.
std::string format_signal(const Json& event) { return printable(format_signal_text(event)); }

int run_cli(const Options& options) {
    SignalReceiver::Callbacks callbacks;
    callbacks.on_signal = [](const Json& event) { print_line(format_signal(event)); };
    callbacks.on_status = [](const std::string& state, const std::string& detail) {
        log(printable("连接状态: " + state + (detail.empty() ? "" : " (" + detail + ")")));
    };
    // Shared with the interrupt thread, which may still be inside stop() when the loop has ended.
    auto receiver =
        std::make_shared<SignalReceiver>(options.server, options.token, options.since, nullptr, std::move(callbacks));
    // Ctrl+C may come while the receiver waits in a read, a connect or a pause; stop() ends each at once.
    watch_interrupt([receiver] { receiver->stop(); });

    if (const auto warning = plain_http_warning(options.server)) log(*warning);
    log("连接 " + options.server + "，从 seq=" + std::to_string(options.since) + " 开始");
    {
        // A connection open across a sleep is most likely dead, and its read time-out does not
        // count the sleep: reconnect at once. Its thread ends with this block.
        WakeWatcher wake_watcher([receiver](double slept) {
            log("系统从睡眠中恢复（约 " + std::to_string(std::llround(slept)) + " 秒），立即重新连接");
            receiver->reconnect();
        });
        receiver->run_forever();
    }
    log("已退出");
    return 0;
}

}  // namespace vorantis
