// The development service's own endpoints, reached over HTTP as a demo or a script would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "service/http.h"
#include "support/dev_fixture.h"

namespace {

using vorantis::Json;
using vorantis::test::TOKEN;

using DevServiceHttpTest = vorantis::test::DevServiceTest;

Json get_json(const std::string& url, const std::string& token = "") {
    vorantis::HttpClient client;
    vorantis::HttpRequest request{url, {}, 5, 5};
    if (!token.empty()) request.headers.push_back("Authorization: Bearer " + token);
    return Json::parse(client.get(request));
}

TEST_F(DevServiceHttpTest, AdminInjectsRebuildsAndServesRecords) {
    httplib::Client admin("127.0.0.1", service->port());
    auto r = admin.Post("/admin/events", R"([{"event_type": "BUY"}, {"event_type": "SELL", "seq": 10}, {"event_type": "BUY"}])",
                        "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(Json::parse(r->body)["positions"], Json::parse("[1, 10, 11]"));

    const Json health = get_json(service->base_url() + "/api/v1/health");
    EXPECT_EQ(health["max_seq"], 11);
    const std::string instance = health["instance_id"];
    EXPECT_FALSE(instance.empty());

    r = admin.Post("/admin/rebuild", "", "application/json");
    ASSERT_TRUE(r);
    const Json rebuilt = get_json(service->base_url() + "/api/v1/health");
    EXPECT_EQ(rebuilt["max_seq"], 0);
    EXPECT_NE(rebuilt["instance_id"], instance);

    admin.Post("/admin/candidates", R"({"items": [{"strategy": "32A", "code": "600865", "name": "百大集团"}]})",
               "application/json");
    const Json snapshot = get_json(service->base_url() + "/api/v1/candidates", TOKEN);
    EXPECT_EQ(snapshot["revision"], 1);
    EXPECT_EQ(snapshot["items"][0]["name"], "百大集团");
    EXPECT_THROW(get_json(service->base_url() + "/api/v1/candidates", "wrong"), vorantis::HttpError);

    r = admin.Post("/admin/faults", "{not json", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

TEST_F(DevServiceHttpTest, DemoDayHoldsEveryEventType) {
    service->load_demo_day("20260904");
    service->set_faults({});
    std::set<std::string> types;
    bool nameless_sell = false;
    bool both_conditions = false;
    httplib::Client admin("127.0.0.1", service->port());
    const auto stats = Json::parse(admin.Get("/admin/stats")->body);
    EXPECT_EQ(stats["max_seq"], 15);
    // Read the replayed day from the stream itself.
    vorantis::HttpClient client;
    vorantis::HttpRequest request{service->base_url() + "/api/v1/stream?since=0", {"Authorization: Bearer " + std::string(TOKEN)}, 5, 5};
    std::string body;
    std::atomic<bool> stop{false};
    client.stream(request, {}, [&](std::string_view bytes) {
        body.append(bytes);
        if (std::count(body.begin(), body.end(), '\n') >= 45) stop = true;  // 15 events, 3 lines each
    }, &stop);
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("data: ")) continue;
        const Json e = Json::parse(line.substr(6));
        types.insert(e["event_type"]);
        if (e["event_type"] == "SELL" && e["name"] == "") nameless_sell = true;
        if (e["event_type"] == "NEAR_LIMIT_UP" && e["extra"]["valid_time_range"].is_object() &&
            e["extra"]["max_seal_condition"].is_object())
            both_conditions = true;
    }
    EXPECT_EQ(types, (std::set<std::string>{"BUY", "SELL", "BUY_CANCEL", "SELL_REVOKE", "NEAR_LIMIT_UP", "ETF_OPEN_LONG",
                                            "ETF_CLOSE_LONG", "ETF_OPEN_SHORT", "ETF_CLOSE_SHORT", "ETF_REVOKE"}));
    EXPECT_TRUE(nameless_sell);
    EXPECT_TRUE(both_conditions);
}

}  // namespace
