// The outage card of the running controller: the development service over loopback, stopped
// (its port closed, every connection refused) and started again on the same port, real
// widgets on the offscreen platform, and a clock the tests move instead of waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "common/market_time.h"
#include "controller/app.h"
#include "desktop/sound.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "visual/outage.h"
#include "widgets/outage_card.h"
#include "widgets/toast.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::VorantisApp;
using vorantis::test::pump_until;

// 2026-09-04 10:00:00 on the local clock; the same instant in +08:00.
vorantis::Instant instant_at(int h, int m, int s) {
    using namespace std::chrono;
    return time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{h - 8} + minutes{m} +
                                         seconds{s});
}

class OutageTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);  // start at log-on: a folder of our own
        store = std::make_shared<vorantis::SettingsStore>(std::make_shared<vorantis::MemorySecretStore>(),
                                                          temp / "settings");
        cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
        settings.server_url = service->base_url();
        settings.token = vorantis::test::TOKEN;
        clock_local = vorantis::make_local(2026, 9, 4, 10, 0, 0);
        clock_instant = instant_at(10, 0, 0);
    }

    std::unique_ptr<VorantisApp> make_app() {
        store->save(settings);
        vorantis::AppEnvironment env;
        env.settings_store = store;
        env.cache = cache;
        env.time.local = [this] { return clock_local; };
        env.time.instant = [this] { return clock_instant; };
        env.sound_dir = VORANTIS_ASSETS_DIR;
        auto app = std::make_unique<VorantisApp>(*qApp, env);
        // Every start of a sound, whatever its type.
        for (const auto& type : app->sound()->available_types())
            sounds[type] =
                std::make_unique<QSignalSpy>(app->sound()->effect(type), &QSoundEffect::playingChanged);
        return app;
    }

    // The clock moves on; the controller sees it when its timer fires, as here.
    void pass(std::chrono::seconds d, VorantisApp& app) {
        clock_local += d;
        clock_instant += d;
        app.check_outage();
    }

    int sounds_started() const {
        int n = 0;
        for (const auto& [type, spy] : sounds) n += static_cast<int>(spy->count());
        return n;
    }
    static std::vector<Json> cards_of_type(VorantisApp& app, const char* type) {
        std::vector<Json> out;
        for (const auto* card : app.toasts()->cards())
            if (vorantis::read_text(card->payload(), "event_type") == type) out.push_back(card->payload());
        return out;
    }
    static bool connected(VorantisApp& app) { return app.status_state() == QStringLiteral("connected"); }

    vorantis::test::TempDir temp{"vorantis-outage"};
    std::shared_ptr<vorantis::SettingsStore> store;
    std::shared_ptr<vorantis::SignalCache> cache;
    vorantis::Settings settings;
    vorantis::LocalTime clock_local;
    vorantis::Instant clock_instant;
    std::map<std::string, std::unique_ptr<QSignalSpy>> sounds;
};

