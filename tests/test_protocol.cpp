// Field readers, number forms, URLs and the text helpers they stand on.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "common/text.h"
#include "service/candidates.h"
#include "service/health.h"
#include "service/protocol.h"
#include "service/receiver.h"
#include "service/version_check.h"
#include "support/dev_fixture.h"

using vorantis::Json;
using vorantis::test::TOKEN;

namespace {

TEST(ReadInt, ReadsByTheWireRules) {
    // The record's "seq" value ("" for an absent key) and what it reads as; nullopt: malformed.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"", 0}, {"null", 0}, {"false", 0}, {"0", 0}, {"\"\"", 0}, {"17", 17}, {"-3", -3}, {"17.9", 17},
        {"-17.9", -17}, {"\"17\"", 17}, {"\" +17 \"", 17}, {"\"-5\"", -5}, {"9223372036854775807", INT64_MAX},
        {"\"9223372036854775807\"", INT64_MAX},
        {"true", std::nullopt}, {"\"abc\"", std::nullopt}, {"\"1.0\"", std::nullopt}, {"\"+-1\"", std::nullopt},
        {"\"  \"", std::nullopt}, {"[1]", std::nullopt}, {"{}", std::nullopt},
        {"9223372036854775808", std::nullopt}, {"\"9223372036854775808\"", std::nullopt}, {"1e30", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        const Json record = std::string(json).empty() ? Json::object() : Json::parse(std::string("{\"seq\":") + json + "}");
        EXPECT_EQ(vorantis::read_int(record, "seq"), expected) << json;
    }
}

TEST(ReadText, AbsentNullNumberAndText) {
    const Json r = Json::parse(R"({"a": null, "b": 600353, "c": "旭光电子", "d": 17.5, "e": true, "f": ""})");
    EXPECT_EQ(vorantis::read_text(r, "missing"), "");
    EXPECT_EQ(vorantis::read_text(r, "a"), "");
    EXPECT_EQ(vorantis::read_text(r, "b"), "600353");
    EXPECT_EQ(vorantis::read_text(r, "c"), "旭光电子");
    EXPECT_EQ(vorantis::read_text(r, "d"), "17.5");
    EXPECT_EQ(vorantis::read_text(r, "e"), "true");
    EXPECT_EQ(vorantis::read_text(r, "f"), "");
    EXPECT_EQ(vorantis::read_text(Json::array(), "a"), "");
}

TEST(ReadExtra, AnythingButAnObjectIsEmpty) {
    for (const char* value : {"[1,2]", "3", "null", "\"x\""}) {
        const Json r = Json::parse(std::string(R"({"extra": )") + value + "}");
        EXPECT_EQ(vorantis::read_extra(r), Json::object()) << value;
    }
    EXPECT_EQ(vorantis::read_extra(Json::object()), Json::object());
    const Json r = Json::parse(R"({"extra": {"price": 5.62, "sheet": "5MDATA"}})");
    EXPECT_EQ(vorantis::read_extra(r).dump(), R"({"price":5.62,"sheet":"5MDATA"})");
}

TEST(FormatNumber, IntegersPlainOtherNumbersShortestRoundTrip) {
    const std::pair<const char*, const char*> cases[] = {
        {"18", "18"},
        {"-7", "-7"},
        {"18.0", "18.0"},
        {"17.62", "17.62"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"9.5", "9.5"},
        {"19.99", "19.99"},
        {"5000.0", "5000.0"},
        {"50000000.0", "50000000.0"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"1e16", "1e+16"},
        {"123456789012345.6", "123456789012345.6"},
        {"-0.5", "-0.5"},
        {"18446744073709551615", "18446744073709551615"},
        {"\"17.620\"", "17.620"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(vorantis::format_number(Json::parse(input)), expected) << input;
    }
}

TEST(Urls, TrailingSlashesGoOthersStay) {
    EXPECT_EQ(vorantis::stream_url("http://127.0.0.1:8000//", 0), "http://127.0.0.1:8000/api/v1/stream?since=0");
    EXPECT_EQ(vorantis::stream_url("https://h.example/base/", 120), "https://h.example/base/api/v1/stream?since=120");
    EXPECT_EQ(vorantis::endpoint_url("http://h:1", vorantis::VERSION_PATH), "http://h:1/api/v1/version");
    EXPECT_EQ(vorantis::bearer_value(""), "Bearer ");
    EXPECT_EQ(vorantis::bearer_value("abc"), "Bearer abc");
}

// --- server addresses ---------------------------------------------------------------------

constexpr const char* NEEDS_SCHEME = "服务器地址必须以 http:// 或 https:// 开头：";
constexpr const char* NEEDS_HOST = "服务器地址缺少主机名：";

TEST(ServerUrl, OnlyHttpAndHttpsWithAHost) {
    const struct {
        const char* url;
        const char* problem;  // nullptr: accepted
    } cases[] = {
        {"http://127.0.0.1:8000", nullptr},
        {"https://signals.example.com/base/", nullptr},
        {"HTTPS://Signals.Example.com", nullptr},
        {"hTtP://[::1]:8000", nullptr},
        {"http://user:secret@h.example", nullptr},
        {"127.0.0.1:8000", NEEDS_SCHEME},  // libcurl reads it as plain HTTP
        {"localhost", NEEDS_SCHEME},
        {"signals.example.com/api", NEEDS_SCHEME},
        {"ftp://h.example/x", NEEDS_SCHEME},
        {"file:///etc/passwd", NEEDS_SCHEME},
        {"httpx://h.example", NEEDS_SCHEME},
        {"//h.example", NEEDS_SCHEME},
        {"http:/h.example", NEEDS_SCHEME},
        {" http://h.example", NEEDS_SCHEME},
        {"127.0.0.1:8000/?next=http://h.example", NEEDS_SCHEME},
        {"", NEEDS_SCHEME},
        {"http://", NEEDS_HOST},
        {"https://:8443/x", NEEDS_HOST},
        {"http://user@/x", NEEDS_HOST},
        {"http://[]:80", NEEDS_HOST},
        {"http://[::1", NEEDS_HOST},
        {"https://?q=1", NEEDS_HOST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto problem = vorantis::server_url_problem(c.url);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt);
            EXPECT_NO_THROW(vorantis::check_server_url(c.url));
            continue;
        }
        EXPECT_EQ(problem, std::string(c.problem) + c.url);
        try {
            vorantis::check_server_url(c.url);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), std::string(c.problem) + c.url);
        }
    }
}

