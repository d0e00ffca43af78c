// The development service's own endpoints, reached over HTTP as a demo or a script would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "common/text.h"
#include "service/http.h"
#include "support/dev_admin.h"
#include "support/dev_fixture.h"
#include "support/file_modes.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using vorantis::Json;
using vorantis::test::TOKEN;

using DevServiceHttpTest = vorantis::test::DevServiceTest;

// An empty token sends no Authorization header, which is how the open endpoints are read. A
// refused request does not come back as JSON: the get throws HttpError, and tests with a wrong
// token rely on that.
Json get_json(const std::string& url, const std::string& token = "") {
    vorantis::HttpClient client;
    vorantis::HttpRequest request{url, {}, 5, 5};
    if (!token.empty()) request.headers.push_back("Authorization: Bearer " + token);
    return Json::parse(client.get(request));
}

TEST_F(DevServiceHttpTest, AdminInjectsRebuildsAndServesRecords) {
    auto admin = vorantis::test::admin_client(*service);
    auto r = admin.Post("/admin/events", R"([{"event_type": "BUY"}, {"event_type": "SELL", "seq": 10}, {"event_type": "BUY"}])",
                        "application/json");
    ASSERT_TRUE(r);
    // An event without a seq takes the next one after the highest so far: 1 on the empty service,
    // then 10 as given, then 11. The gap from 2 to 9 stays unused.
    EXPECT_EQ(Json::parse(r->body)["positions"], Json::parse("[1, 10, 11]"));

    const Json health = get_json(service->base_url() + "/api/v1/health");
    EXPECT_EQ(health["max_seq"], 11);
    // Kept as a string of its own, since the id has to be compared after the rebuild has replaced
    // it.
    const std::string instance = health["instance_id"];
    EXPECT_FALSE(instance.empty());

    r = admin.Post("/admin/rebuild", "", "application/json");
    ASSERT_TRUE(r);
    // A rebuild shows in two ways: the seq goes from 11 back to 0, and the instance id changes.
    // The seq alone would look like a service that never had an event.
    const Json rebuilt = get_json(service->base_url() + "/api/v1/health");
    EXPECT_EQ(rebuilt["max_seq"], 0);
    EXPECT_NE(rebuilt["instance_id"], instance);

    admin.Post("/admin/candidates", R"({"items": [{"strategy": "32A", "code": "600865", "name": "百大集团"}]})",
               "application/json");
    // Unlike health, the candidates want the bearer token. The first list posted is revision 1.
    const Json snapshot = get_json(service->base_url() + "/api/v1/candidates", TOKEN);
    EXPECT_EQ(snapshot["revision"], 1);
    EXPECT_EQ(snapshot["items"][0]["name"], "百大集团");
    EXPECT_THROW(get_json(service->base_url() + "/api/v1/candidates", "wrong"), vorantis::HttpError);

    r = admin.Post("/admin/faults", "{not json", "application/json");
    // The result is true as soon as an answer arrived, whatever its status. Broken JSON must get a
    // proper 400, not a dropped connection.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

// A web page the user has open is a loopback peer too: it may post forms, and with a host name
// re-pointed at 127.0.0.1 (DNS rebinding) read answers. Only requests meant for the admin
// interface are taken.
TEST_F(DevServiceHttpTest, AdminTakesOnlyJsonRequestsAddressedToItself) {
    // The port differs from run to run, so the Host and Origin values that must match it are put
    // together here.
    const std::string port = std::to_string(service->port());
    const std::string json = "application/json";
    const struct {
        const char* what;
        httplib::Headers headers;
        std::string content_type;
        int status;
        // Last in the struct and with a default, so that only the multipart row has to bring a
        // body of its own.
        std::string body = R"({"event_type": "BUY"})";
    } cases[] = {
        {"JSON", {}, json, 200},
        {"JSON with a charset", {}, "Application/JSON; charset=utf-8", 200},
        {"its own origin", {{"Origin", "http://127.0.0.1:" + port}}, json, 200},
        {"its own origin by name", {{"Origin", "http://localhost:" + port}}, json, 200},
        {"addressed as localhost", {{"Host", "LOCALHOST:" + port}}, json, 200},
        {"addressed as [::1]", {{"Host", "[::1]:" + port}}, json, 200},
        {"form post", {}, "application/x-www-form-urlencoded", 415},
        {"multipart form post", {}, "multipart/form-data; boundary=x", 415,
         "--x\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n{\"event_type\": \"BUY\"}\r\n--x--\r\n"},
        {"plain text", {}, "text/plain", 415},
        {"JSON-looking type", {}, "application/jsonx", 415},
        {"another site's page", {{"Origin", "http://evil.example"}}, json, 403},
        {"a page on another local port", {{"Origin", "http://127.0.0.1:1"}}, json, 403},
        {"an opaque origin", {{"Origin", "null"}}, json, 403},
        {"an https origin", {{"Origin", "https://127.0.0.1:" + port}}, json, 403},
        {"a rebound host name", {{"Host", "evil.example:" + port}}, json, 403},
        {"loopback on another port", {{"Host", "127.0.0.1:1"}}, json, 403},
        {"loopback without the port", {{"Host", "127.0.0.1"}}, json, 403},
    };
    // This client's requests pass the secret check, so a refusal below comes from the content
    // type, the Host or the Origin.
    auto admin = vorantis::test::admin_client(*service);
    // Each accepted post adds one event without a seq, so max_seq must equal the number accepted
    // so far. The six rows with status 200 bring it to 6, and the eleven refused ones must leave
    // it there: a request that was refused but still carried out would show as 7.
    int taken = 0;
    for (const auto& c : cases) {
        const auto r = admin.Post("/admin/events", c.headers, c.body, c.content_type);
        // Without an answer there is no response to look into, so the test has to end here before
        // r-> is used.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        if (c.status == 200) ++taken;
        EXPECT_EQ(service->max_seq(), taken) << c.what;
    }
    // No content type at all.
    httplib::Request bare;
    bare.method = "POST";
    bare.path = "/admin/rebuild";
    bare.body = "{}";
    const auto r = admin.send(bare);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415);
    // Had the rebuild been carried out in spite of the 415, max_seq would be 0 here and not 6.
    EXPECT_EQ(service->max_seq(), taken);

    // Reading the stats: the same Host and Origin rules.
    EXPECT_EQ(admin.Get("/admin/stats")->status, 200);
    EXPECT_EQ(admin.Get("/admin/stats", {{"Host", "evil.example:" + port}})->status, 403);
    EXPECT_EQ(admin.Get("/admin/stats", {{"Origin", "http://evil.example"}})->status, 403);
}