TEST_F(OutageTest, NeverConnectedForAMinuteShowsOneQuietCardThatGoesWhenTheStreamConnects) {
    service->stop();  // nothing listens: every connection is refused
    inject_buys(3);   // what the service holds meanwhile, older than three minutes
    auto app = make_app();
    ASSERT_FALSE(sounds.empty());
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->status_text().startsWith(QStringLiteral("重连中 · ")); }));
    ASSERT_EQ(app->down_since(), instant_at(10, 0, 0));  // counted from start-up
    // The timer is armed for the moment the card is due.
    EXPECT_GT(app->outage_check_ms(), 50'000);
    EXPECT_LE(app->outage_check_ms(), 60'000);

    pass(59s, *app);
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    EXPECT_GT(app->outage_check_ms(), 0);
    EXPECT_LE(app->outage_check_ms(), 1'000);

    pass(1s, *app);
    vorantis::OutageCard* card = app->toasts()->outage_card();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(app->toasts()->visible_count(), 1);
    EXPECT_EQ(card->line_text(), QStringLiteral("自 10:00 起未连接服务，已 1 分钟"));
    EXPECT_EQ(card->payload()["occurred_at"], "2026-09-04T10:00:00+08:00");
    const QPoint place = card->target();

    // Minutes follow the clock, in place; the receiver's own retries change nothing else.
    pass(2min + 5s, *app);
    EXPECT_EQ(app->toasts()->outage_card(), card);
    EXPECT_EQ(cards_of_type(*app, "OUTAGE").size(), 1u);
    EXPECT_EQ(card->line_text(), QStringLiteral("自 10:00 起未连接服务，已 3 分钟"));
    EXPECT_EQ(card->target(), place);
    EXPECT_GT(app->outage_check_ms(), 50'000);  // next at the fourth minute (55 s on)
    EXPECT_LE(app->outage_check_ms(), 55'000);
    EXPECT_EQ(sounds_started(), 0);

    // The service answers again on its port: the stream connects, the card goes, and the
    // catch-up's summary says what came in.
    service->start();
    ASSERT_TRUE(pump_until([&] { return connected(*app); }));
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    EXPECT_FALSE(app->down_since().has_value());
    EXPECT_EQ(app->outage_check_ms(), -1);
    ASSERT_TRUE(pump_until([&] { return !cards_of_type(*app, "BACKFILL").empty(); }));
    EXPECT_EQ(cards_of_type(*app, "BACKFILL")[0]["code"], "补收 3 条");
    EXPECT_TRUE(cards_of_type(*app, "OUTAGE").empty());
    EXPECT_EQ(sounds_started(), 0);

    // The spies do see a sound: a fresh buy is heard.
    app->on_signal(Json{{"seq", 10},
                        {"event_id", "fresh"},
                        {"event_type", "BUY"},
                        {"trade_date", "20260904"},
                        {"occurred_at", "2026-09-04T10:03:00+08:00"},
                        {"code", "600353"},
                        {"strategy", "32A"}});
    EXPECT_TRUE(pump_until([&] { return sounds_started() > 0; }, 5000));
    app->quit();
}

TEST_F(OutageTest, CountedFromTheLossAndAClosedCardStaysClosedUntilTheNextOutage) {
    inject_buys(2);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 2 && connected(*app); }));
    EXPECT_FALSE(app->down_since().has_value());
    pass(10min, *app);  // a quiet stream is no outage
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);

    service->stop();
    ASSERT_TRUE(pump_until([&] { return !connected(*app); }));
    EXPECT_EQ(app->down_since(), instant_at(10, 10, 0));
    pass(59s, *app);
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    pass(1s, *app);
    ASSERT_NE(app->toasts()->outage_card(), nullptr);
    EXPECT_EQ(app->toasts()->outage_card()->line_text(), QStringLiteral("自 10:10 起未连接服务，已 1 分钟"));

    // Closed by the user: not shown again while this outage lasts, whatever comes.
    auto* close = app->toasts()->outage_card()->findChild<QPushButton*>(QStringLiteral("ToastClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    pass(5min, *app);
    app->on_status(QStringLiteral("reconnecting"), QStringLiteral("连接被拒绝"));
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    EXPECT_EQ(app->outage_check_ms(), -1);

    service->start();
    ASSERT_TRUE(pump_until([&] { return connected(*app); }));
    EXPECT_FALSE(app->down_since().has_value());

    // The next outage has its own card, counted from its own start.
    service->stop();
    ASSERT_TRUE(pump_until([&] { return !connected(*app); }));
    pass(61s, *app);
    ASSERT_NE(app->toasts()->outage_card(), nullptr);
    EXPECT_EQ(app->toasts()->outage_card()->line_text(), QStringLiteral("自 10:16 起未连接服务，已 1 分钟"));
    EXPECT_EQ(cards_of_type(*app, "OUTAGE").size(), 1u);
    EXPECT_EQ(sounds_started(), 0);
    app->quit();
}

TEST_F(OutageTest, BackWithinAMinuteShowsNoCard) {
    inject_buys(1);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 1 && connected(*app); }));
    service->stop();
    ASSERT_TRUE(pump_until([&] { return !connected(*app); }));
    pass(45s, *app);
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    service->start();
    ASSERT_TRUE(pump_until([&] { return connected(*app); }));
    EXPECT_EQ(app->outage_check_ms(), -1);
    pass(10min, *app);
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    EXPECT_TRUE(cards_of_type(*app, "OUTAGE").empty());
    app->quit();
}