TEST(ServerUrl, RefusedAddressIsQuotedOnOneShortLine) {
    const std::string url = "\x1b[2J" + std::string(5000, 'a') + "\n\u202Eb";
    const std::string problem = vorantis::server_url_problem(url).value();
    EXPECT_TRUE(problem.starts_with(NEEDS_SCHEME)) << problem;
    EXPECT_EQ(problem.find_first_of("\x1b\n"), std::string::npos);
    EXPECT_LE(vorantis::code_point_count(problem), vorantis::code_point_count(NEEDS_SCHEME) + 200);
}

TEST(ServerUrl, PlainHttpWarningOnlyForAnotherMachine) {
    const auto warns = [](const char* host) {
        return "警告：访问令牌将通过未加密的 HTTP 发送到 " + std::string(host) + "，请改用 https://";
    };
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://127.0.0.1:8000", std::nullopt},
        {"http://127.255.3.4/", std::nullopt},
        {"http://LOCALHOST:1", std::nullopt},
        {"http://[::1]:8000/base", std::nullopt},
        {"http://user@127.0.0.1:8000", std::nullopt},
        {"https://signals.example.com", std::nullopt},
        {"https://10.0.0.5:8443", std::nullopt},
        {"127.0.0.1:8000", std::nullopt},  // refused outright, not warned about
        {"http://signals.example.com:8000/x", warns("signals.example.com")},
        {"HTTP://10.0.0.5", warns("10.0.0.5")},
        {"http://128.0.0.1", warns("128.0.0.1")},
        {"http://127.0.0.256", warns("127.0.0.256")},
        {"http://127.1", warns("127.1")},
        {"http://127.0.0.1.evil.example/", warns("127.0.0.1.evil.example")},
        {"http://127.0.0.1@evil.example/", warns("evil.example")},
        {"http://localhost.evil.example:8000", warns("localhost.evil.example")},
        {"http://[::2]:8000", warns("::2")},
    };
    for (const auto& [url, warning] : cases) EXPECT_EQ(vorantis::plain_http_warning(url), warning) << url;
}

TEST(ServerUrl, RedirectsFromHttpsStayOnHttps) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.example/api/v1/stream?since=0", "https"},
        {"HTTPS://h.example", "https"},
        {"http://h.example/api/v1/stream?since=0", "http,https"},
        {"http://h.example/?next=https://x", "http,https"},
    };
    for (const auto& [url, protocols] : cases) EXPECT_EQ(vorantis::redirect_protocols_for(url), protocols) << url;
}

using ServerUrlServiceTest = vorantis::test::DevServiceTest;

// libcurl would guess plain HTTP for "host:port" and reach the service; every request refuses first.
TEST_F(ServerUrlServiceTest, EveryRequestRefusesAnAddressWithoutScheme) {
    const std::string bare = "127.0.0.1:" + std::to_string(service->port());
    const std::string expected = NEEDS_SCHEME + bare;
    vorantis::HttpClient client;
    const auto refused = [&](const char* what, const std::function<void()>& request,
                             const std::string& quoted = "") {
        try {
            request();
            ADD_FAILURE() << what << ": no failure";
        } catch (const vorantis::HttpError& e) {
            EXPECT_EQ(e.status(), 0) << what;
            const std::string start = quoted.empty() ? expected : NEEDS_SCHEME + quoted;
            EXPECT_TRUE(std::string(e.what()).starts_with(start)) << what << ": " << e.what();
        }
    };
    refused("version", [&] { vorantis::fetch_server_version(bare); });
    refused("health", [&] { vorantis::fetch_health(bare, client); });
    refused("candidates", [&] { vorantis::fetch_candidates(bare, TOKEN, client); });
    refused("stream", [&] {
        vorantis::SignalReceiver receiver(bare, TOKEN);
        receiver.set_timeouts(5, 5);  // a guessed connection would otherwise wait 180 s for a byte
        receiver.connect_once();
    });
    const std::string ftp = "ftp://" + bare + "/x";
    refused("ftp", [&] { client.get({ftp, {}, 5, 5}); }, ftp);
    EXPECT_TRUE(service->stats()["requests"].empty());
    EXPECT_EQ(vorantis::check_server_version(bare).state(), "unavailable");

    // The scheme is case-insensitive.
    EXPECT_EQ(vorantis::fetch_server_version("HTTP://" + bare)["protocol_version"], 1);
}

