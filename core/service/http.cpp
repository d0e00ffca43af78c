#include "service/http.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "common/text.h"
#include "common/version.h"
#include "service/network_failure.h"
#include "service/protocol.h"

namespace vorantis {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_DATE_HEADER = 64;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long to_ms(double seconds) { return static_cast<long>(std::llround(seconds * 1000.0)); }

// Locale-free: the process locale may write a decimal comma.
std::string seconds_text(double seconds) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general);
    return std::string(buf, res.ptr);
}

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpClient::ResponseHandler* on_response = nullptr;
    const HttpClient::DataHandler* on_data = nullptr;

    int current_status = 0;
    bool current_has_location = false;
    std::string location;  // of the latest response that had one
    // The Date header of the current response.
    std::string current_date;
    int failed_status = 0;  // final status >= 400, transfer aborted
    bool responded = false;
    bool connected = false;
    bool idle_timed_out = false;
    Clock::time_point last_byte = Clock::now();
    std::exception_ptr handler_error;
};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    t->last_byte = Clock::now();
    if (line.starts_with("HTTP/")) {
        const auto space = line.find(' ');
        int status = 0;
        if (space != std::string_view::npos) {
            const auto code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), status);
        }
        t->current_status = status;
        t->current_has_location = false;
        t->current_date.clear();
        return n;
    }
    if (starts_with_nocase(line, "location:")) {
        t->current_has_location = true;
        // Quoted in a message only; a service may send anything here.
        t->location = bounded(trim(line.substr(9)), 200);
        return n;
    }
    if (starts_with_nocase(line, "date:")) {
        // Any valid date is 29 bytes; a longer value is no date and not worth keeping.
        const std::string_view value = trim(line.substr(5));
        t->current_date = value.size() <= MAX_DATE_HEADER ? std::string(value) : std::string();
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        const int status = t->current_status;
        if (status < 200) return n;                                          // interim response
        if (status >= 300 && status < 400 && t->current_has_location) return n;  // followed
        if (status >= 400) {
            t->failed_status = status;
            return 0;  // abort: the body of a refusal is of no use
        }
        t->responded = true;
        if (*t->on_response) {
            try {
                (*t->on_response)(HttpResponseHead{status, t->current_date});
            } catch (...) {
                t->handler_error = std::current_exception();
                return 0;
            }
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_byte = Clock::now();
    if (!t->responded) return n;  // body of a followed redirect
    try {
        (*t->on_data)(std::string_view(data, n));
    } catch (...) {
        t->handler_error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Runs about once a second while the transfer waits: the idle time-out lives here, since
// libcurl's low-speed limit averages over a window and reacts late.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (!t->connected) {
        t->last_byte = now;  // still connecting: the connect time-out governs
        return 0;
    }
    const std::chrono::duration<double> idle = now - t->last_byte;
    if (idle.count() >= t->request->idle_timeout) {
        t->idle_timed_out = true;
        return 1;
    }
    return 0;
}

// Runs once a connection is established or reused, just before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_byte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

SocketError socket_error(long os_errno) {
#ifdef _WIN32
    if (os_errno == WSAECONNREFUSED) return SocketError::Refused;
    if (os_errno == WSAENETUNREACH || os_errno == WSAEHOSTUNREACH) return SocketError::Unreachable;
    if (os_errno == WSAECONNRESET || os_errno == WSAECONNABORTED) return SocketError::Reset;
#else
    if (os_errno == ECONNREFUSED) return SocketError::Refused;
    if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH) return SocketError::Unreachable;
    if (os_errno == ECONNRESET || os_errno == ECONNABORTED) return SocketError::Reset;
#endif
    return SocketError::Other;
}

// What a failed transfer was trying and what the system said; the host and port are those of
// the last URL tried, which after a redirect is not the one asked for.
NetworkFailure describe(CURL* easy, CURLcode result, const char* error_text, const HttpRequest& request) {
    NetworkFailure f;
    f.curl_code = static_cast<int>(result);
    f.library_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    f.connect_timeout = request.connect_timeout;
    long os_errno = 0;
    if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) f.socket = socket_error(os_errno);
    const char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr)
        effective = request.url.c_str();
    if (CURLU* url = curl_url()) {
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK) {
            if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) f.host = host;
            if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
                std::from_chars(port, port + std::char_traits<char>::length(port), f.port);
        }
        curl_free(host);
        curl_free(port);
        curl_url_cleanup(url);
    }
    return f;
}

}  // namespace