// Every local user is a loopback peer: without the secret only its owner can read, an admin
// request is refused and changes nothing.
TEST_F(DevServiceHttpTest, AdminRefusesRequestsWithoutItsSecret) {
    // With one event stored, both kinds of damage are visible: an injected event would make
    // max_seq 2, a rebuild would make it 0.
    service->inject(Json{{"event_type", "BUY"}});
    // Asked of the service object directly, not over HTTP, so the reference value does not depend
    // on the access check being tested.
    const std::string instance = service->stats()["instance_id"];
    const Json version = get_json(service->base_url() + "/api/v1/version");
    const std::string secret = service->admin_secret();
    std::string one_changed = secret;
    // Always a different digit: '0' becomes '1', anything else becomes '0'. The length stays the
    // same, so only a comparison that reaches the last character can refuse it.
    one_changed.back() = one_changed.back() == '0' ? '1' : '0';
    const struct {
        const char* what;
        // nullopt sends no header at all, "" sends the header with an empty value. Both count as
        // no secret given (401), while a value that does not match is 403.
        std::optional<std::string> secret;
        int status;
    } cases[] = {
        {"no secret", std::nullopt, 401},
        {"an empty one", "", 401},
        {"a wrong one", "0123456789abcdef", 403},
        {"the last character changed", one_changed, 403},
        {"all but the last character", secret.substr(0, secret.size() - 1), 403},
        {"one character more", secret + "0", 403},
        {"another service's", vorantis::dev::DevService().admin_secret(), 403},
    };
    // A plain client and not admin_client, so that each row alone decides what the secret header
    // holds.
    httplib::Client client("127.0.0.1", service->port());
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.secret) headers.emplace(vorantis::dev::ADMIN_SECRET_HEADER, *c.secret);
        const char* json = "application/json";
        const auto injected = client.Post("/admin/events", headers, R"({"event_type": "SELL"})", json);
        const auto version_set =
            client.Post("/admin/version", headers, R"({"min_client_version": "99.0.0"})", json);
        const auto rebuilt = client.Post("/admin/rebuild", headers, "{}", json);
        const auto stats = client.Get("/admin/stats", headers);
        // By pointer, because a httplib::Result owns its response and cannot be copied into the
        // list.
        for (const httplib::Result* r : {&injected, &version_set, &rebuilt, &stats}) {
            ASSERT_TRUE(*r) << c.what;
            EXPECT_EQ((*r)->status, c.status) << c.what << ": " << (*r)->body;
            // The accepted stats answer carries the instance id, so a refusal must not give it
            // away in its body.
            EXPECT_EQ((*r)->body.find("instance_id"), std::string::npos) << c.what;
        }
        // Each state check answers for one of the posts: max_seq for the injected event, the
        // instance id for the rebuild, the version document for the changed minimum version.
        EXPECT_EQ(service->max_seq(), 1) << c.what;
        EXPECT_EQ(service->stats()["instance_id"], instance) << c.what;
        EXPECT_EQ(get_json(service->base_url() + "/api/v1/version"), version) << c.what;
    }
    // The secret itself opens it.
    const auto r = client.Get("/admin/stats", {{vorantis::dev::ADMIN_SECRET_HEADER, secret}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Still the id from before the loop: the refused rebuilds of all seven rows left the service
    // as it was.
    EXPECT_EQ(Json::parse(r->body)["instance_id"], instance);
}

TEST(DevServiceAdminSecret, RandomPerServiceAndWrittenForThisUserOnly) {
    // Two services alive at once: their secrets must differ, and further down b writes over the
    // name a has used.
    const vorantis::dev::DevService a, b;
    EXPECT_EQ(a.admin_secret().size(), 64u);
    // 64 characters, all of them lower-case hex digits.
    EXPECT_EQ(a.admin_secret().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.admin_secret(), b.admin_secret());

    vorantis::test::TempDir temp{"vorantis-admin-secret"};
    std::filesystem::create_directories(temp.path());
    const auto file = temp / "admin";
    a.write_admin_secret(file);
    // The file holds the secret and nothing else, no line end either, so a reader can send its
    // content as it is.
    EXPECT_EQ(vorantis::test::file_bytes(file), a.admin_secret());
#ifndef _WIN32
    EXPECT_EQ(vorantis::test::mode_of(file), 0600u);
    // A link put at the name, by someone who hopes to read the secret where the link leads,
    // is replaced, never written through.
    const auto victim = temp / "elsewhere";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the link leads to it.
    std::ofstream(victim) << "theirs";
    // a's file has to go first: a symlink cannot be created at a name that exists.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    {
        // With a umask of 0 nothing is masked out of a new file's mode, so the 0600 checked below
        // must come from the write itself. The block ends the setting before the checks.
        const vorantis::test::ScopedUmask open_umask(0);
        // Written by b and not a, so that the content check below cannot pass on a's earlier
        // secret.
        b.write_admin_secret(file);
    }
    EXPECT_EQ(vorantis::test::file_bytes(victim), "theirs");
    // symlink_status looks at the name itself. A plain status would follow a link that was still
    // there and report the regular file behind it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(vorantis::test::mode_of(file), 0600u);
    EXPECT_EQ(vorantis::test::file_bytes(file), b.admin_secret());
#endif
}

