#include "service/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>

#include "common/version.h"

namespace vorantis {

namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long to_ms(double seconds) { return static_cast<long>(std::llround(seconds * 1000.0)); }

std::string seconds_text(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpClient::ResponseHandler* on_response = nullptr;
    const HttpClient::DataHandler* on_data = nullptr;

    int current_status = 0;
    bool current_has_location = false;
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
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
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
        t->current_status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        t->current_has_location = false;
        return n;
    }
    if (starts_with_nocase(line, "location:")) {
        t->current_has_location = true;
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
                (*t->on_response)();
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

}  // namespace

HttpClient::HttpClient() {
    global_init();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() { curl_multi_cleanup(static_cast<CURLM*>(multi_)); }

void HttpClient::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

void HttpClient::stream(const HttpRequest& request, const ResponseHandler& on_response, const DataHandler& on_data,
                        const std::atomic<bool>* cancel) {
    auto* multi = static_cast<CURLM*>(multi_);
    Transfer t;
    t.request = &request;
    t.on_response = &on_response;
    t.on_data = &on_data;

    CURL* easy = curl_easy_init();
    if (easy == nullptr) throw HttpError(0, "无法创建网络请求");
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());

    const std::string user_agent = std::string("VORANTIS/") + APP_VERSION;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, to_ms(request.connect_timeout));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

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
    }
    curl_multi_remove_handle(multi, easy);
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
    if (result != CURLE_OK) {
        std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
        if (result == CURLE_OPERATION_TIMEDOUT) throw HttpError(0, "连接超时：" + detail);
        throw HttpError(0, "网络错误：" + detail);
    }
}

std::string HttpClient::get(const HttpRequest& request) {
    std::string body;
    stream(request, {}, [&body](std::string_view bytes) { body.append(bytes); });
    return body;
}

}  // namespace vorantis
