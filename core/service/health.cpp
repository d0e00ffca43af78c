/*
 * Reads the service's health record and decides whether the local data still belongs to the same
 * server data set. The decision prefers the server's identity and falls back to comparing sequence
 * numbers when there is none. It only describes what to do: resetting and recording are left to
 * the caller.
 */
#include "service/health.h"

#include "common/text.h"
#include "service/protocol.h"

namespace vorantis {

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
        // Assumes the identity is new; the matching branch below clears it again. The cleaned and
        // bounded form is both compared and recorded, so the two stay comparable.
        decision.record_identity = server_identity;
        if (recorded_identity.empty()) {
            // With no identity on record, a cursor of 0 only records the new one, while a cursor
            // of 120 means data of unknown origin and resets.
            decision.reset = cursor > 0;
            if (decision.reset) decision.reason = "本地已有数据但未记录服务端身份";
        } else if (recorded_identity != server_identity) {
            decision.reset = true;
            decision.reason = "服务端身份已变（" + printable(code_point_slice(recorded_identity, 0, 8)) + "… → " +
                              code_point_slice(server_identity, 0, 8) + "…）";
        } else {
            decision.record_identity.clear();  // already recorded
        }
        return decision;
    }
    // Without an identity, only a server behind the cursor shows a change: 50 against 80 resets,
    // 80 against 80 does not.
    if (*server_max < cursor) {
        decision.reset = true;
        decision.reason =
            "服务端 max_seq=" + std::to_string(*server_max) + " < 本地 last_seq=" + std::to_string(cursor);
    }
    return decision;
}

std::string reset_notice(const std::string& reason) {
    return "检测到服务端数据集已更换（" + reason + "），清空本地缓存重新同步";
}

}  // namespace vorantis