// The program writes its secret where it is told, wants it on the admin interface, and takes
// the file away when it ends.
TEST(DevServiceProgram, WritesItsAdminSecretAndWantsIt) {
    vorantis::test::TempDir temp{"vorantis-devservice-program"};
    std::filesystem::create_directories(temp.path());
    const auto file = temp / "admin-secret";
    // Port 0 lets the system pick a free port, so the real one has to be read from the program's
    // output.
    vorantis::test::Process service(DEVSERVICE_EXE, {"--port", "0", "--heartbeat-ms", "0",
                                                     "--admin-secret-file", vorantis::utf8_path(file)});
    const auto listening = service.wait_for_line("listening on http://127.0.0.1:", std::chrono::seconds(20));
    ASSERT_TRUE(listening) << service.read_stderr();
    const int port = std::stoi(listening->substr(listening->rfind(':') + 1));
    // The file may be read only after this line has come; before it, the secret might not be
    // written yet.
    ASSERT_TRUE(
        service.wait_for_line("admin secret in " + vorantis::utf8_path(file), std::chrono::seconds(5)));
    const std::string secret = vorantis::test::file_bytes(file);
    EXPECT_EQ(secret.size(), 64u);
#ifndef _WIN32
    EXPECT_EQ(vorantis::test::mode_of(file), 0600u);
#endif
    httplib::Client client("127.0.0.1", port);
    const char* json = "application/json";
    const auto refused = client.Post("/admin/events", R"({"event_type": "BUY"})", json);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    const auto taken = client.Post("/admin/events", {{vorantis::dev::ADMIN_SECRET_HEADER, secret}},
                                   R"({"event_type": "BUY"})", json);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    // Position 1 also shows that the refused post before it used up no seq.
    EXPECT_EQ(Json::parse(taken->body)["positions"], Json::array({1}));
#ifndef _WIN32
    service.send_signal(SIGINT);
    // The exit has to be awaited before looking for the file, as the program removes it on its way
    // out.
    EXPECT_EQ(service.wait(std::chrono::seconds(10)), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
#endif
}

TEST_F(DevServiceHttpTest, StatsSayWhetherATokenWasAcceptedNeverWhich) {
    // An open stream with the accepted token, refused requests with other secrets.
    vorantis::HttpClient streaming;
    std::atomic<bool> stop{false};
    // The stream call blocks until it is stopped, so it runs on a thread of its own while this one
    // sends the other requests.
    std::thread reader([&] {
        const vorantis::HttpRequest request{service->base_url() + "/api/v1/stream?since=0",
                                            {"Authorization: Bearer " + std::string(TOKEN)}, 5, 30};
        streaming.stream(request, {}, [](std::string_view) {}, &stop);
    });
    // The stream must be open before anything else is sent: the stats are to count it, and the
    // expected list of requests below has it first.
    ASSERT_TRUE(vorantis::test::eventually([&] { return service->open_streams() == 1; }));
    EXPECT_THROW(get_json(service->base_url() + "/api/v1/candidates", "wrong-secret-1"), vorantis::HttpError);
    EXPECT_THROW(get_json(service->base_url() + "/api/v1/stream?since=0", "wrong-secret-2"), vorantis::HttpError);

    auto admin = vorantis::test::admin_client(*service);
    const auto r = admin.Get("/admin/stats");
    // stop is set before the wake, so a reader roused by it already finds the flag set. The join
    // comes before the checks, as the thread uses streaming and stop, which are locals of this
    // test.
    stop = true;
    streaming.wake();
    reader.join();
    ASSERT_TRUE(r);
    for (const char* secret : {TOKEN, "wrong-secret-1", "wrong-secret-2"})
        EXPECT_EQ(r->body.find(secret), std::string::npos) << secret;
    const Json stats = Json::parse(r->body);
    // One token has one open stream: the counts are listed without saying whose they are.
    EXPECT_EQ(stats["open_per_token"], Json::array({1}));
    std::vector<std::pair<std::string, bool>> seen;
    // Entries without an "authorized" field are passed over. The paths are recorded without their
    // query, so "/api/v1/stream?since=0" appears as "/api/v1/stream".
    for (const auto& request : stats["requests"])
        if (request.contains("authorized")) seen.emplace_back(request["path"], request["authorized"]);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"/api/v1/stream", true}, {"/api/v1/candidates", false}, {"/api/v1/stream", false}}));
}

