/*
 * Builds the service's request addresses and bearer value, and judges server addresses before use.
 * The checks share one URL splitter, so the validity test, the plain HTTP warning and the redirect
 * rule agree on scheme and host. Problems come back as optional text, which check_server_url()
 * turns into an exception.
 */
#include "service/protocol.h"

#include <charconv>
#include <stdexcept>

#include "common/text.h"

namespace vorantis {

namespace {

// How much of a refused address a message quotes.
constexpr std::size_t QUOTED_URL_LIMIT = 200;

// Maps ASCII letters only, so the result does not depend on the process locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// The host is a view into the URL given to split_url(), so that text must outlive this struct.
struct UrlParts {
    std::string scheme;     // lower case
    std::string_view host;  // without brackets, user information and port
};

// "scheme://[user@]host[:port][/path...]" taken apart the way libcurl reads it; nullopt
// without a "://".
std::optional<UrlParts> split_url(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    UrlParts parts{lower(url.substr(0, separator)), {}};
    std::string_view authority = url.substr(separator + 3);
    // The authority is cut off before the search for "@", so one in a path or query is not taken
    // for user information.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 address contains colons itself, so its brackets mark the end instead of the first
    // colon. A missing "]" leaves the host empty, which server_url_problem() reports.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close != std::string_view::npos) parts.host = authority.substr(1, close - 1);
    } else {
        parts.host = authority.substr(0, authority.find(':'));
    }
    return parts;
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// 127.0.0.0/8 written as a plain dotted quad, "::1" or "localhost". Anything else counts as
// another machine: a needless warning is harmless, a missing one is not.
bool is_loopback_host(std::string_view host) {
    const std::string name = lower(host);
    if (name == "localhost" || name == "::1") return true;
    int octets = 0;
    int first = -1;
    std::string_view rest = host;
    while (true) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (piece.empty() || piece.size() > 3) return false;
        int value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end check refuses pieces with trailing characters, such as "1a", which from_chars
        // would otherwise accept as 1.
        if (ec != std::errc() || end != piece.data() + piece.size() || value > 255) return false;
        if (octets == 0) first = value;
        ++octets;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return octets == 4 && first == 127;
}

// Cuts first, so that printable() handles a bounded text however long the address is.
std::string quoted(std::string_view text) { return printable(bounded(text, QUOTED_URL_LIMIT)); }

}  // namespace

std::string endpoint_url(std::string_view base_url, std::string_view path) {
    return strip_trailing_slashes(base_url) + std::string(path);
}

std::string stream_url(std::string_view base_url, std::int64_t since) {
    return endpoint_url(base_url, STREAM_PATH) + "?since=" + std::to_string(since);
}

std::string bearer_value(std::string_view token) { return "Bearer " + std::string(token); }

std::optional<std::string> server_url_problem(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts || !is_web_scheme(parts->scheme)) {
        return "服务器地址必须以 http:// 或 https:// 开头：" + quoted(url);
    }
    if (parts->host.empty()) return "服务器地址缺少主机名：" + quoted(url);
    return std::nullopt;
}

void check_server_url(const std::string& url) {
    if (auto problem = server_url_problem(url)) throw std::invalid_argument(*problem);
}

std::optional<std::string> plain_http_warning(const std::string& url) {
    // An unusable address gets no warning here, since its problem is reported by the address
    // check. Passing this test also proves that split_url() succeeds, so parts can be dereferenced
    // below.
    if (server_url_problem(url)) return std::nullopt;
    const auto parts = split_url(url);
    if (parts->scheme != "http" || is_loopback_host(parts->host)) return std::nullopt;
    // Only the host is quoted, which keeps user information and the query out of the message.
    return "警告：访问令牌将通过未加密的 HTTP 发送到 " + quoted(parts->host) + "，请改用 https://";
}

std::string redirect_protocols_for(std::string_view url) {
    const auto parts = split_url(url);
    return parts && parts->scheme == "https" ? "https" : "http,https";
}

}  // namespace vorantis
