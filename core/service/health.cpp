#include "service/health.h"

#include "common/text.h"
#include "service/protocol.h"

namespace vorantis {

namespace {

// The key is there with a value: not absent, null or empty text.
bool stated(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return false;
    return !(it->is_string() && trim(it->get_ref<const std::string&>()).empty());
}

}  // namespace

Json fetch_health(const std::string& server_url, HttpClient& client) {
    HttpRequest request;
    request.url = endpoint_url(server_url, HEALTH_PATH);
    request.connect_timeout = HEALTH_TIMEOUT;
    request.idle_timeout = HEALTH_TIMEOUT;
    auto parsed = parse_json(client.get(request));
    if (!parsed || !parsed->is_object()) throw HttpError(0, "健康信息不是 JSON 对象");
    return std::move(*parsed);
}

std::optional<ResetDecision> decide_reset(const Json& health, const std::string& recorded_identity,
                                          std::int64_t cursor) {
    const auto server_max = read_int(health, "max_seq");
    if (!server_max) return std::nullopt;
    // The identity is quoted on the console: one bounded line whatever the service sent.
    const std::string server_identity = printable(bounded(read_text(health, "instance_id"), 200));

    ResetDecision decision;
    if (!server_identity.empty()) {
        decision.record_identity = server_identity;
        if (recorded_identity.empty()) {
            decision.reset = cursor > 0;
            if (decision.reset) decision.reason = "本地已有数据但未记录服务端身份";
        } else if (recorded_identity != server_identity) {
            decision.reset = true;
            decision.reason = "服务端身份已变（" + printable(code_point_slice(recorded_identity, 0, 8)) + "… → " +
                              code_point_slice(server_identity, 0, 8) + "…）";
        } else {
            decision.record_identity.clear();  // already recorded
            // A service knows its highest seq; a cursor above it came from no event of this data
            // set, and would drop every real event as a repeat for good. Only a stated max_seq
            // counts: a record without one says nothing about the events.
            if (stated(health, "max_seq") && *server_max < cursor) decision.lower_to = *server_max;
        }
        return decision;
    }
    if (*server_max < cursor) {
        decision.reset = true;
        decision.reason =
            "服务端 max_seq=" + std::to_string(*server_max) + " < 本地 last_seq=" + std::to_string(cursor);
    }
    return decision;
}

std::string lowered_cursor_notice(std::int64_t cursor, std::int64_t server_max, int dropped,
                                  std::int64_t resume_from) {
    return "本地 last_seq=" + std::to_string(cursor) + " 超过服务端 max_seq=" + std::to_string(server_max) +
           "（同一数据集），已删除本地序号更大的 " + std::to_string(dropped) + " 条记录，从 seq " +
           std::to_string(resume_from) + " 之后继续接收";
}

std::string reset_notice(const std::string& reason) {
    return "检测到服务端数据集已更换（" + reason + "），清空本地缓存重新同步";
}

}  // namespace vorantis