TEST_F(DevServiceHttpTest, ALongReplayComesWholeInOrderThenItsOverlapThenLiveEvents) {
    // More than two writes' worth of replay, read from the service's list as it is written.
    inject_buys(460);
    vorantis::dev::Faults faults;
    // After the replay its last two events, 459 and 460, are sent once more.
    faults.overlap = 2;
    service->set_faults(faults);
    vorantis::HttpClient client;
    vorantis::HttpRequest request{service->base_url() + "/api/v1/stream?since=10",
                                  {"Authorization: Bearer " + std::string(TOKEN)},
                                  5,
                                  5};
    std::vector<std::int64_t> seqs;
    std::string pending;
    std::atomic<bool> stop{false};
    bool injected = false;
    client.stream(
        request, {},
        [&](std::string_view bytes) {
            pending.append(bytes);
            // A chunk may end in the middle of a line. Only lines whose '\n' has arrived are
            // taken, and the rest waits in pending for the next chunk.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                if (line.starts_with("data: "))
                    seqs.push_back(Json::parse(line.substr(6))["seq"].get<std::int64_t>());
            }
            // A live event injected while the replay is under way comes after it and its overlap.
            if (!injected && !seqs.empty()) {
                // Set before the injection, so that the event goes in once, however many chunks
                // follow. 461 is the next seq after the 460 stored ones.
                injected = true;
                inject_buys(1, 461);
            }
            // 453 is the whole expected run: 450 replayed (11 to 460), 2 of overlap and 1 live
            // event.
            if (seqs.size() >= 453) stop = true;
        },
        &stop);
    std::vector<std::int64_t> expected;
    for (std::int64_t seq = 11; seq <= 460; ++seq) expected.push_back(seq);
    expected.insert(expected.end(), {459, 460, 461});
    EXPECT_EQ(seqs, expected);
}

