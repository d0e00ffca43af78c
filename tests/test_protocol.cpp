// Field readers, number forms, URLs and the text helpers they stand on.
#include <gtest/gtest.h>

#include "common/text.h"
#include "service/protocol.h"

using vorantis::Json;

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
