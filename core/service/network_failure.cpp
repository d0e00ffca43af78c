/*
 * Turns a failed transfer's NetworkFailure into one line of text for the user. The curl code picks
 * the sentence, and for connect, send and receive errors the socket error refines it. Codes
 * without their own sentence are tried as TLS failures, then fall back to libcurl's text with the
 * code number.
 */
#include "service/network_failure.h"

#include <curl/curl.h>

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace vorantis {

namespace {

std::string endpoint(const NetworkFailure& f) {
    // Port 0 means no port was found, so the host stands alone.
    return f.port > 0 ? f.host + ":" + std::to_string(f.port) : f.host;
}

// Whole seconds where they are whole ("10", "2.5"). Locale-free.
std::string seconds_text(double seconds) {
    char buf[32];
    // Rounding comes before the whole-number test, so 9.96 becomes 10.0 and prints as "10", not
    // "10.0".
    const double tenths = std::round(seconds * 10.0) / 10.0;
    const auto res = std::to_chars(buf, buf + sizeof buf, tenths, std::chars_format::fixed,
                                   tenths == std::floor(tenths) ? 0 : 1);
    return std::string(buf, res.ptr);
}

// Certificate verification and unreadable certificate files are absent here because the caller's
// switch answers them first.
bool is_tls_failure(int code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string network_failure_text(const NetworkFailure& f) {
    const std::string host = printable(bounded(f.host, 80));
    // The wider bound leaves room for the port: an 80-character host with ":65535" takes 86.
    const std::string at = printable(bounded(endpoint(f), 90));
    switch (f.curl_code) {
        case CURLE_COULDNT_CONNECT:
            if (f.socket == SocketError::Refused) return "无法连接服务器（" + at + " 拒绝连接）";
            if (f.socket == SocketError::Unreachable) return "无法连接服务器（" + at + " 网络不可达）";
            return "无法连接服务器（" + at + "）";
        case CURLE_OPERATION_TIMEDOUT:
            // Quotes the connect limit because HttpClient::stream reports its idle time-out
            // itself, before it asks for this text.
            return "连接服务器超时（" + at + " " + seconds_text(f.connect_timeout) + " 秒内没有响应）";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "找不到服务器（无法解析 " + host + "）";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "找不到代理服务器（无法解析代理地址，请检查代理设置）";
        case CURLE_PROXY:
            return "代理服务器没有转发连接（请检查代理设置）";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "服务器证书无法验证（" + host + "）";
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            return "无法读取本机受信任的证书";
        case CURLE_GOT_NOTHING:
            return "服务器没有回应就关闭了连接（" + at + "）";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (f.socket == SocketError::Reset) return "连接被重置（" + at + "）";
            return "连接中断（" + at + "）";
        case CURLE_PARTIAL_FILE:
            return "连接中断（数据没有传完）";
        case CURLE_TOO_MANY_REDIRECTS:
            return "服务器重定向次数过多";
        case CURLE_WEIRD_SERVER_REPLY:
            return "服务器的回应无法识别（" + at + "）";
        default:
            break;
    }
    if (is_tls_failure(f.curl_code)) return "安全连接失败（与 " + host + " 的 TLS 连接没有建立）";
    const std::string library =
        f.library_text.empty() ? curl_easy_strerror(static_cast<CURLcode>(f.curl_code)) : f.library_text;
    return "网络错误（libcurl " + std::to_string(f.curl_code) + "）：" + printable(bounded(library, 120));
}

}  // namespace vorantis
