#pragma once

#include <httplib.h>

#include "dev_service.h"

namespace vorantis::test {

// A client of the development service's admin interface that sends its secret with every request.
inline httplib::Client admin_client(const dev::DevService& service) {
    httplib::Client client("127.0.0.1", service.port());
    client.set_default_headers({{dev::ADMIN_SECRET_HEADER, service.admin_secret()}});
    return client;
}

}  // namespace vorantis::test
