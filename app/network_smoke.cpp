#include "network_smoke.h"

#include "service/version_check.h"

namespace vorantis {

namespace {

// A stated protocol version is any value but absent, null, 0, false and empty text.
bool states_protocol(const Json& record) {
    const auto it = record.find("protocol_version");
    if (it == record.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    if (it->is_string()) return !it->get_ref<const std::string&>().empty();
    return true;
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
