#pragma once

#include <string>

namespace vorantis {

// What the operating system said about the socket of a failed transfer.
enum class SocketError { Other, Refused, Unreachable, Reset };

// A transfer that failed below HTTP: no connection, no name, no TLS, a broken line.
struct NetworkFailure {
    int curl_code = 0;  // the transfer's CURLcode
    SocketError socket = SocketError::Other;
    std::string host;  // the host the request went to (an IPv6 address in brackets)
    int port = 0;
    double connect_timeout = 0;  // seconds allowed to connect
    std::string library_text;    // libcurl's own message
};

// The user's description of the failure, in Chinese for the failures a user meets (refused,
// time-out, unknown host, TLS and certificates, proxy, a broken line); libcurl's own text
// only for the rare rest.
std::string network_failure_text(const NetworkFailure& failure);

}  // namespace vorantis
