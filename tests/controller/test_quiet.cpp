// Quiet for a while: the tray's mutes against the running controller (real cache, real sound
// effects from the built assets, a clock the tests move), and the sounds of a burst.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <map>
#include <memory>

#include "common/market_time.h"
#include "controller/app.h"
#include "desktop/sound.h"
#include "state/quiet.h"
#include "support/dev_fixture.h"
#include "support/temp_dir.h"
#include "widgets/toast.h"
#include "widgets/tray.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::VorantisApp;

// 2026-09-04 at h:m:s on the +08:00 clock.
vorantis::Instant market_at(int h, int m, int s) {
    using namespace std::chrono;
    // Subtracting 8 turns the +08:00 hour into UTC: 10:00 becomes 02:00 UTC. An hour below 8 goes
    // negative and lands correctly on the previous UTC day, so 07:00 is 23:00 on the 3rd.
    return time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{h - 8} + minutes{m} +
                                         seconds{s});
}

class QuietTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        store = std::make_shared<vorantis::SettingsStore>(std::make_shared<vorantis::MemorySecretStore>(),
                                                          temp / "settings");
        // The fixture holds the cache, so two apps made one after the other in a test share it.
        // That is how a mute can reach the second one.
        cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
        settings.server_url = service->base_url();
        settings.token = vorantis::test::TOKEN;
        clock_instant = market_at(10, 0, 0);
    }

    // May be called again after the previous app has been quit and reset; the new one gets the
    // same store, cache and clock.
    std::unique_ptr<VorantisApp> make_app() {
        store->save(settings);
        vorantis::AppEnvironment env;
        env.settings_store = store;
        env.cache = cache;
        // This local time stays at 10:00 even when a test moves clock_instant; only the instant
        // below follows it.
        env.time.local = [this] { return vorantis::make_local(2026, 9, 4, 10, 0, 0); };
        // The lambda reads the member on every call, so assigning clock_instant moves time for an
        // app that is already running.
        env.time.instant = [this] { return clock_instant; };
        env.sound_dir = VORANTIS_ASSETS_DIR;
        return std::make_unique<VorantisApp>(*qApp, env);
    }
    // Each seq gives its own event_id, and the event is dated five seconds before the test clock:
    // at 10:00:00 it occurred at 09:59:55. Move the clock first, then build the event, or it will
    // look old.
    Json fresh(int seq, const char* type = "BUY") const {
        return Json{{"seq", seq},
                    {"event_id", "q" + std::to_string(seq)},
                    {"event_type", type},
                    {"trade_date", "20260904"},
                    {"occurred_at", vorantis::market_iso(clock_instant - 5s)},
                    {"code", "600353"},
                    {"strategy", "32A"}};
    }
    static QAction* entry(VorantisApp& app, const char* text) {
        for (QAction* a : app.tray()->menu()->actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        return nullptr;
    }

    vorantis::test::TempDir temp{"vorantis-quiet"};
    std::shared_ptr<vorantis::SettingsStore> store;
    std::shared_ptr<vorantis::SignalCache> cache;
    vorantis::Settings settings;
    vorantis::Instant clock_instant;
};

