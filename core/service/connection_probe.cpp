/*
 * Tests a server address and an access token with up to three requests, then words the findings
 * for the user. probe_connection checks the address, reads the version and health records and
 * opens the stream, each step filling its part of one ConnectionProbe. An unusable address, a
 * service that does not answer or a cancel ends the sequence early, while a bad version or health
 * record is only noted. describe_probe works from that struct alone.
 */
#include "service/connection_probe.h"

#include <stdexcept>

#include "common/text.h"
#include "common/version.h"
#include "service/health.h"
#include "service/protocol.h"
#include "service/version_check.h"

namespace vorantis {

namespace {

// Thrown from the stream's response handler: the status is all the test needs.
struct StreamAnswered {};

// Something answered, but not with a record.
class NotARecord : public std::runtime_error {
public:
    NotARecord() : std::runtime_error("回复不是 JSON 对象") {}
};

// Reasons quote the network library and the service: one short line.
constexpr std::size_t REASON_LIMIT = 120;

std::string reason(const std::exception& error) {
    // Cutting first means printable handles at most 120 characters, and as it replaces one for one
    // the limit still holds.
    return printable(bounded(error.what(), REASON_LIMIT));
}

int status_of(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    // 0 stands both for an exception of another type and for an HttpError that carries no status.
    return http != nullptr ? http->status() : 0;
}

HttpRequest probe_request(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.connect_timeout = PROBE_TIMEOUT;
    request.idle_timeout = PROBE_TIMEOUT;
    return request;
}

Json read_record(HttpClient& client, const std::string& url, const std::atomic<bool>* cancel) {
    auto parsed = parse_object(client.get(probe_request(url), HttpClient::MAX_BODY_BYTES, cancel));
    // Not an HttpError on purpose: in the version step it must miss the handler that can set
    // unreachable, because something did answer.
    if (!parsed) throw NotARecord();
    return std::move(*parsed);
}

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

}  // namespace

ConnectionProbe probe_connection(const std::string& server_url, const std::string& token, HttpClient& client,
                                 const std::atomic<bool>* cancel) {
    ConnectionProbe probe;
    // The trimmed copy serves the check and all requests, so blanks pasted around an address do no
    // harm.
    const std::string url(trim(server_url));
    if (auto problem = server_url_problem(url)) {
        probe.url_problem = *problem;
        return probe;
    }
    probe.plain_http = plain_http_warning(url);

    try {
        probe.version = read_record(client, endpoint_url(url, VERSION_PATH), cancel);
    } catch (const HttpError& error) {
        // Without an HTTP status nothing answered there: the other requests would only fail
        // the same way, each after its own time-out.
        (error.status() == 0 ? probe.unreachable : probe.version_problem) = reason(error);
    } catch (const std::exception& error) {
        probe.version_problem = reason(error);
    }
    // Stores the flag, then tests it. It is read after the request because a cancelled request
    // ends by throwing, which the handlers above have already turned into a problem text.
    if (probe.cancelled = cancelled(cancel); probe.cancelled || !probe.unreachable.empty()) return probe;

    try {
        probe.health = read_record(client, endpoint_url(url, HEALTH_PATH), cancel);
    } catch (const std::exception& error) {
        // A failure here does not end the test: the stream is still tried, with since left at 0.
        probe.health_problem = reason(error);
    }
    // Leaves token at NotTried in both cases; describe_probe tells them apart by the cancelled
    // flag.
    if (probe.cancelled = cancelled(cancel); probe.cancelled || token.empty()) return probe;

    // Asks only for what is newer than the service holds, so that nothing is sent before the
    // stream is closed again.
    std::int64_t since = 0;
    // since stays 0 when there is no health record, max_seq is unreadable, or it is zero or less;
    // a max_seq of 1200 asks from 1200.
    if (probe.health)
        if (const auto max_seq = read_int(*probe.health, "max_seq"); max_seq && *max_seq > 0)
            since = *max_seq;
    HttpRequest request = probe_request(stream_url(url, since));
    request.headers = {"Authorization: " + bearer_value(token)};
    try {
        // Throwing out of the response handler is what ends the stream, which would otherwise stay
        // open. StreamAnswered does not derive from std::exception, so the general handler below
        // cannot take it for a failure.
        client.stream(
            request, [](const HttpResponseHead&) { throw StreamAnswered{}; }, [](std::string_view) {},
            cancel);
        // Ended before any answer: only a cancel does that.
        probe.cancelled = cancelled(cancel);
        if (!probe.cancelled) {
            probe.token = TokenCheck::Failed;
            probe.token_problem = "服务没有回复";
        }
    } catch (const StreamAnswered&) {
        // Relies on client.stream throwing an HttpError for a refusing status before it calls the
        // handler; if it called the handler for a 401, a bad token would count as accepted.
        probe.token = TokenCheck::Accepted;
    } catch (const std::exception& error) {
        const int status = status_of(error);
        // Everything but 401 and 429 is Failed, a status of 0 included. The reason is kept for all
        // three results, though describe_probe shows it only for Failed.
        probe.token = status == 401   ? TokenCheck::Rejected
                      : status == 429 ? TokenCheck::Limited
                                      : TokenCheck::Failed;
        probe.token_problem = reason(error);
    }
    return probe;
}

// Both early returns leave ok false, as it is set only at the end.
ProbeSummary describe_probe(const ConnectionProbe& probe) {
    ProbeSummary summary;
    std::string& text = summary.text;
    const auto line = [&text](const std::string& l) {
        // The break goes before each line but the first, so the text has no trailing line end.
        if (!text.empty()) text += '\n';
        text += l;
    };
    if (!probe.url_problem.empty()) {
        line(probe.url_problem);
        return summary;
    }
    if (!probe.unreachable.empty()) {
        line("无法连接到服务：" + probe.unreachable);
        return summary;
    }
    line("服务可以连接。");

    // Only a verdict of "incompatible" or "required" clears this. A version record that is missing
    // or malformed adds a line but does not by itself make ok false.
    bool compatible = true;
    if (probe.version) {
        try {
            const VersionStatus status = evaluate_version(*probe.version);
            const auto protocol = read_int(*probe.version, "protocol_version").value_or(0);
            if (status.state() == "incompatible") {
                compatible = false;
                line(status.message());
            } else {
                line("协议版本 " + std::to_string(protocol) + "，本客户端支持（协议版本 " +
                     std::to_string(PROTOCOL_VERSION) + "）。");
                if (status.state() == "required") {
                    // The protocol itself matches here, so the user sees the protocol line and
                    // then the demand to upgrade.
                    compatible = false;
                    line("服务要求升级：" + status.message());
                } else if (status.state() == "update") {
                    line(status.message());
                }
            }
        } catch (const MalformedVersion&) {
            line("服务的版本信息无法识别：protocol_version 不是整数。");
        }
    } else {
        line("版本信息读取失败：" + probe.version_problem);
    }
    if (probe.health) {
        const auto max_seq = read_int(*probe.health, "max_seq");
        // An unusable max_seq changes the wording only; health has no part in ok.
        line(max_seq ? "健康信息正常，服务端最新序号 " + std::to_string(*max_seq) + "。"
                     : std::string("健康信息里没有可用的最新序号。"));
    } else {
        line("健康信息读取失败：" + probe.health_problem);
    }

    switch (probe.token) {
        case TokenCheck::NotTried:
            line(probe.cancelled ? "测试被中断。" : "未填写访问令牌：服务会拒绝连接。");
            break;
        case TokenCheck::Accepted:
            line("访问令牌有效，信号流可以打开。");
            break;
        case TokenCheck::Rejected:
            line("访问令牌无效或已过期：服务拒绝了它（HTTP 401）。");
            break;
        case TokenCheck::Limited:
            line("访问令牌有效，但同一账号的连接数已满（HTTP 429）：请先关闭其他电脑上的客户端。");
            break;
        case TokenCheck::Failed:
            line("信号流打不开：" + probe.token_problem);
            break;
    }
    if (probe.plain_http) line(*probe.plain_http);
    // Limited counts as ok because the token was accepted: closing another client is enough to
    // receive.
    summary.ok = compatible && (probe.token == TokenCheck::Accepted || probe.token == TokenCheck::Limited);
    return summary;
}

}  // namespace vorantis
