// Event texts shared by list rows and cards.
#include <gtest/gtest.h>

#include "visual/conditions.h"
#include "visual/display.h"

namespace {

using vorantis::Json;
// The expected colours in this file are those of this first theme, so a change in the order of
// THEMES breaks them.
const vorantis::Theme& OBS = vorantis::THEMES[0];

// The markup of one label/value pair as it must appear in obsidian.
std::string pair_markup(const std::string& label, const std::string& value, const std::string& value_color = "#F4F6F8") {
    // Nothing is escaped here: a caller that expects markup to be shown as text has to pass it
    // already escaped, as in "&lt;img src=x&gt;&amp;".
    return "<span style=\"color:#B8C0C8\">" + label + "</span> <span style=\"color:" + value_color + "\">" + value +
           "</span>";
}
// Non-breaking blanks, because HTML would draw a run of ordinary ones as a single blank.
const std::string SEP = "&nbsp;&nbsp;&nbsp;";

// A complete near-limit event with both conditions. It is built anew on each call, so a test can
// change its copy freely.
Json near_event() {
    return Json::parse(R"({"event_type": "NEAR_LIMIT_UP", "strategy": "44A", "extra": {
        "current_pct": 17.62, "limit_pct": 19.99,
        "valid_time_range": {"field": "limitUpTime", "op": ">=", "value": "09:35:00", "logic2": "AND", "op2": "<=",
                             "value2": "10:30:00", "unit": "HH:MM:SS"},
        "max_seal_condition": {"field": "maxSeal", "op": ">=", "value": 5000.0, "unit": "万元", "value_yuan": 50000000.0}}})");
}

TEST(KindStyle, EveryTypeLabelAndColour) {
    // An unknown type is its own label, in grey and not revoked, and case matters: "buy" is
    // unknown. Closing a short has the colour of a purchase and opening one that of a sale. The
    // last column marks the three types that withdraw something.
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        {"BUY", "买入", "#FF4F47", false},         {"SELL", "卖出", "#45C2FF", false},
        {"NEAR_LIMIT_UP", "接近涨停", "#FFB000", false}, {"BUY_CANCEL", "撤单", "#565C64", true},
        {"SELL_REVOKE", "撤回", "#565C64", true},  {"ETF_OPEN_LONG", "开多", "#FF4F47", false},
        {"ETF_CLOSE_LONG", "平多", "#45C2FF", false}, {"ETF_OPEN_SHORT", "开空", "#45C2FF", false},
        {"ETF_CLOSE_SHORT", "平空", "#FF4F47", false}, {"ETF_REVOKE", "撤回", "#565C64", true},
        {"BACKFILL", "补发", "#FFB000", false},     {"NEW_KIND", "NEW_KIND", "#6E7680", false},
        {"", "", "#6E7680", false},                 {"buy", "buy", "#6E7680", false},
    };
    for (const auto& [type, label, colour, revoked] : cases) {
        const auto style = vorantis::kind_style(type);
        EXPECT_EQ(style.label, label) << type;
        // The style holds a token and not a colour; the theme turns it into one.
        EXPECT_EQ(vorantis::color(OBS, style.token), colour) << type;
        EXPECT_EQ(vorantis::is_revoked_kind(type), revoked) << type;
    }
    EXPECT_EQ(vorantis::REVOKED_OPACITY, 0.55);
}