TEST_F(DevServiceHttpTest, DemoDayHoldsEveryEventType) {
    service->load_demo_day("20260904");
    service->set_faults({});
    std::set<std::string> types;
    bool nameless_sell = false;
    bool both_conditions = false;
    auto admin = vorantis::test::admin_client(*service);
    const auto stats = Json::parse(admin.Get("/admin/stats")->body);
    EXPECT_EQ(stats["max_seq"], 15);
    // Read the replayed day from the stream itself.
    vorantis::HttpClient client;
    vorantis::HttpRequest request{service->base_url() + "/api/v1/stream?since=0", {"Authorization: Bearer " + std::string(TOKEN)}, 5, 5};
    std::string body;
    std::atomic<bool> stop{false};
    client.stream(request, {}, [&](std::string_view bytes) {
        body.append(bytes);
        // Lines are counted over the whole body, not per chunk, since an event can be split
        // between two chunks. 45 line ends mean that the fifteenth event is complete.
        if (std::count(body.begin(), body.end(), '\n') >= 45) stop = true;  // 15 events, 3 lines each
    }, &stop);
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("data: ")) continue;
        const Json e = Json::parse(line.substr(6));
        // Fifteen events give only ten types; the set drops the repeats.
        types.insert(e["event_type"]);
        if (e["event_type"] == "SELL" && e["name"] == "") nameless_sell = true;
        // The type is tested first, so the two conditions are looked up only in events of the type
        // that carries them. Both must be present in the same event.
        if (e["event_type"] == "NEAR_LIMIT_UP" && e["extra"]["valid_time_range"].is_object() &&
            e["extra"]["max_seal_condition"].is_object())
            both_conditions = true;
    }
    // The sets must be equal, so a type the demo day gains fails here just as one it loses does.
    EXPECT_EQ(types, (std::set<std::string>{"BUY", "SELL", "BUY_CANCEL", "SELL_REVOKE", "NEAR_LIMIT_UP", "ETF_OPEN_LONG",
                                            "ETF_CLOSE_LONG", "ETF_OPEN_SHORT", "ETF_CLOSE_SHORT", "ETF_REVOKE"}));
    EXPECT_TRUE(nameless_sell);
    EXPECT_TRUE(both_conditions);
}

}  // namespace
