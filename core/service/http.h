#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorantis {

// A failed request. `status` is the HTTP status of a final response of 400 or more,
// 0 when there was no such response (no connection, time-out, broken transfer).
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    double connect_timeout = 10.0;     // seconds to establish the connection
    double idle_timeout = 180.0;       // seconds without a received byte, once connected
};

// What the final response's headers say that a caller may want.
struct HttpResponseHead {
    int status = 0;
    std::string date;  // the Date header as sent (at most 64 bytes; longer ones are dropped), or empty
};

// GET requests on libcurl. Only http:// and https:// URLs are requested (anything else fails
// with HttpError(0) before a connection is made). Redirects are followed to http:// and
// https:// only, and from an https:// URL to https:// only; an Authorization header is kept
// only on the original host. Certificates are verified, and a transfer that waits can be
// woken from another thread so that it notices its cancel flag at once.
//
// One transfer at a time per client; wake() may be called from any thread.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    using ResponseHandler = std::function<void(const HttpResponseHead& head)>;
    using DataHandler = std::function<void(std::string_view bytes)>;
    using TickHandler = std::function<void()>;

    // Streams the body of a GET. on_response runs once, when the final response's headers
    // are in and its status is below 400; on_data receives each piece of the body as soon
    // as it arrives. Returns when the body has ended, or as soon as *cancel is seen set.
    // on_tick, when given, runs on the calling thread after every wait of the transfer (traffic,
    // wake(), or about once a second). Throws HttpError for failures; an exception thrown by a
    // handler ends the transfer and is rethrown as it is.
    void stream(const HttpRequest& request, const ResponseHandler& on_response, const DataHandler& on_data,
                const std::atomic<bool>* cancel = nullptr, const TickHandler& on_tick = {});

    // The whole body of a GET, at most max_bytes of it; throws HttpError. A set *cancel ends
    // it early with what has arrived so far.
    std::string get(const HttpRequest& request, std::size_t max_bytes = MAX_BODY_BYTES,
                    const std::atomic<bool>* cancel = nullptr);

    // The records fetched whole are a few kilobytes; anything this large is not one of them.
    static constexpr std::size_t MAX_BODY_BYTES = 4 << 20;

    // Makes a waiting stream() look at its cancel flag now.
    void wake();

private:
    void* multi_;  // CURLM*
};

}  // namespace vorantis