// What an event withdraws is its `revokes` text as it came; any event type may name one.
TEST(WithdrawnTarget, RevokesAsItIsAndNeverItself) {
    // Blanks around the text are kept and the number 17 becomes "17". An event that names its own
    // event_id withdraws nothing, just like one with an empty, null or missing revokes.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"event_type": "BUY_CANCEL", "event_id": "c1", "revokes": "b1"})", "b1"},
        {R"({"event_type": "MYSTERY", "event_id": "c1", "revokes": " b1 "})", " b1 "},
        {R"({"event_type": "BUY_CANCEL", "event_id": "c1", "revokes": ""})", ""},
        {R"({"event_type": "BUY_CANCEL", "event_id": "c1", "revokes": null})", ""},
        {R"({"event_type": "BUY_CANCEL", "event_id": "c1"})", ""},
        {R"({"event_type": "BUY_CANCEL", "event_id": "c1", "revokes": "c1"})", ""},
        {R"({"event_type": "BUY_CANCEL", "revokes": 17})", "17"},
    };
    for (const auto& [text, target] : cases)
        EXPECT_EQ(vorantis::withdrawn_target(Json::parse(text)), target) << text;
}

TEST(DetailHtml, OrdinaryAndNearLimitLines) {
    // An ordinary line joins the strategy, the position for a BUY and the price, leaving out what
    // is empty. With a current_pct a near-limit event shows the two percentages in their place, a
    // missing limit counting as 0.00%; without one it falls back to the ordinary line.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"event_type": "BUY", "strategy": "32A", "extra": {}})", pair_markup("策略", "32A") + SEP + pair_markup("仓位", "1/6")},
        {R"({"event_type": "SELL", "strategy": "", "extra": {"price": 5.64}})", pair_markup("价格", "5.64")},
        {R"({"event_type": "ETF_OPEN_LONG", "extra": {"price": 3.626}})", pair_markup("价格", "3.626")},
        {R"({"event_type": "BUY", "extra": {"price": 12}})", pair_markup("仓位", "1/6") + SEP + pair_markup("价格", "12")},
        {R"({"event_type": "SELL", "extra": {"price": null}})", ""},
        {R"({"event_type": "SELL_REVOKE"})", ""},
        {R"({"event_type": "NEAR_LIMIT_UP", "strategy": "44A", "extra": {"current_pct": 17.62}})",
         pair_markup("涨幅", "17.62%", "#FF4F47") + SEP + pair_markup("涨停", "0.00%", "#FF4F47")},
        {R"({"event_type": "NEAR_LIMIT_UP", "strategy": "44A", "extra": {"price": 9.9}})",
         pair_markup("策略", "44A") + SEP + pair_markup("价格", "9.9")},
        // Strategy names are outside input: markup in them is shown as text.
        {R"({"event_type": "SELL", "strategy": "<img src=x>&"})", pair_markup("策略", "&lt;img src=x&gt;&amp;")},
    };
    for (const auto& [event, html] : cases) EXPECT_EQ(vorantis::detail_html(Json::parse(event), OBS), html) << event;
    // The strategy "44A" of this event does not appear, because the percentages replace the
    // ordinary line.
    EXPECT_EQ(vorantis::detail_html(near_event(), OBS),
              pair_markup("涨幅", "17.62%", "#FF4F47") + SEP + pair_markup("涨停", "19.99%", "#FF4F47"));
}

TEST(DetailHtml, MalformedFiguresShowADashAndKeepTheLine) {
    // Null and unreadable are different: a null limit_pct counts as zero, while "abc" or an object
    // shows "--". Text that holds a number is read as one, so " 9.5 " gives "9.50%" and the price
    // "5.60" gives "5.6". An extra that is not an object is treated as having no fields.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"event_type": "NEAR_LIMIT_UP", "extra": {"current_pct": "abc", "limit_pct": {"x": 1}}})",
         pair_markup("涨幅", "--%", "#FF4F47") + SEP + pair_markup("涨停", "--%", "#FF4F47")},
        {R"({"event_type": "NEAR_LIMIT_UP", "extra": {"current_pct": " 9.5 ", "limit_pct": null}})",
         pair_markup("涨幅", "9.50%", "#FF4F47") + SEP + pair_markup("涨停", "0.00%", "#FF4F47")},
        {R"({"event_type": "NEAR_LIMIT_UP", "strategy": "44A", "extra": {"current_pct": null}})", pair_markup("策略", "44A")},
        {R"({"event_type": "SELL", "extra": {"price": "n/a"}})", pair_markup("价格", "--")},
        {R"({"event_type": "SELL", "extra": {"price": [5]}})", pair_markup("价格", "--")},
        {R"({"event_type": "SELL", "extra": {"price": "5.60"}})", pair_markup("价格", "5.6")},
        {R"({"event_type": "BUY", "strategy": "32A", "extra": "junk"})", pair_markup("策略", "32A") + SEP + pair_markup("仓位", "1/6")},
    };
    for (const auto& [event, html] : cases) EXPECT_EQ(vorantis::detail_html(Json::parse(event), OBS), html) << event;
}

