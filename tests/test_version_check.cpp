// Start-up version rules and the strict fetch of the version record.
#include <gtest/gtest.h>

#include "service/version_check.h"
#include "support/dev_fixture.h"

namespace {

using vorantis::Json;

// Three numbers come out whatever the length: missing parts are 0 and a fourth is dropped. One
// part that is no number turns the whole result into 0, 0, 0, as in 0.5.0-beta or 1..2, while
// blanks around a part are ignored.
TEST(Parts, ReadsDottedVersions) {
    using P = std::array<long long, 3>;
    const std::pair<const char*, P> cases[] = {
        {"0.4.4", {0, 4, 4}},   {"0.5", {0, 5, 0}},     {"1", {1, 0, 0}}, {"0.4.4.9", {0, 4, 4}},
        {"0.5.0-beta", {0, 0, 0}}, {"", {0, 0, 0}},     {" 1 . 2 ", {1, 2, 0}}, {"1..2", {0, 0, 0}},
        {"0.4.10", {0, 4, 10}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(vorantis::parts(text), expected) << text;
    // Parts compare as numbers; as text, 0.4.10 would sort before 0.4.9.
    EXPECT_LT(vorantis::parts("0.4.9"), vorantis::parts("0.4.10"));
}

// The rules run in order: protocol, minimum version, latest version. The first record breaks both
// the protocol and the minimum rule, and the protocol's answer wins.
TEST(EvaluateVersion, FirstMatchingRuleWins) {
    struct Case {
        const char* record;
        const char* state;
        const char* message;
        const char* url;
    };
    const Case cases[] = {
        {R"({"protocol_version": 2, "min_client_version": "9.0.0", "download_url": "u"})", "incompatible",
         "协议版本不兼容：客户端 1，服务器 2。", "u"},
        {R"({"protocol_version": 1, "min_client_version": "0.5.0"})", "required", "必须升级到 VORANTIS 0.5.0 或更高版本。",
         ""},
        {R"({"protocol_version": 1, "min_client_version": "0.4.4"})", "ok", "", ""},
        {R"({"latest_client_version": "0.4.10"})", "update", "有新版本 VORANTIS 0.4.10 可用。", ""},
        {R"({"latest_client_version": "0.4.4.1", "download_url": "u"})", "ok", "", ""},
        {R"({"min_client_version": "0.3.0", "latest_client_version": "0.5.0", "download_url": "https://d/x.zip"})",
         "update", "有新版本 VORANTIS 0.5.0 可用。", "https://d/x.zip"},
        {R"({"latest_client_version": "", "app_version": "0.5.0"})", "update", "有新版本 VORANTIS 0.5.0 可用。", ""},
        {R"({"latest_client_version": null, "app_version": "0.4.4"})", "ok", "", ""},
        {R"({"protocol_version": "1", "min_client_version": "0.5.0-beta"})", "ok", "", ""},
        {R"({"protocol_version": 0, "latest_client_version": "x"})", "ok", "", ""},
        {"{}", "ok", "", ""},
    };
    for (const auto& c : cases) {
        const auto status = vorantis::evaluate_version(Json::parse(c.record));
        EXPECT_EQ(status.state(), c.state) << c.record;
        EXPECT_EQ(status.message(), c.message) << c.record;
        EXPECT_EQ(status.download_url(), c.url) << c.record;
        // Only these two states block. The std::string makes this a comparison of text, not of
        // pointers.
        EXPECT_EQ(status.blocking(), std::string(c.state) == "required" || std::string(c.state) == "incompatible");
    }
    // Explicit arguments replace the built-in client version and protocol. A client exactly at the
    // minimum passes.
    EXPECT_EQ(vorantis::evaluate_version(Json::parse(R"({"min_client_version": "0.4.5"})"), "0.4.5", 1).state(), "ok");
    EXPECT_EQ(vorantis::evaluate_version(Json::parse(R"({"protocol_version": 2})"), "0.4.4", 2).state(), "ok");
}

// White space around the address is trimmed first. What is left is then shown unchanged or
// replaced by an empty string, never shortened, since a cut address would lead elsewhere.
TEST(EvaluateVersion, DownloadUrlIsShownWholeOrNotAtAll) {
    using vorantis::DOWNLOAD_URL_LIMIT;
    const std::string base = "https://d.example/";
    const std::string longest = base + std::string(DOWNLOAD_URL_LIMIT - base.size(), 'a');
    std::string chinese = base;
    // The base is plain ASCII, so its size is also its count of code points, and each pass adds
    // one more. A limit counted in bytes would refuse this address.
    for (std::size_t i = base.size(); i < DOWNLOAD_URL_LIMIT; ++i) chinese += "旭";  // 300 code points, 870 bytes
    const struct {
        const char* what;
        std::string sent;
        std::string kept;
    } cases[] = {
        {"plain", base + "VORANTIS-0.5.0.zip", base + "VORANTIS-0.5.0.zip"},
        {"white space around", " \t" + base + "x.zip\u3000", base + "x.zip"},
        {"at the limit", longest, longest},
        {"limit counted in code points", chinese, chinese},
        {"one beyond", longest + "a", ""},
        {"two million characters", base + std::string(2'000'000, 'a'), ""},
        {"a second line", base + "x.zip\n下载：https://evil.example/y.zip", ""},
        {"bidirectional control", base + "\u202Epiz.exe", ""},
        {"terminal escape", base + "\x1b[2Jx.zip", ""},
        {"invalid UTF-8", base + "\xff.zip", ""},
    };
    for (const auto& c : cases) {
        // The minimum of 9.0.0 forces an upgrade, which shows that a dropped address leaves the
        // state as it was.
        const Json record{{"min_client_version", "9.0.0"}, {"download_url", c.sent}};
        const auto status = vorantis::evaluate_version(record);
        EXPECT_EQ(status.state(), "required") << c.what;
        EXPECT_EQ(status.download_url(), c.kept) << c.what;
    }
}

TEST(EvaluateVersion, VersionTextsInMessagesAreShortAndOnOneLine) {
    // Cleaning touches the message only, not the comparison. The control characters still let the
    // version be read, or it would count as 0.0.0 and give no message. Likewise the million zeros
    // still compare as 9.0.0 or so, while the text shown is cut to the limit, with the ellipsis as
    // its last character.
    const struct {
        Json record;
        std::string message;
    } cases[] = {
        {{{"min_client_version", "9.0.\v0"}}, "必须升级到 VORANTIS 9.0.\uFFFD0 或更高版本。"},
        {{{"latest_client_version", "0.5\x1c.0"}}, "有新版本 VORANTIS 0.5\uFFFD.0 可用。"},
        {{{"min_client_version", std::string(1'000'000, '0') + "9.0.0"}},
         "必须升级到 VORANTIS " + std::string(vorantis::VERSION_TEXT_LIMIT - 1, '0') + "… 或更高版本。"},
        {{{"app_version", "\u3000" "0.5.0\u3000"}}, "有新版本 VORANTIS 0.5.0 可用。"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::evaluate_version(c.record).message(), c.message) << c.message;
}

// A protocol given as the string "1" is accepted above, but "1.0" is no whole number and throws.
TEST(EvaluateVersion, MalformedProtocolVersionThrows) {
    EXPECT_THROW(vorantis::evaluate_version(Json::parse(R"({"protocol_version": "1.0"})")), vorantis::MalformedVersion);
}

using VersionServiceTest = vorantis::test::DevServiceTest;

// The first call adds a slash to the base URL, which must make no difference. The malformed
// protocol that makes evaluate_version throw comes back here as a state.
TEST_F(VersionServiceTest, CheckAgainstTheService) {
    EXPECT_EQ(vorantis::check_server_version(service->base_url() + "/").state(), "ok");
    service->set_version(Json::parse(R"({"protocol_version": 1, "min_client_version": "0.5.0", "download_url": "d"})"));
    const auto required = vorantis::check_server_version(service->base_url());
    EXPECT_EQ(required.state(), "required");
    EXPECT_EQ(required.download_url(), "d");
    service->set_version(Json::parse(R"({"protocol_version": "1.0"})"));
    EXPECT_EQ(vorantis::check_server_version(service->base_url()).state(), "unavailable");

    // The version request never carries credentials.
    const Json requests = service->stats()["requests"];
    // One request for each of the three checks. Without this count an empty list would let the
    // loop below pass unseen.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_FALSE(r["has_authorization"].get<bool>());
}

TEST_F(VersionServiceTest, EveryFailureIsUnavailable) {
    // Asks twice for each set-up: check_server_version turns the failure into a state, while
    // fetch_server_version lets it out as HttpError.
    const auto expect_unavailable = [&](const char* what) {
        EXPECT_EQ(vorantis::check_server_version(service->base_url()).state(), "unavailable") << what;
        EXPECT_THROW(vorantis::fetch_server_version(service->base_url()), vorantis::HttpError) << what;
    };
    service->set_version(Json::array({1, 2}));
    expect_unavailable("a JSON list");
    service->set_version(Json("{not json"));
    expect_unavailable("not JSON");
    vorantis::dev::Faults faults;
    faults.version_status = 500;
    service->set_faults(faults);
    expect_unavailable("HTTP 500");
    // Relies on nothing listening on this local port, so no HTTP answer arrives at all.
    EXPECT_EQ(vorantis::check_server_version("http://127.0.0.1:9").state(), "unavailable");
}

// An empty list is valid JSON but no version record. The exception is caught by hand because its
// exact text matters.
TEST_F(VersionServiceTest, JsonListFailsWithInvalidVersionPayload) {
    service->set_version(Json::array());
    try {
        vorantis::fetch_server_version(service->base_url());
        FAIL() << "no failure";
    } catch (const vorantis::HttpError& e) {
        EXPECT_STREQ(e.what(), "invalid version payload");
    }
}

}  // namespace
