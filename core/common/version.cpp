/*
 * Returns the service address that the build supplies through the VORANTIS_PRODUCTION_URL macro.
 */
#include "common/version.h"

namespace vorantis {

std::string production_server_url() { return VORANTIS_PRODUCTION_URL; }

}  // namespace vorantis