TEST(ParseObject, OnlyObjectsPass) {
    EXPECT_TRUE(vorantis::parse_object(R"({"seq": 1})"));
    for (const char* bad : {"[1,2]", "42", "{broken", "", "\"text\"", "null"}) {
        EXPECT_FALSE(vorantis::parse_object(bad)) << bad;
    }
}

TEST(Utf8Text, CodePointsAndReplacement) {
    EXPECT_EQ(vorantis::code_point_count("09:35:12旭光"), 10u);
    EXPECT_EQ(vorantis::code_point_slice("２０２６-09-04T09:35:12+08:00", 11, 8), "09:35:12");
    EXPECT_EQ(vorantis::to_valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(vorantis::to_valid_utf8("旭光"), "旭光");
}

TEST(Utf8Text, HelpersAreSafeOnAnyBytes) {
    // A cut multi-byte character at the end used to be read past.
    EXPECT_EQ(vorantis::code_point_slice("ab\xE6", 2, 5), "\uFFFD");
    EXPECT_EQ(vorantis::code_point_count("ab\xE6"), 3u);
    EXPECT_EQ(vorantis::code_point_slice("\xE6\x97", 0, 1), "\uFFFD");
    EXPECT_EQ(vorantis::code_point_count("\xff\xfe\xfd"), 3u);
    EXPECT_EQ(vorantis::code_point_slice("旭光电子", 1, 2), "光电");
    EXPECT_EQ(vorantis::code_point_slice("旭光", 5, 2), "");
}

TEST(Utf8Text, BoundedAndPrintable) {
    EXPECT_EQ(vorantis::bounded("旭光电子", 4), "旭光电子");
    EXPECT_EQ(vorantis::bounded("旭光电子", 3), "旭光…");
    EXPECT_EQ(vorantis::printable("a\nb\rc\td\x1b[0m\x7f\u0085\u2028e"), "a\uFFFDb\uFFFDc\uFFFDd\uFFFD[0m\uFFFD\uFFFD\uFFFDe");
    EXPECT_EQ(vorantis::printable("旭光 32A"), "旭光 32A");
}

TEST(Utf8Text, PrintableReplacesBidirectionalControls) {
    // "\u202E353006" displays as "600353": every bidirectional control goes, its neighbours stay.
    const std::pair<char32_t, bool> cases[] = {
        {0x061C, true},  {0x200E, true},  {0x200F, true},  {0x202A, true},  {0x202B, true},
        {0x202C, true},  {0x202D, true},  {0x202E, true},  {0x2066, true},  {0x2067, true},
        {0x2068, true},  {0x2069, true},  {0x061B, false}, {0x200D, false}, {0x2010, false},
        {0x2029, true},  {0x202F, false}, {0x2065, false}, {0x206A, false}, {0x05D0, false},
    };
    for (const auto& [code_point, replaced] : cases) {
        const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
        const std::string c =
            code_point < 0x800
                ? std::string{byte(0xC0 | (code_point >> 6)), byte(0x80 | (code_point & 0x3F))}
                : std::string{byte(0xE0 | (code_point >> 12)), byte(0x80 | ((code_point >> 6) & 0x3F)),
                              byte(0x80 | (code_point & 0x3F))};
        const std::string text = "60" + c + "0353";
        EXPECT_EQ(vorantis::printable(text), replaced ? "60\uFFFD0353" : text)
            << std::hex << static_cast<std::uint32_t>(code_point);
    }
    EXPECT_EQ(vorantis::printable("\u202E353006\u202C 旭光"), "\uFFFD353006\uFFFD 旭光");
}

TEST(Utf8Text, TrimRemovesUnicodeWhiteSpace) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  32A\t", "32A"},
        {"\u300032A\u3000", "32A"},        // ideographic space, as Chinese input methods type it
        {"\u00a0月股\u2003", "月股"},        // no-break and em spaces
        {"\u3000", ""},
        {"32A\u200b", "32A\u200b"},          // a zero-width space is not white space
        {" \xff ", "\xff"},                 // invalid bytes: ASCII blanks only
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::trim(c.in), c.out) << c.in;
    EXPECT_EQ(vorantis::parse_decimal_int("\u3000" "42\u3000"), 42);
}

}  // namespace