HttpClient::HttpClient() {
    global_init();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() { curl_multi_cleanup(static_cast<CURLM*>(multi_)); }

void HttpClient::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

void HttpClient::stream(const HttpRequest& request, const ResponseHandler& on_response,
                        const DataHandler& on_data, const std::atomic<bool>* cancel,
                        const TickHandler& on_tick) {
    auto* multi = static_cast<CURLM*>(multi_);
    // libcurl guesses a protocol for an address without one (plain HTTP for "host:port"):
    // refuse it here, so every request reports the same clear reason.
    if (auto problem = server_url_problem(request.url)) throw HttpError(0, *problem);
    const std::string redirect_protocols = redirect_protocols_for(request.url);

    Transfer t;
    t.request = &request;
    t.on_response = &on_response;
    t.on_data = &on_data;

    CURL* easy = curl_easy_init();
    if (easy == nullptr) throw HttpError(0, "无法创建网络请求");

    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // Every option matters (time-outs, certificate checks); a libcurl that refuses one is unfit.
    const auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
            curl_easy_cleanup(easy);
            curl_slist_free_all(headers);
            throw HttpError(0, "网络库不支持所需的选项 " + std::to_string(static_cast<int>(option)));
        }
    };

    const std::string user_agent = std::string("VORANTIS/") + APP_VERSION;
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));  // the system's certificate store
#endif
    // Through a proxy, the stream goes through a CONNECT tunnel: a proxy may hold back a
    // plain response it forwards, and events must not wait in its buffer. The proxy's own
    // "200 Connection established" is not the service's answer, so its headers are not seen.
    set(CURLOPT_HTTPPROXYTUNNEL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, to_ms(request.connect_timeout));
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &t);
    set(CURLOPT_PREREQFUNCTION, &on_connected);
    set(CURLOPT_PREREQDATA, &t);

    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    bool cancelled = false;
    while (true) {
        if (cancel != nullptr && cancel->load()) {
            cancelled = true;
            break;
        }
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            std::snprintf(error_text, sizeof error_text, "%s", curl_multi_strerror(mc));
            done = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        // Waits for traffic, the next progress tick, or wake().
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (on_tick) {
            try {
                on_tick();
            } catch (...) {
                t.handler_error = std::current_exception();
                break;
            }
        }
    }
    curl_multi_remove_handle(multi, easy);
    NetworkFailure failure;
    if (result != CURLE_OK) failure = describe(easy, result, error_text, request);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    if (t.handler_error) std::rethrow_exception(t.handler_error);
    if (cancelled) return;
    if (t.failed_status >= 400) {
        throw HttpError(t.failed_status, "服务器返回 HTTP " + std::to_string(t.failed_status));
    }
    if (t.idle_timed_out) {
        throw HttpError(0, "读取超时：" + seconds_text(request.idle_timeout) + " 秒没有收到数据");
    }
    const bool refused_redirect = result == CURLE_UNSUPPORTED_PROTOCOL && t.current_status >= 300 &&
                                  t.current_status < 400 && t.current_has_location;
    if (refused_redirect) {
        throw HttpError(0, "已拒绝服务器的重定向：" + printable(t.location) +
                               (redirect_protocols == "https" ? "（HTTPS 地址只能重定向到 https:// 地址）"
                                                              : "（只能重定向到 http:// 或 https:// 地址）"));
    }
    if (result != CURLE_OK) throw HttpError(0, network_failure_text(failure));
}

std::string HttpClient::get(const HttpRequest& request, std::size_t max_bytes, const std::atomic<bool>* cancel) {
    std::string body;
    stream(
        request, {},
        [&body, max_bytes](std::string_view bytes) {
            if (body.size() + bytes.size() > max_bytes) throw HttpError(0, "响应过大");
            body.append(bytes);
        },
        cancel);
    return body;
}

}  // namespace vorantis