TEST_F(OutageTest, TheCardKeepsItsPlaceAndNeverFoldsWhileAlertsComeAndGo) {
    service->stop();
    auto app = make_app();
    app->toasts()->set_area_provider([] { return QRect(0, 0, 1920, 1040); });
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->status_state() != QStringLiteral("connected"); }));
    pass(60s, *app);
    ASSERT_NE(app->toasts()->outage_card(), nullptr);
    auto fresh = [](int seq) {
        return Json{{"seq", seq},
                    {"event_id", "f" + std::to_string(seq)},
                    {"event_type", "BUY"},
                    {"trade_date", "20260904"},
                    {"occurred_at", "2026-09-04T10:00:30+08:00"},
                    {"code", "600353"},
                    {"strategy", "32A"}};
    };
    // Six fresh alerts on a screen that holds four: the oldest alerts fold, the status stays
    // at the bottom, where it came first.
    for (int seq = 1; seq <= 6; ++seq) app->on_signal(fresh(seq));
    const auto& stack = app->toasts()->cards();
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack.front(), app->toasts()->outage_card());
    EXPECT_EQ(stack.front()->target().y(), 1022 - vorantis::OUTAGE_CARD_HEIGHT);
    EXPECT_EQ(app->toasts()->overflow_count(), 6 - static_cast<int>(stack.size() - 1));
    EXPECT_EQ(vorantis::read_int(stack.back()->payload(), "seq"), 6);
    app->quit();
}

// The card says when the receiver tries again, second by second, and "立即重连" tries at once:
// with the service back, the stream connects without waiting for the rest of the pause.
TEST_F(OutageTest, TheCardCountsDownToTheNextAttemptAndItsButtonReconnectsAtOnce) {
    service->stop();
    inject_buys(2);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->retry_due().has_value(); }));
    pass(60s, *app);
    vorantis::OutageCard* card = app->toasts()->outage_card();
    ASSERT_NE(card, nullptr);
    // The pause announced before the clock moved is over: the attempt is under way.
    EXPECT_EQ(card->retry_text(), QStringLiteral("正在重新连接…"));

    // The third failure in a row pauses 8 s; the clock here stands still meanwhile.
    ASSERT_TRUE(
        pump_until([&] { return app->retry_due() && *app->retry_due() - clock_instant == 8s; }, 20'000));
    EXPECT_EQ(app->toasts()->outage_card(), card);
    EXPECT_EQ(card->retry_text(), QStringLiteral("下次重试 00:08"));
    EXPECT_EQ(card->line_text(), QStringLiteral("自 10:00 起未连接服务，已 1 分钟"));
    EXPECT_GT(app->outage_check_ms(), 0);
    EXPECT_LE(app->outage_check_ms(), 1'000);  // each second while it counts down
    pass(1s, *app);
    EXPECT_EQ(card->retry_text(), QStringLiteral("下次重试 00:07"));
    EXPECT_LE(app->outage_check_ms(), 1'000);

    service->start();
    QPushButton* button = card->reconnect_button();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(app->retry_due().has_value());
    EXPECT_EQ(card->retry_text(), QStringLiteral("正在重新连接…"));
    // Well within the 7 s the pause still had to run.
    ASSERT_TRUE(pump_until([&] { return connected(*app); }, 3'000));
    EXPECT_EQ(app->toasts()->outage_card(), nullptr);
    EXPECT_FALSE(app->retry_due().has_value());
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 2; }));
    EXPECT_EQ(sounds_started(), 0);
    app->quit();
}

// A theme change draws the open cards again in the new theme where they were: the alerts, the
// summary of folded ones and the outage card, which goes on counting. Nothing sounds again.
TEST_F(OutageTest, AThemeChangeKeepsEveryOpenCardTheOutageCardIncluded) {
    service->stop();
    auto app = make_app();
    app->toasts()->set_area_provider([] { return QRect(0, 0, 1920, 1040); });
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->status_state() != QStringLiteral("connected"); }));
    pass(3min, *app);
    ASSERT_NE(app->toasts()->outage_card(), nullptr);
    ASSERT_EQ(app->toasts()->outage_card()->theme().key, "obsidian");
    for (int seq = 1; seq <= 5; ++seq)
        app->on_signal(Json{{"seq", seq},
                            {"event_id", "f" + std::to_string(seq)},
                            {"event_type", seq % 2 == 0 ? "SELL" : "BUY"},
                            {"trade_date", "20260904"},
                            {"occurred_at", "2026-09-04T10:02:30+08:00"},
                            {"code", "60035" + std::to_string(seq)},
                            {"strategy", "32A"}});
    ASSERT_GT(app->toasts()->overflow_count(), 0);
    ASSERT_TRUE(pump_until([&] { return sounds_started() >= 1; }, 5000));
    const int heard = sounds_started();
    std::vector<std::pair<Json, QPoint>> before;
    for (const auto* card : app->toasts()->cards()) before.push_back({card->payload(), card->target()});
    const int folded = app->toasts()->overflow_count();
    const QPoint summary_at = app->toasts()->overflow_card()->target();

    vorantis::Settings changed = app->settings();
    changed.theme = "arctic";
    app->apply_settings(changed);
    const auto& cards = app->toasts()->cards();
    ASSERT_EQ(cards.size(), before.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->theme().key, "arctic") << i;
        EXPECT_EQ(cards[i]->payload(), before[i].first) << i;
        EXPECT_EQ(cards[i]->target(), before[i].second) << i;
        EXPECT_EQ(cards[i]->pos(), before[i].second) << i;
    }
    ASSERT_NE(app->toasts()->overflow_card(), nullptr);
    EXPECT_EQ(app->toasts()->overflow_card()->theme().key, "arctic");
    EXPECT_EQ(app->toasts()->overflow_card()->count(), folded);
    EXPECT_EQ(app->toasts()->overflow_card()->target(), summary_at);
    vorantis::OutageCard* card = app->toasts()->outage_card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(cards.front(), card);
    EXPECT_EQ(card->theme().key, "arctic");
    EXPECT_EQ(card->since(), instant_at(10, 0, 0));
    EXPECT_EQ(card->line_text(), QStringLiteral("自 10:00 起未连接服务，已 3 分钟"));
    EXPECT_EQ(cards_of_type(*app, "OUTAGE").size(), 1u);
    pass(1min, *app);  // and it goes on counting
    ASSERT_EQ(app->toasts()->outage_card(), card);
    EXPECT_EQ(card->line_text(), QStringLiteral("自 10:00 起未连接服务，已 4 分钟"));
    EXPECT_FALSE(pump_until([&] { return sounds_started() > heard; }, 500));  // none started by the change
    app->quit();
}