TEST(ConditionsHtml, NearLimitOnly) {
    // The seconds are dropped from both times, and 5000.0 is written without its fraction.
    EXPECT_EQ(vorantis::conditions_html(near_event(), OBS),
              pair_markup("时段", "09:35 ~ 10:30") + SEP + pair_markup("封单", "≥ 5000万"));
    // The same conditions under another event type give nothing, so the type decides and not the
    // presence of the fields.
    Json sell = near_event();
    sell["event_type"] = "SELL";
    EXPECT_EQ(vorantis::conditions_html(sell, OBS), "");
    // With one condition left there must be no separator before or after it.
    Json seal_only = near_event();
    seal_only["extra"]["valid_time_range"] = nullptr;
    EXPECT_EQ(vorantis::conditions_html(seal_only, OBS), pair_markup("封单", "≥ 5000万"));
    Json broken_window = near_event();
    // A window of the wrong JSON type is skipped by itself and does not take the seal condition
    // with it.
    broken_window["extra"]["valid_time_range"] = Json::array({1});
    EXPECT_EQ(vorantis::conditions_html(broken_window, OBS), pair_markup("封单", "≥ 5000万"));
    Json none = near_event();
    // One condition is removed and the other set to null; both count as absent.
    none["extra"].erase("valid_time_range");
    none["extra"]["max_seal_condition"] = nullptr;
    EXPECT_EQ(vorantis::conditions_html(none, OBS), "");
    // This function takes the event's extra part, not the event, and copes with one that is not an
    // object.
    EXPECT_TRUE(vorantis::near_limit_conditions(none["extra"]).empty());
    EXPECT_TRUE(vorantis::near_limit_conditions(Json::array()).empty());
    Json markup = near_event();
    // An operator it does not know is passed on as it is, so it must be escaped on the way into
    // the markup.
    markup["extra"]["valid_time_range"] = Json{{"op", "<b>"}, {"value", "09:35"}};
    EXPECT_NE(vorantis::conditions_html(markup, OBS).find("&lt;b&gt; 09:35"), std::string::npos);
}

TEST(FormatTimeRange, Cases) {
    // With two values the operators are dropped and "~" joins the times. With one, ">=" and "<="
    // become "≥" and "≤", and others stay as they are. Without a first value the result is empty,
    // even if value2 is there.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"op": ">=", "value": "09:35:00", "op2": "<=", "value2": "10:30:00"})", "09:35 ~ 10:30"},
        {R"({"op": ">=", "value": "09:35:00"})", "≥ 09:35"},
        {R"({"value": "09:35:00"})", "09:35"},
        {R"({"op": ">", "value": "09:35:00"})", "> 09:35"},
        {R"({"op": "<=", "value": "14:50:00", "value2": null})", "≤ 14:50"},
        {R"({"op": ">=", "value": null, "value2": "10:30:00"})", ""},
        {R"({"op": ">="})", ""},
        {"[]", ""},
        {"null", ""},
    };
    for (const auto& [cond, text] : cases) EXPECT_EQ(vorantis::format_time_range(Json::parse(cond)), text) << cond;
}

