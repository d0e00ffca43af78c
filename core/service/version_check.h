#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "common/version.h"
#include "service/http.h"
#include "common/json.h"

namespace vorantis {

// The outcome of the start-up version check.
class VersionStatus {
public:
    explicit VersionStatus(std::string state, std::string message = {}, std::string download_url = {})
        : state_(std::move(state)), message_(std::move(message)), download_url_(std::move(download_url)) {}

    const std::string& state() const { return state_; }
    const std::string& message() const { return message_; }
    const std::string& download_url() const { return download_url_; }
    bool blocking() const { return state_ == "required" || state_ == "incompatible"; }

private:
    std::string state_;
    std::string message_;
    std::string download_url_;
};

// The longest download address a status carries, in code points; the dialogs show it whole.
inline constexpr std::size_t DOWNLOAD_URL_LIMIT = 300;
// The longest version text a message quotes, in code points.
inline constexpr std::size_t VERSION_TEXT_LIMIT = 32;

// "0.4.4" -> {0, 4, 4}; padded with zeros, cut at three; {0, 0, 0} if any piece is not a number.
std::array<long long, 3> parts(const std::string& version_text);

// Throws MalformedVersion when protocol_version is not an integer. The texts it carries are
// the service's, made fit for a dialog: version texts in the message are printable and at
// most VERSION_TEXT_LIMIT code points; download_url is the record's address without its
// surrounding white space, or empty when that is longer than DOWNLOAD_URL_LIMIT or holds
// anything printable() would replace (a control, a bidirectional control, invalid UTF-8).
VersionStatus evaluate_version(const Json& record, const std::string& current = APP_VERSION,
                               int protocol = PROTOCOL_VERSION);

// GET /api/v1/version without credentials, 8 s time-out. Throws HttpError on failure,
// including a body that is not a JSON object ("invalid version payload").
Json fetch_server_version(const std::string& server_url, std::shared_ptr<HttpClient> client = nullptr);

// Never throws: every failure is "unavailable".
VersionStatus check_server_version(const std::string& server_url, std::shared_ptr<HttpClient> client = nullptr);

class MalformedVersion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vorantis
