// What the user reads when a request fails below HTTP: the usual causes in Chinese, from
// libcurl's error codes; and the refused connection as a real request meets it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "service/http.h"
#include "service/network_failure.h"
#include "support/loopback.h"

namespace {

using vorantis::NetworkFailure;
using vorantis::SocketError;

TEST(NetworkFailureText, UsualCausesReadChinese) {
    // The socket error separates causes that share a curl code: CURLE_COULDNT_CONNECT reads as
    // refused, unreachable or neither, and CURLE_RECV_ERROR as reset or merely broken off.
    const struct {
        CURLcode code;
        SocketError socket;
        std::string text;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, SocketError::Refused, "无法连接服务器（127.0.0.1:18774 拒绝连接）"},
        {CURLE_COULDNT_CONNECT, SocketError::Unreachable, "无法连接服务器（127.0.0.1:18774 网络不可达）"},
        {CURLE_COULDNT_CONNECT, SocketError::Other, "无法连接服务器（127.0.0.1:18774）"},
        {CURLE_OPERATION_TIMEDOUT, SocketError::Other, "连接服务器超时（127.0.0.1:18774 10 秒内没有响应）"},
        {CURLE_COULDNT_RESOLVE_HOST, SocketError::Other, "找不到服务器（无法解析 127.0.0.1）"},
        {CURLE_COULDNT_RESOLVE_PROXY, SocketError::Other,
         "找不到代理服务器（无法解析代理地址，请检查代理设置）"},
        {CURLE_PROXY, SocketError::Other, "代理服务器没有转发连接（请检查代理设置）"},
        {CURLE_PEER_FAILED_VERIFICATION, SocketError::Other, "服务器证书无法验证（127.0.0.1）"},
        {CURLE_SSL_CONNECT_ERROR, SocketError::Other, "安全连接失败（与 127.0.0.1 的 TLS 连接没有建立）"},
        {CURLE_SSL_ISSUER_ERROR, SocketError::Other, "安全连接失败（与 127.0.0.1 的 TLS 连接没有建立）"},
        {CURLE_SSL_CACERT_BADFILE, SocketError::Other, "无法读取本机受信任的证书"},
        {CURLE_GOT_NOTHING, SocketError::Other, "服务器没有回应就关闭了连接（127.0.0.1:18774）"},
        {CURLE_RECV_ERROR, SocketError::Reset, "连接被重置（127.0.0.1:18774）"},
        {CURLE_RECV_ERROR, SocketError::Other, "连接中断（127.0.0.1:18774）"},
        {CURLE_SEND_ERROR, SocketError::Reset, "连接被重置（127.0.0.1:18774）"},
        {CURLE_PARTIAL_FILE, SocketError::Other, "连接中断（数据没有传完）"},
        {CURLE_TOO_MANY_REDIRECTS, SocketError::Other, "服务器重定向次数过多"},
        // The rare rest keeps libcurl's own words, with its code.
        {CURLE_BAD_CONTENT_ENCODING, SocketError::Other,
         "网络错误（libcurl 61）：Unrecognized content encoding"},
    };
    for (const auto& c : cases) {
        NetworkFailure f;
        f.curl_code = c.code;
        f.socket = c.socket;
        f.host = "127.0.0.1";
        f.port = 18774;
        // Appears only in the timeout text, as the 10 seconds without an answer.
        f.connect_timeout = 10;
        // Set for every case but expected only in the last, so a cause with its own Chinese text
        // must not let libcurl's words through.
        f.library_text = "Unrecognized content encoding";
        EXPECT_EQ(vorantis::network_failure_text(f), c.text) << c.code;
    }
}

TEST(NetworkFailureText, QuotedHostIsBoundedAndPrintable) {
    NetworkFailure f;
    f.curl_code = CURLE_COULDNT_RESOLVE_HOST;
    // Both faults in one host: far too long, and ending in a terminal colour sequence.
    f.host = std::string(500, 'h') + "\x1b[31m";
    const std::string text = vorantis::network_failure_text(f);
    // size() counts bytes, and a Chinese character takes three in UTF-8, so the limit covers the
    // fixed words as well as the quoted host.
    EXPECT_LT(text.size(), 200u);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(NetworkFailureText, RefusedLoopbackPortAsARequestMeetsIt) {
    int port = 0;
    // The port number comes back through the argument. What is returned is kept until the request
    // is over and then given to close_loopback.
    const auto held = vorantis::test::refusing_loopback_port(port);
    vorantis::HttpClient client;
    vorantis::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/health";
    try {
        client.get(request);
        // ADD_FAILURE lets the test run on to close_loopback; FAIL would return before it.
        ADD_FAILURE() << "a refused connection must fail";
    } catch (const vorantis::HttpError& e) {
        // No HTTP answer ever arrived, which status 0 stands for.
        EXPECT_EQ(e.status(), 0);
        // The same wording as the table's refused case, but here the host, port and socket error
        // come from a real request rather than from fields filled in by hand.
        EXPECT_EQ(std::string(e.what()), "无法连接服务器（127.0.0.1:" + std::to_string(port) + " 拒绝连接）");
    }
    vorantis::test::close_loopback(held);
}

}  // namespace