TEST(FormatMaxSeal, Cases) {
    // The unit "万元" is shortened to "万", while "元" or null adds nothing. Zero is a real amount and
    // is shown. Text is read as a number, " 3e3 " giving 3000, but infinity and "1e999", which is
    // too large for a double, give an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"op": ">=", "value": 5000.0, "unit": "万元"})", "≥ 5000万"},
        {R"({"op": ">=", "value": 5000.5, "unit": "万元"})", "≥ 5000.5万"},
        {R"({"value": 5000, "value2": 8000, "unit": "万元"})", "5000万 ~ 8000万"},
        {R"({"value": 5000, "unit": "元"})", "5000"},
        {R"({"op": ">=", "value": 0, "unit": "万元"})", "≥ 0万"},
        {R"({"value": "abc", "unit": "万元"})", ""},
        {R"({"value": null, "unit": "万元"})", ""},
        {R"({"value": " 3e3 ", "unit": null})", "3000"},
        {R"({"value": "inf", "unit": "万元"})", ""},
        {R"({"value": "1e999", "unit": "万元"})", ""},
        {R"({"value": 1234567.5, "unit": "万元"})", "1.23457e+06万"},
        {"5", ""},
    };
    for (const auto& [cond, text] : cases) EXPECT_EQ(vorantis::format_max_seal(Json::parse(cond)), text) << cond;
}

TEST(ClockAndAmount, Cases) {
    // Zero, false, null and the empty text all count as no time, but 935 is shown. Lengths go by
    // characters, not bytes: "时间:00:00" has eight and loses the last three, while "9:35:00" has
    // seven and stays whole.
    const std::pair<const char*, const char*> clocks[] = {
        {"\"9:35:00\"", "9:35:00"}, {"\"09:35\"", "09:35"}, {"0", ""},       {"0.0", ""},
        {"false", ""},              {"null", ""},           {"\"\"", ""},    {"\" 10:30:00 \"", "10:30"},
        {"935", "935"},             {"\"时间:00:00\"", "时间:00"},
    };
    for (const auto& [value, text] : clocks) EXPECT_EQ(vorantis::clock(Json::parse(value)), text) << value;
    // Any unit other than the known one is left off instead of being printed.
    EXPECT_EQ(vorantis::amount(Json(12), "元元"), "12");
    // Negative zero must not show its sign.
    EXPECT_EQ(vorantis::amount(Json(-0.0), "万"), "0万");
    // A boolean is not taken for the number 1.
    EXPECT_EQ(vorantis::amount(Json(true), "万"), "");
}

TEST(NumberNotations, FixedAndGeneral) {
    // Always two decimals, rounded: 9.999 carries over to "10.00".
    const std::pair<double, const char*> fixed[] = {{17.62, "17.62"}, {20, "20.00"}, {9.999, "10.00"}, {0, "0.00"}};
    for (const auto& [v, text] : fixed) EXPECT_EQ(vorantis::fixed2(v), text) << v;
    // Six significant digits without trailing zeros, so 1234.5678 gives "1234.57". Very large and
    // very small values switch to an exponent.
    const std::pair<double, const char*> general[] = {{3.626, "3.626"}, {5.64, "5.64"}, {10.0, "10"}, {12, "12"},
                                                      {1234.5678, "1234.57"}, {1234567.0, "1.23457e+06"},
                                                      {0.00001, "1e-05"}};
    for (const auto& [v, text] : general) EXPECT_EQ(vorantis::general(v), text) << v;
}