// The late-event summary is on the market's clock like every card, whatever zone the
// machine is set to; here the machine's clocks are the real ones.
TEST(SummaryCardTime, IsTheMarketsTimeInAnotherZone) {
    struct ZoneGuard {
        std::optional<std::string> old;
        ZoneGuard() {
            if (const char* tz = std::getenv("TZ")) old = tz;
            ::setenv("TZ", "America/New_York", 1);
            ::tzset();
        }
        ~ZoneGuard() {
            if (old) {
                ::setenv("TZ", old->c_str(), 1);
            } else {
                ::unsetenv("TZ");
            }
            ::tzset();
        }
    } zone;
    // The market's clock now, read without the code under test: UTC plus eight hours.
    const auto market_now = [] {
        const std::time_t t = std::time(nullptr) + 8 * 3600;
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+08:00", &tm);
        return std::string(buf);
    };
    // The zone took effect: the machine's wall clock is not the market's.
    {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        ASSERT_NE(local.tm_gmtoff, 8 * 3600);
    }

    vorantis::test::TempDir temp{"vorantis-summary-zone"};
    ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    auto store = std::make_shared<vorantis::SettingsStore>(std::make_shared<vorantis::MemorySecretStore>(),
                                                           temp / "settings");
    vorantis::Settings settings;
    settings.server_url = "http://127.0.0.1:9";
    store->save(settings);
    vorantis::AppEnvironment env;  // the machine's own clocks
    env.settings_store = store;
    env.cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
    VorantisApp app(*qApp, env);
    // Late: the start of today's trade date on the market's clock.
    const std::string today = vorantis::local_trade_date();
    const std::string at =
        today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2) + "T00:00:01+08:00";
    app.on_signal(Json{{"seq", 1},
                       {"event_id", "late"},
                       {"event_type", "BUY"},
                       {"trade_date", today},
                       {"occurred_at", at},
                       {"code", "600353"},
                       {"strategy", "32A"}});
    ASSERT_EQ(app.backfill_count(), 1);
    const std::string before = market_now();
    app.announce_backfill();
    const std::string after = market_now();
    ASSERT_EQ(app.toasts()->cards().size(), 1u);
    const vorantis::Toast* card = app.toasts()->cards()[0];
    const std::string shown = vorantis::read_text(card->payload(), "occurred_at");
    EXPECT_TRUE(shown == before || shown == after) << shown << " not in [" << before << ", " << after << "]";
    // And the clock the card draws is that time's.
    bool drawn = false;
    for (const auto* label : card->findChildren<QLabel*>())
        drawn = drawn || label->text().contains(QString::fromStdString(">" + shown.substr(11, 8) + "<"));
    EXPECT_TRUE(drawn);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
