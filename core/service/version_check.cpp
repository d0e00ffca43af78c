#include "service/version_check.h"

#include <sstream>

#include "common/text.h"
#include "service/protocol.h"

namespace vorantis {

std::array<long long, 3> parts(const std::string& version_text) {
    std::array<long long, 3> out{0, 0, 0};
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = version_text.find('.', start);
        const auto piece = std::string_view(version_text).substr(start, dot == std::string::npos ? dot : dot - start);
        const auto number = parse_decimal_int(piece);
        if (!number) return {0, 0, 0};
        if (index < out.size()) out[index] = *number;
        ++index;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

namespace {

// A version text quoted in a message: the record's own words, one short line.
std::string shown_version(const std::string& text) { return printable(bounded(trim(text), VERSION_TEXT_LIMIT)); }

// The download address is shown whole for the user to copy or open. An address that is too
// long or not plain text is dropped rather than cut or patched up: a cut or altered address
// leads nowhere (or somewhere else), while no address leaves the dialog as it is for a
// record that names none.
std::string usable_download_url(const Json& record) {
    const std::string text = read_text(record, "download_url");
    const std::string url(trim(text));
    if (code_point_count(url) > DOWNLOAD_URL_LIMIT || printable(url) != url) return {};
    return url;
}

}  // namespace

VersionStatus evaluate_version(const Json& record, const std::string& current, int protocol) {
    const auto service_protocol = read_int(record, "protocol_version");
    if (!service_protocol) throw MalformedVersion("protocol_version 无法识别");
    const std::string download_url = usable_download_url(record);
    if (*service_protocol != 0 && *service_protocol != protocol) {
        return VersionStatus("incompatible",
                             "协议版本不兼容：客户端 " + std::to_string(protocol) + "，服务器 " +
                                 std::to_string(*service_protocol) + "。",
                             download_url);
    }
    const std::string minimum = read_text(record, "min_client_version");
    std::string newest = read_text(record, "latest_client_version");
    if (newest.empty()) newest = read_text(record, "app_version");
    const auto mine = parts(current);
    if (!minimum.empty() && mine < parts(minimum)) {
        return VersionStatus("required", "必须升级到 VORANTIS " + shown_version(minimum) + " 或更高版本。",
                             download_url);
    }
    if (!newest.empty() && mine < parts(newest)) {
        return VersionStatus("update", "有新版本 VORANTIS " + shown_version(newest) + " 可用。", download_url);
    }
    return VersionStatus("ok");
}

Json fetch_server_version(const std::string& server_url, std::shared_ptr<HttpClient> client) {
    if (!client) client = std::make_shared<HttpClient>();
    HttpRequest request;
    request.url = endpoint_url(server_url, VERSION_PATH);
    request.connect_timeout = VERSION_TIMEOUT;
    request.idle_timeout = VERSION_TIMEOUT;
    const std::string body = client->get(request);
    auto parsed = parse_json(body);
    if (!parsed) throw HttpError(0, "版本信息不是 JSON");
    if (!parsed->is_object()) throw HttpError(0, "invalid version payload");
    return std::move(*parsed);
}

VersionStatus check_server_version(const std::string& server_url, std::shared_ptr<HttpClient> client) {
    try {
        return evaluate_version(fetch_server_version(server_url, std::move(client)));
    } catch (const std::exception&) {
        return VersionStatus("unavailable");
    }
}

}  // namespace vorantis