TEST(DisplayCopy, TextsAreBoundedOneLineAndValidTheRestUntouched) {
    const std::string long_name(100000, 'A');
    // The bytes text ends in a lead byte without its continuation and a byte that UTF-8 never
    // uses; each of them becomes its own U+FFFD. The nested extra shows that objects and lists
    // inside the event are treated too.
    const Json event{{"seq", 7},
                     {"price", 5.62},
                     {"ok", true},
                     {"none", nullptr},
                     {"code", "6003\n53\x1b[2J"},
                     {"name", long_name},
                     {"bytes", "ab\xE6\xFF"},
                     {"extra", {{"strategy", std::string(300, 'Z')}, {"list", {"x\ty", 1}}}}};
    const Json shown = vorantis::display_copy(event);
    struct Case {
        Json got;
        Json want;
    };
    // A cut text is one less than the limit plus the ellipsis, so it is exactly as long as the
    // limit allows. The first code literal is split after \xBD because a hex escape would
    // otherwise take the digits 53 as its own.
    const Case cases[] = {
        {shown["seq"], 7},
        {shown["price"], 5.62},
        {shown["ok"], true},
        {shown["none"], nullptr},
        {shown["code"], "6003\xEF\xBF\xBD" "53\xEF\xBF\xBD[2J"},  // U+FFFD for each control character
        {shown["name"], std::string(vorantis::DISPLAY_TEXT_LIMIT - 1, 'A') + "…"},
        {shown["bytes"], "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {shown["extra"]["strategy"], std::string(vorantis::DISPLAY_TEXT_LIMIT - 1, 'Z') + "…"},
        {shown["extra"]["list"], Json::array({"x\xEF\xBF\xBDy", 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // Compares the number of keys.
    EXPECT_EQ(shown.size(), event.size());  // same keys, same order
    EXPECT_EQ(event["name"], long_name);    // the original is left alone
}

TEST(DisplayCode, InvisibleCharactersGoTheRestStaysInOrder) {
    // The limit counts characters and includes the ellipsis. It applies after the invisible
    // characters are removed: a code of exactly the limit followed by a zero-width space is shown
    // whole.
    const std::string cut = std::string(vorantis::DISPLAY_CODE_LIMIT - 1, '6') + "…";
    const struct {
        const char* what;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"plain", "600353", "600353"},
        {"empty", "", ""},
        {"zero-width spaces", "6\u200b0\u200b0353", "600353"},
        {"joiners, word joiner, soft hyphen, byte-order mark", "\uFEFF6\u200c0\u200d0\u20603\u00AD53",
         "600353"},
        {"directional marks and embeddings", "\u200E\u200F\u202A6\u202B0\u202C0\u202D3\u202E53", "600353"},
        {"isolates and the Arabic letter mark", "\u20666\u20670\u20680\u2069\u061C353", "600353"},
        {"tag characters beyond the BMP", "600353\U000E0001\U000E0041", "600353"},
        {"control characters", "6003\n53\x1b\t\x7f\u0085", "600353"},
        {"line separator", "600\u2028353", "600353"},
        {"Hebrew letter kept, in place", "600\u05D0353", "600\u05D0353"},
        {"Arabic letter kept", "\u0627600353", "\u0627600353"},
        {"full-width digits are visible", "６００３５３", "６００３５３"},
        {"blank is visible", "600 353", "600 353"},
        {"invalid bytes show",
         "600\xFF"
         "353",
         "600\uFFFD353"},
        {"over-long", std::string(1000, '6'), cut},
        {"over-long once the invisible ones are gone",
         std::string(vorantis::DISPLAY_CODE_LIMIT, '6') + "\u200b",
         std::string(vorantis::DISPLAY_CODE_LIMIT, '6')},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::display_code(c.raw), c.shown) << c.what;
}

TEST(DisplayCode, DrawnAsOneLeftToRightRun) {
    // The isolate U+2066 goes outside and the override U+202D inside, and they are closed in
    // reverse order. The override keeps the Hebrew letter from reordering the digits around it.
    EXPECT_EQ(vorantis::left_to_right_run("600\u05D0353"), "\u2066\u202D600\u05D0353\u202C\u2069");
    // The added marks are themselves invisible characters, so display_code removes them and
    // returns the bare code.
    EXPECT_EQ(vorantis::display_code(vorantis::left_to_right_run("600353")),
              "600353");  // nothing of it is copied
}

}  // namespace