TEST_F(QuietTest, AMuteSilencesAlertsNotCardsEndsByItselfAndOutlivesARestart) {
    auto app = make_app();
    ASSERT_NE(entry(*app, "静音 15 分钟"), nullptr);
    ASSERT_NE(entry(*app, "静音 1 小时"), nullptr);
    QAction* unmute = entry(*app, "取消静音");
    ASSERT_NE(unmute, nullptr);
    EXPECT_FALSE(unmute->isVisible());

    entry(*app, "静音 1 小时")->trigger();
    // The mute is held as an end time, not a remaining length: 10:00 plus one hour gives 11:00.
    EXPECT_EQ(app->muted_until(), market_at(11, 0, 0));
    EXPECT_TRUE(app->tray()->muted());
    EXPECT_TRUE(unmute->isVisible());
    EXPECT_TRUE(app->tray()->tooltip().endsWith(QStringLiteral("已静音，至 11:00")))
        << app->tray()->tooltip().toStdString();
    app->on_signal(fresh(1));
    EXPECT_EQ(app->toasts()->visible_count(), 1);  // the card comes
    EXPECT_EQ(app->sound()->started("BUY"), 0);    // the sound does not

    // A restart within the hour is still muted.
    app->quit();
    // The old app is destroyed before the next is built, so the mute can only come back from what
    // was stored.
    app.reset();
    clock_instant = market_at(10, 30, 0);
    app = make_app();
    // Still 11:00 and not 11:30: restarting at 10:30 does not begin the hour anew.
    EXPECT_EQ(app->muted_until(), market_at(11, 0, 0));
    EXPECT_TRUE(app->tray()->muted());
    app->on_signal(fresh(2));
    EXPECT_EQ(app->sound()->started("BUY"), 0);

    // The hour is over: sounds again, the tray says nothing of a mute.
    clock_instant = market_at(11, 0, 0);
    // Moving the test clock fires no timer, so the check is called by hand. The end itself is
    // already outside the mute: at exactly 11:00:00 it is over.
    app->refresh_mute();
    EXPECT_FALSE(app->muted_until().has_value());
    EXPECT_FALSE(app->tray()->muted());
    EXPECT_FALSE(entry(*app, "取消静音")->isVisible());
    app->on_signal(fresh(3));
    // One start, from event 3 alone: the sounds held back during the mute are not played
    // afterwards.
    EXPECT_EQ(app->sound()->started("BUY"), 1);
    EXPECT_EQ(cache->get_meta(vorantis::META_MUTED_UNTIL), "");
    app->quit();
}

TEST_F(QuietTest, UntilTheCloseAndUnmute) {
    auto app = make_app();
    entry(*app, "静音到收盘 (15:00)")->trigger();
    EXPECT_EQ(app->muted_until(), market_at(15, 0, 0));
    entry(*app, "取消静音")->trigger();
    EXPECT_FALSE(app->muted_until().has_value());
    app->on_signal(fresh(1));
    EXPECT_EQ(app->sound()->started("BUY"), 1);
    app->quit();
    app.reset();
    // After the close the choice is not offered: tomorrow's session must not start muted.
    clock_instant = market_at(15, 30, 0);
    app = make_app();
    // The menu is never really opened here, so its signal is emitted by hand to let the entries be
    // brought up to date for 15:30.
    emit app->tray()->menu()->aboutToShow();
    EXPECT_FALSE(entry(*app, "静音到收盘 (15:00)")->isEnabled());
    // Calling mute directly goes past the disabled entry and shows that the choice is refused
    // there too, leaving no mute set.
    app->mute(vorantis::MuteChoice::UntilClose);
    EXPECT_FALSE(app->muted_until().has_value());
    app->quit();
}

TEST_F(QuietTest, ABurstPlaysEachKindOfSoundOnceASecond) {
    auto app = make_app();
    // A catch-up's fresh events all at once: buys, ETF longs (the buy sound) and sells.
    for (int seq = 1; seq <= 6; ++seq)
        app->on_signal(fresh(seq, seq % 3 == 0 ? "SELL" : seq % 3 == 1 ? "BUY" : "ETF_OPEN_LONG"));
    // Both types share one sound and one limit, so their sum is checked. Events 1 and 4 are BUY, 2
    // and 5 are ETF_OPEN_LONG, and together these four start it once.
    EXPECT_EQ(app->sound()->started("BUY") + app->sound()->started("ETF_OPEN_LONG"), 1);
    EXPECT_EQ(app->sound()->started("SELL"), 1);
    // Cards are not thinned out like sounds: those that do not fit on screen are counted as
    // overflow, and the two numbers must add up to all six.
    EXPECT_EQ(app->toasts()->visible_count() + app->toasts()->overflow_count(), 6);  // every card
    // One full second is already enough for the next sound. Event 7 raises BUY from 1 to 2, the
    // first start having come from event 1.
    clock_instant += 1s;
    app->on_signal(fresh(7));
    EXPECT_EQ(app->sound()->started("BUY"), 2);
    app->quit();
}

}  // namespace
