#include "network_smoke.h"

#include "service/protocol.h"
#include "service/version_check.h"

namespace vorantis {

namespace {

// A stated protocol version is any value but absent, null, 0, false and empty text.
bool states_protocol(const Json& record) {
    const auto it = record.find("protocol_version");
    return it != record.end() && truthy(*it);
}

}  // namespace

int run_network_smoke(const Options& options) {
    try {
        return states_protocol(fetch_server_version(options.server)) ? 0 : 3;
    } catch (const std::exception&) {
        return 2;
    }
}

}  // namespace vorantis
