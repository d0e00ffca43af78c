#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "service/http.h"

namespace vorantis {

// GET /api/v1/health without credentials, 8 s time-out; throws HttpError on failure,
// including a body that is not a JSON object.
Json fetch_health(const std::string& server_url, HttpClient& client);

// What the start-up check makes of the service's health record.
struct ResetDecision {
    bool reset = false;
    std::string reason;           // for the console notice, when reset
    std::string record_identity;  // identity to record in meta (empty: leave meta alone)
    // Same data set, yet the cursor is above the service's highest seq: a forged or faulty seq
    // was accepted. The events above this seq are dropped and the cursor lowered to it.
    std::optional<std::int64_t> lower_to;
};

// The decision for a health record, the identity recorded locally and the resume cursor.
// nullopt when the record's max_seq is not a whole number: the check is void, nothing changes.
std::optional<ResetDecision> decide_reset(const Json& health, const std::string& recorded_identity,
                                          std::int64_t cursor);

// "检测到服务端数据集已更换（{reason}），清空本地缓存重新同步"
std::string reset_notice(const std::string& reason);
// The console notice of a lowered cursor: the cursor, the service's highest seq, how many
// events went and where the stream goes on from.
std::string lowered_cursor_notice(std::int64_t cursor, std::int64_t server_max, int dropped,
                                  std::int64_t resume_from);

}  // namespace vorantis
