// Freshness on a machine whose clock is not the service's: the controller reads the service's
// time from heartbeats and the stream's Date header, real widgets on the offscreen platform,
// the development service over loopback with its clock moved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRect>
#include <optional>

#include "common/market_time.h"
#include "controller/app.h"
#include "service/server_clock.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "widgets/toast.h"
#include "widgets/window.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using vorantis::Instant;
using vorantis::Json;
using vorantis::VorantisApp;
using vorantis::test::pump_until;

constexpr auto TODAY = "20260904";

// Events differ only in seq, event_id and time. trade_date stays TODAY whatever "at" is, also in
// the test that runs on the real time.
Json buy(std::int64_t seq, Instant at) {
    return Json{{"seq", seq},
                {"event_id", "c" + std::to_string(seq)},
                {"event_type", "BUY"},
                {"trade_date", TODAY},
                {"occurred_at", vorantis::market_iso(at)},
                {"code", "600353"},
                {"name", "旭光电子"},
                {"strategy", "44A"}};
}

// Gives each test a controller whose two clocks are fields here. The lambdas in make_app read them
// through this at every call, so assigning clock_instant moves the controller's time at once; the
// controller must not outlive the fixture.
class ClockOffsetTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        store = std::make_shared<vorantis::SettingsStore>(std::make_shared<vorantis::MemorySecretStore>(),
                                                          temp / "settings");
        cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
        settings.server_url = service->base_url();
        settings.token = vorantis::test::TOKEN;
    }

    std::unique_ptr<VorantisApp> make_app() {
        store->save(settings);
        vorantis::AppEnvironment env;
        env.settings_store = store;
        env.cache = cache;
        env.time.local = [this] { return clock_local; };
        env.time.instant = [this] { return clock_instant; };
        auto app = std::make_unique<VorantisApp>(*qApp, env);
        // Room for every card of a test: none folds.
        app->toasts()->set_area_provider([] { return QRect(0, 0, 1600, 4000); });
        return app;
    }

    // A cache of its own for each case.
    void fresh_cache() {
        // The cases reuse the same seqs, so each needs a cache that has not seen them. The counter
        // gives cache-1.sqlite3, then cache-2.sqlite3; SetUp's cache.sqlite3 is not touched. Call
        // it before make_app, which copies the pointer into the environment.
        cache = std::make_shared<vorantis::SignalCache>(temp /
                                                        ("cache-" + std::to_string(++caches) + ".sqlite3"));
    }

    void arrive(VorantisApp& app, const Json& event) {
        app.persist_received(event);
        app.on_signal(event);
    }

    // The seqs of the event cards shown, and the codes of the summary cards.
    static std::vector<std::string> cards(VorantisApp& app) {
        std::vector<std::string> out;
        for (const auto* card : app.toasts()->cards()) {
            const Json& p = card->payload();
            // A summary card carries its text, such as "补收 2 条", in the code field; the others are
            // named by their seq, so one vector compares both kinds and their order.
            out.push_back(p["event_type"] == "BACKFILL" ? p["code"].get<std::string>()
                                                        : "seq " + std::to_string(p["seq"].get<int>()));
        }
        return out;
    }
    static QString status_tooltip(VorantisApp& app) {
        return app.window()->findChild<QLabel*>(QStringLiteral("StatusText"))->toolTip();
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    vorantis::test::TempDir temp{"vorantis-clock"};
    std::shared_ptr<vorantis::SettingsStore> store;
    std::shared_ptr<vorantis::SignalCache> cache;
    int caches = 0;
    vorantis::Settings settings;
    vorantis::LocalTime clock_local = vorantis::make_local(2026, 9, 4, 10, 0, 0);
    // sys_days counts from midnight UTC, so two hours on is the moment clock_local shows. The two
    // fields are independent: setting one leaves the other as it was.
    Instant clock_instant =
        time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{2});  // 10:00 at +08:00
};

TEST_F(ClockOffsetTest, FreshnessIsJudgedOnTheServicesClockWhenTheMachinesIsOff) {
    // service_ahead is service minus machine: -300 s is a machine five minutes fast. Ten seconds
    // is close enough for no notice.
    const struct {
        const char* name;
        std::optional<seconds> service_ahead;  // nullopt: the service states no readable time
        const char* said;                      // on the console and in the tooltip; "" for nothing
    } cases[] = {
        {"machine five minutes fast", -300s, "本机时钟比服务器快 5 分钟"},
        {"machine ten minutes slow", 600s, "本机时钟比服务器慢 10 分钟"},
        {"clocks that agree", 10s, ""},
        {"no readable service time", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_cache();
        testing::internal::CaptureStdout();
        auto app = make_app();
        const Instant service_now = clock_instant + c.service_ahead.value_or(0s);
        if (c.service_ahead) {
            app->on_server_date(QString::fromStdString(vorantis::http_date(service_now)));
            // The heartbeat is 15 s later than the Date while clock_instant stands still, so the
            // first case reads -300 s and then -285 s. The notice must still come out once, with
            // the same minutes.
            app->on_heartbeat(Json{{"ts", vorantis::market_iso(service_now + 15s)}});
        } else {
            // A one-digit hour is not a valid HTTP date, and the heartbeat has no day or zone;
            // neither may count as a reading.
            app->on_server_date(QStringLiteral("Sun, 03 Jan 2027 1:02:03 GMT"));
            app->on_heartbeat(Json{{"ts", "10:00"}});
        }
        // Fresh and late by the market's clock: a fresh one has its card, late ones are summed up.
        arrive(*app, buy(1, service_now - 400s));
        // The machine's clock would mislead here: five minutes fast, this event looks 310 s old;
        // ten minutes slow, event 3 looks brand new and event 1 lies 200 s ahead.
        arrive(*app, buy(2, service_now - 10s));
        arrive(*app, buy(3, service_now - 600s));
        ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 2; }, 5000))
            << testing::PrintToString(cards(*app));
        EXPECT_EQ(cards(*app), (std::vector<std::string>{"seq 2", "补收 2 条"}));
        const std::string out = testing::internal::GetCapturedStdout();
        if (*c.said) {
            EXPECT_EQ(count(out, c.said), 1u) << out;
            EXPECT_TRUE(status_tooltip(*app).endsWith(QStringLiteral("\n") + QString::fromUtf8(c.said)))
                << status_tooltip(*app).toStdString();
        } else {
            // This prefix begins both notices, so its absence rules out either; in the tooltip a
            // notice is set off by a line break.
            EXPECT_EQ(out.find("本机时钟"), std::string::npos) << out;
            EXPECT_FALSE(status_tooltip(*app).contains(QLatin1Char('\n')))
                << status_tooltip(*app).toStdString();
        }
    }
}

