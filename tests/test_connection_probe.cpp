// The connection test a user runs from the settings: what it asks the development service
// and what it tells the user.
#include <gtest/gtest.h>

#include <thread>

#include "service/connection_probe.h"
#include "service/version_check.h"
#include "support/dev_fixture.h"
#include "support/loopback.h"

namespace {

using vorantis::ConnectionProbe;
using vorantis::Json;
using vorantis::TokenCheck;

// Runs the probe against the development service that the base fixture holds in `service`. The
// tests check two layers in turn: the fields of the ConnectionProbe, then the text and the ok flag
// that describe_probe makes of them.
class ConnectionProbeTest : public vorantis::test::DevServiceTest {
protected:
    // An empty `url` stands for the development service's own address; a test passes one only to
    // aim elsewhere. The client is new for each call, so no connection state carries over from one
    // probe to the next.
    ConnectionProbe probe(const std::string& token, std::string url = {}) {
        vorantis::HttpClient client;
        return vorantis::probe_connection(url.empty() ? service->base_url() : url, token, client);
    }
    bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(ConnectionProbeTest, TellsWhatTheServiceMakesOfTheToken) {
    inject_buys(3);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string token;
        TokenCheck token_check;
        // Not the same as Accepted: the "account full" row is Limited and still ok, while a
        // missing, refused or failed token check is not.
        bool ok;
        const char* says;
    };
    const Case cases[] = {
        {"right token", [] {}, vorantis::test::TOKEN, TokenCheck::Accepted, true, "访问令牌有效"},
        {"wrong token", [] {}, "wrong", TokenCheck::Rejected, false, "HTTP 401"},
        {"no token", [] {}, "", TokenCheck::NotTried, false, "未填写访问令牌"},
        {"account full", [this] { service->set_max_connections(0); }, vorantis::test::TOKEN,
         TokenCheck::Limited, true, "连接数已满"},
        {"stream broken",
         [this] {
             vorantis::dev::Faults f;
             // Only the stream fails here. Version and health still answer, which is why this row
             // too must show the protocol version and the latest sequence number.
             f.stream_status = 500;
             service->set_faults(f);
         },
         vorantis::test::TOKEN, TokenCheck::Failed, false, "信号流打不开：服务器返回 HTTP 500"},
    };
    for (const auto& c : cases) {
        // The service is shared by all rows, so both settings go back to normal before each one.
        // Without this the limit of 0 from "account full" would still be in force for "stream
        // broken".
        service->set_max_connections(100);
        service->set_faults({});
        c.arrange();
        const ConnectionProbe found = probe(c.token);
        // An HTTP error is still an answer: even the rows with 401 and 500 must not count as
        // unreachable.
        EXPECT_TRUE(found.unreachable.empty()) << c.name;
        EXPECT_EQ(found.token, c.token_check) << c.name;
        const auto summary = vorantis::describe_probe(found);
        EXPECT_EQ(summary.ok, c.ok) << c.name << ": " << summary.text;
        EXPECT_TRUE(contains(summary.text, "服务可以连接")) << c.name;
        EXPECT_TRUE(contains(summary.text, "协议版本 1")) << c.name << ": " << summary.text;
        EXPECT_TRUE(contains(summary.text, "服务端最新序号 3")) << c.name << ": " << summary.text;
        EXPECT_TRUE(contains(summary.text, c.says)) << c.name << ": " << summary.text;
        // Loopback: the token does not leave the machine.
        EXPECT_FALSE(contains(summary.text, "未加密")) << c.name;
    }
}

TEST_F(ConnectionProbeTest, StreamIsAskedForNothingOldAndClosedAtOnce) {
    service->set_heartbeat_ms(100);  // the service notices a closed stream at its next write
    inject_buys(5);
    const ConnectionProbe found = probe(vorantis::test::TOKEN);
    ASSERT_EQ(found.token, TokenCheck::Accepted);
    // After five buys the probe opens one stream, with since=5. That is the highest sequence
    // number, so there are no older events for the service to replay.
    EXPECT_EQ(stream_sinces(), std::vector<std::int64_t>{5});
    EXPECT_TRUE(vorantis::test::eventually([&] { return service->open_streams() == 0; }));
    // The two records are asked for without the token.
    const Json stats = service->stats();
    for (const auto& r : stats["requests"])
        if (!r["path"].get<std::string>().ends_with("/api/v1/stream"))
            EXPECT_FALSE(r.value("has_authorization", false)) << r.dump();
}

TEST_F(ConnectionProbeTest, VersionTheClientCannotSpeakIsNotOk) {
    service->set_version(Json{{"protocol_version", 2}});
    auto summary = vorantis::describe_probe(probe(vorantis::test::TOKEN));
    EXPECT_FALSE(summary.ok) << summary.text;
    EXPECT_TRUE(contains(summary.text, "协议版本不兼容：客户端 1，服务器 2。")) << summary.text;

    // The protocol matches this time, so the minimum client version alone makes the result not ok.
    service->set_version(Json{{"protocol_version", 1}, {"min_client_version", "9.0.0"}});
    summary = vorantis::describe_probe(probe(vorantis::test::TOKEN));
    EXPECT_FALSE(summary.ok) << summary.text;
    EXPECT_TRUE(contains(summary.text, "必须升级到 VORANTIS 9.0.0")) << summary.text;

    // A service without a version record can still be received from.
    vorantis::dev::Faults faults;
    // The missing version record is reported in the text but does not turn ok to false, unlike a
    // record that names an incompatible version.
    faults.version_status = 404;
    service->set_faults(faults);
    const ConnectionProbe found = probe(vorantis::test::TOKEN);
    EXPECT_TRUE(found.unreachable.empty());
    summary = vorantis::describe_probe(found);
    EXPECT_TRUE(summary.ok) << summary.text;
    EXPECT_TRUE(contains(summary.text, "版本信息读取失败：服务器返回 HTTP 404")) << summary.text;
}

TEST_F(ConnectionProbeTest, NothingListeningIsUnreachableAndNothingElseIsTried) {
    int port = 0;
    const auto refusing = vorantis::test::refusing_loopback_port(port);
    const ConnectionProbe found = probe(vorantis::test::TOKEN, "http://127.0.0.1:" + std::to_string(port));
    // Closed only after the probe has returned, because the port must go on refusing until then.
    vorantis::test::close_loopback(refusing);
    EXPECT_FALSE(found.unreachable.empty());
    EXPECT_FALSE(found.health);
    EXPECT_EQ(found.token, TokenCheck::NotTried);
    const auto summary = vorantis::describe_probe(found);
    EXPECT_FALSE(summary.ok);
    EXPECT_TRUE(contains(summary.text, "无法连接到服务：")) << summary.text;
    // One line only: with no connection there is nothing to add about version, sequence number or
    // token.
    EXPECT_EQ(summary.text.find('\n'), std::string::npos) << summary.text;
}

TEST_F(ConnectionProbeTest, AddressTheCommandLineRefusesIsNotRequested) {
    // One address without a scheme, one with a scheme other than HTTP, one without a host.
    for (const char* url : {"127.0.0.1:8000", "ftp://example.org", "https://"}) {
        const ConnectionProbe found = probe(vorantis::test::TOKEN, url);
        EXPECT_FALSE(found.url_problem.empty()) << url;
        EXPECT_EQ(vorantis::describe_probe(found).text, found.url_problem) << url;
    }
    EXPECT_TRUE(service->stats()["requests"].empty());
}

TEST(ConnectionProbeSummary, TokenInClearToAnotherMachineIsSaid) {
    ConnectionProbe probe;
    probe.version = Json{{"protocol_version", 1}};
    probe.health = Json{{"max_seq", 0}};
    probe.token = TokenCheck::Accepted;
    probe.plain_http = "警告：访问令牌将通过未加密的 HTTP 发送到 signals.example.org，请改用 https://";
    const auto summary = vorantis::describe_probe(probe);
    // The warning does not make the result fail; it is added as the last line of the text.
    EXPECT_TRUE(summary.ok);
    EXPECT_TRUE(summary.text.ends_with("\n" + *probe.plain_http)) << summary.text;
}

TEST_F(ConnectionProbeTest, PlainHttpToAnotherMachineIsFound) {
    // Found from the address alone; 192.0.2.1 (a documentation address) never answers, so the
    // test is cancelled before it waits.
    std::atomic<bool> cancel{true};
    vorantis::HttpClient client;
    const ConnectionProbe found = vorantis::probe_connection("http://192.0.2.1:8000", "t", client, &cancel);
    EXPECT_TRUE(found.cancelled);
    // Must be an ASSERT, since the next line dereferences the optional. The warning is there
    // although the probe was cancelled from the start.
    ASSERT_TRUE(found.plain_http);
    EXPECT_NE(found.plain_http->find("192.0.2.1"), std::string::npos);
}

}  // namespace