TEST_F(ClockOffsetTest, AServiceTimeMoreThanADayOffIsSaidButNotUsed) {
    testing::internal::CaptureStdout();
    auto app = make_app();
    const Instant service_now = clock_instant + 400 * 24h;
    app->on_server_date(QString::fromStdString(vorantis::http_date(service_now)));
    app->on_heartbeat(Json{{"ts", vorantis::market_iso(service_now)}});
    // On the machine's clock, as without any reading.
    arrive(*app, buy(1, clock_instant - 10s));
    // Judged on the service's time both events would be about 400 days old, and neither would get
    // a card of its own.
    arrive(*app, buy(2, clock_instant - 400s));
    ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 2; }, 5000));
    EXPECT_EQ(cards(*app), (std::vector<std::string>{"seq 1", "补收 1 条"}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "服务器时间与本机时钟相差 400 天，超过一天，未采用"), 1u) << out;
    EXPECT_TRUE(status_tooltip(*app).endsWith(QStringLiteral("服务器时间与本机时钟相差 400 天，未采用")));
}

TEST_F(ClockOffsetTest, ASetRightClockIsFollowedAndSaidOnce) {
    testing::internal::CaptureStdout();
    auto app = make_app();
    // Three equal readings in a row must give one notice. Only the difference counts, so the
    // second loop moves the service's time up to the machine's instead of setting clock_instant
    // back.
    for (int i = 0; i < 3; ++i) app->on_heartbeat(Json{{"ts", vorantis::market_iso(clock_instant - 300s)}});
    for (int i = 0; i < 3; ++i) app->on_heartbeat(Json{{"ts", vorantis::market_iso(clock_instant)}});
    arrive(*app, buy(1, clock_instant - 10s));
    ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 1; }, 5000));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "本机时钟比服务器快 5 分钟"), 1u) << out;
    EXPECT_EQ(count(out, "本机时钟与服务器时间已一致"), 1u) << out;
    EXPECT_FALSE(status_tooltip(*app).contains(QLatin1Char('\n'))) << status_tooltip(*app).toStdString();
}

// The whole road: the development service's clock moved, its stream's Date and heartbeats read
// by the running client; a catch-up before the first heartbeat, then live events.
TEST_F(ClockOffsetTest, AgainstAServiceWhoseClockIsMovedFreshCardsStayAndLateOnesAreSummedUp) {
    for (const std::int64_t ahead : {-300, 600}) {
        SCOPED_TRACE(ahead);
        fresh_cache();
        // Service and cache both start over, as each round injects seqs 1 to 4 again.
        service->rebuild();
        vorantis::dev::Faults faults;
        faults.clock_offset_seconds = ahead;
        service->set_faults(faults);
        // No heartbeats at first, so the stream's Date header is the one source for the offset
        // while events 1 and 2 are judged.
        service->set_heartbeat_ms(0);
        // The machine's clock is the real one here, held still while the test runs.
        clock_instant = time_point_cast<microseconds>(system_clock::now());
        // Reads the service's moved and running clock at each call, so the later events are dated
        // from the time of their own injection.
        const auto service_now = [&] { return time_point_cast<microseconds>(service->now()); };
        service->inject(Json::array({buy(1, service_now() - 400s), buy(2, service_now() - 5s)}));
        testing::internal::CaptureStdout();
        auto app = make_app();
        app->start();
        ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 2; }, 10000))
            << testing::PrintToString(cards(*app));
        EXPECT_EQ(cards(*app), (std::vector<std::string>{"seq 2", "补收 1 条"}));

        service->set_heartbeat_ms(50);
        // The status text names a last heartbeat once one was read, so events 3 and 4 arrive after
        // the controller has it.
        ASSERT_TRUE(
            pump_until([&] { return app->status_text().contains(QStringLiteral("最后心跳")); }, 10000));
        service->inject(Json::array({buy(3, service_now() - 1s), buy(4, service_now() - 600s)}));
        ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 4; }, 10000))
            << testing::PrintToString(cards(*app));
        // The second late event gets a summary of its own; the first summary is not counted up to
        // two.
        EXPECT_EQ(cards(*app), (std::vector<std::string>{"seq 2", "补收 1 条", "seq 3", "补收 1 条"}));
        app->quit();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string said = ahead < 0 ? "本机时钟比服务器快 5 分钟" : "本机时钟比服务器慢 10 分钟";
        // Heartbeats come every 50 ms with the same offset, yet the notice is written once.
        EXPECT_EQ(count(out, said), 1u) << out;
    }
}

}  // namespace
