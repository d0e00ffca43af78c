// The running client's controller in one process: real settings file and SQLite cache in a
// temporary folder, the development service over loopback, real widgets on the offscreen
// platform, and a clock the tests set.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <fstream>
#include <limits>

#include "controller/app.h"
#include "controller/bridge.h"
#include "controller/link_watch.h"
#include "service/health.h"
#include "state/event_bounds.h"
#include "state/persist.h"
#include "state/strategy_groups.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "widgets/settings_window.h"
#include "widgets/signal_list_model.h"
#include "widgets/status_dot.h"
#include "widgets/toast.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::VorantisApp;

using vorantis::test::pump_until;

void pump_for(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// 2026-09-04 10:00:00 on the local clock; the same instant in +08:00 for freshness.
constexpr auto TODAY = "20260904";
vorantis::LocalTime local_at(int h, int m, int s) { return vorantis::make_local(2026, 9, 4, h, m, s); }
vorantis::Instant instant_at(int h, int m, int s) {
    using namespace std::chrono;
    return time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{h - 8} + minutes{m} + seconds{s});
}

Json event(std::int64_t seq, const std::string& type = "BUY", const std::string& at = "2026-09-04T09:59:30+08:00",
           const std::string& trade_date = TODAY, const std::string& strategy = "44A", const std::string& name = "旭光电子") {
    return Json{{"seq", seq},        {"event_id", "e" + std::to_string(seq)}, {"event_type", type},
                {"trade_date", trade_date}, {"occurred_at", at}, {"code", "600353"},
                {"name", name},      {"strategy", strategy}};
}

// A keychain that is locked (every call fails) until the test opens it.
class LockableSecretStore : public vorantis::SecretStore {
public:
    std::optional<std::string> read() override {
        std::lock_guard lock(mutex);
        if (locked) throw std::runtime_error("无法读取访问令牌：系统钥匙串没有应答");
        return token;
    }
    void write(const std::string& value) override {
        std::lock_guard lock(mutex);
        if (locked) throw std::runtime_error("无法保存访问令牌：系统钥匙串没有应答");
        token = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    std::mutex mutex;
    bool locked = true;
    std::optional<std::string> token;
};

class ControllerTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);  // start at log-on: a folder of our own
        secrets = std::make_shared<vorantis::MemorySecretStore>();
        store = std::make_shared<vorantis::SettingsStore>(secrets, temp / "settings");
        cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3", busy_ms);
        settings.server_url = service->base_url();
        settings.token = vorantis::test::TOKEN;
        clock_local = local_at(10, 0, 0);
        clock_instant = instant_at(10, 0, 0);
    }

    std::unique_ptr<VorantisApp> make_app() {
        store->save(settings);
        return make_app_with(vorantis::AppEnvironment{});
    }
    // As the start-up builds it: nothing saved here, `env` completed with the test's store,
    // cache and clock.
    std::unique_ptr<VorantisApp> make_app_with(vorantis::AppEnvironment env) {
        if (!env.settings_store) env.settings_store = store;
        env.cache = cache;
        env.time.local = [this] { return clock_local; };
        env.time.instant = [this] { return clock_instant; };
        return std::make_unique<VorantisApp>(*qApp, env);
    }

    // The day's lists are read on the loader thread: runs the event loop until the newest
    // request's lists are on screen.
    static bool lists_loaded(VorantisApp& app) {
        return pump_until([&] { return !app.refresh_pending(); });
    }
    // Rows of the live list.
    static int live_rows(VorantisApp& app) {
        return app.window()->list_model(QString::fromUtf8(vorantis::LIVE_LIST_KEY))->rowCount();
    }
    // The events every list of the window holds, the live list first.
    static std::vector<std::vector<Json>> listed(VorantisApp& app) {
        std::vector<std::vector<Json>> out;
        QStringList keys{QString::fromUtf8(vorantis::LIVE_LIST_KEY)};
        for (const auto& [group, members] : vorantis::STRATEGY_GROUPS) keys << QString::fromStdString(group);
        for (const QString& key : keys) {
            const auto* model = app.window()->list_model(key);
            out.emplace_back(model->events().size());
            for (std::size_t i = 0; i < model->events().size(); ++i)
                out.back()[i] = model->events()[i]->event();
        }
        return out;
    }
    // Every text of the candidate tree, joined.
    static QString candidate_texts(VorantisApp& app) {
        QStringList texts;
        for (QTreeWidgetItemIterator it(app.window()->candidate_tree()); *it; ++it)
            for (int c = 0; c < (*it)->columnCount(); ++c) texts << (*it)->text(c);
        return texts.join(QLatin1Char('|'));
    }
    static bool all_listed(VorantisApp& app, int rows) {
        return !app.refresh_pending() && live_rows(app) == rows;
    }
    static std::vector<Json> cards(VorantisApp& app) {
        std::vector<Json> out;
        for (const auto* card : app.toasts()->cards()) out.push_back(card->payload());
        return out;
    }

    vorantis::test::TempDir temp{"vorantis-controller"};
    int busy_ms = vorantis::BUSY_TIMEOUT_MS;
    std::shared_ptr<vorantis::MemorySecretStore> secrets;
    std::shared_ptr<vorantis::SettingsStore> store;
    std::shared_ptr<vorantis::SignalCache> cache;
    vorantis::Settings settings;
    vorantis::LocalTime clock_local;
    vorantis::Instant clock_instant;
};

TEST_F(ControllerTest, ResumeCursorIsTheLargestOfItsThreeSources) {
    settings.last_seq = 120;
    cache->set_meta(vorantis::META_LAST_SEQ, "118");
    cache->add({event(121)});
    auto app = make_app();
    EXPECT_EQ(app->cursor(), 121);
    EXPECT_EQ(app->bridge()->last_seq(), 121);
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 1);  // the cached day is listed before any network activity
}

TEST_F(ControllerTest, DamagedStoredCursorStopsTheStart) {
    cache->set_meta(vorantis::META_LAST_SEQ, "12x");
    EXPECT_THROW(make_app(), std::runtime_error);
}

TEST_F(ControllerTest, StoredThenListedThenAlertedAndExpiredOnlyMovesTheCursor) {
    auto app = make_app();
    const Json fresh = event(5);
    app->persist_received(fresh);
    app->on_signal(fresh);
    ASSERT_TRUE(pump_until([&] { return live_rows(*app) == 1; }));
    ASSERT_EQ(cards(*app).size(), 1u);
    EXPECT_EQ(cards(*app)[0]["seq"], 5);

    const Json old = event(6, "BUY", "2026-09-01T09:59:30+08:00", "20260901");  // before the retention floor
    app->persist_received(old);
    app->on_signal(old);
    pump_for(50);
    EXPECT_EQ(app->cursor(), 6);
    EXPECT_EQ(vorantis::stored_cursor(*cache), 6);
    EXPECT_EQ(cache->max_seq(), 5);
    EXPECT_EQ(live_rows(*app), 1);
    EXPECT_EQ(cards(*app).size(), 1u);
}

TEST_F(ControllerTest, WhatRaisesACardAndWhatDoesNot) {
    settings.hidden_strategies = {"32A"};
    cache->add({event(1, "BUY", "2026-09-04T09:00:00+08:00", TODAY, "", "金螳螂")});
    auto app = make_app();
    const struct {
        Json event;
        bool card;
    } cases[] = {
        {event(10, "BUY"), true},
        {event(11, "BUY_CANCEL", "2026-09-04T09:59:30+08:00", TODAY, ""), false},  // revocations off by default
        {event(12, "BUY", "2026-09-04T09:59:30+08:00", TODAY, "32A"), false},      // hidden strategy
        {event(13, "MYSTERY"), false},                                              // never alerts
        {event(14, "SELL", "not a time", TODAY, "", ""), true},                     // unreadable time: fresh
    };
    for (const auto& c : cases) {
        const auto before = cards(*app).size();
        app->on_signal(c.event);
        EXPECT_EQ(cards(*app).size() - before, c.card ? 1u : 0u) << c.event.dump();
    }
    // The nameless sell shows the name the cache knows; the stored row is not touched.
    EXPECT_EQ(cards(*app).back()["name"], "金螳螂");
    EXPECT_EQ(app->backfill_count(), 0);
}

TEST_F(ControllerTest, LateBurstsAreSummedUpOncePerBurst) {
    auto app = make_app();
    for (int i = 1; i <= 30; ++i) app->on_signal(event(i, "BUY", "2026-09-04T09:00:00+08:00"));
    app->on_signal(event(40, "BUY_CANCEL", "2026-09-04T09:00:00+08:00"));  // switched off: not counted
    EXPECT_EQ(app->backfill_count(), 30);
    EXPECT_TRUE(cards(*app).empty());
    ASSERT_TRUE(pump_until([&] { return !cards(*app).empty(); }));
    ASSERT_EQ(cards(*app).size(), 1u);
    EXPECT_EQ(cards(*app)[0]["event_type"], "BACKFILL");
    EXPECT_EQ(cards(*app)[0]["code"], "补收 30 条");
    EXPECT_EQ(cards(*app)[0]["occurred_at"], "2026-09-04T10:00:00+08:00");

    app->on_signal(event(50, "BUY", "2026-09-04T09:00:00+08:00"));
    app->on_signal(event(51, "BUY", "2026-09-04T09:00:00+08:00"));
    ASSERT_TRUE(pump_until([&] { return cards(*app).size() == 2; }));
    EXPECT_EQ(cards(*app)[1]["code"], "补收 2 条");
}

TEST_F(ControllerTest, CatchUpListsEveryEventWithoutRereadingTheDay) {
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    std::vector<Json> burst;
    for (int i = 1; i <= 500; ++i) burst.push_back(event(i, "BUY", "2026-09-04T09:00:00+08:00"));
    const auto outcome = app->persist_batch(burst);
    ASSERT_EQ(std::count(outcome.begin(), outcome.end(), true), 500);
    for (const auto& e : burst) app->on_signal(e);
    // Listed as they came, each in its place: no rebuild of the day was needed.
    EXPECT_FALSE(app->refresh_pending());
    EXPECT_EQ(live_rows(*app), 500);
    EXPECT_EQ(app->window()->tabs()->widget(0)->findChild<QLabel*>(QStringLiteral("DayCount"))->text(),
              QStringLiteral("500 条"));
}

// Whatever the order and kind of the live events, the lists end on what a window built from
// the cache lists: a second client started on the same cache is the rebuild.
TEST_F(ControllerTest, LiveEventsEndOnTheListsARebuildFromTheCacheShows) {
    settings.hidden_strategies = {"ZQ反"};
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00", TODAY, "32A"),
                event(2, "SELL", "2026-09-04T09:40:00+08:00", TODAY, "二波首板", ""),  // nameless
                event(3, "BUY", "2026-09-03T09:40:00+08:00", "20260903")});
    clock_local = local_at(8, 30, 0);  // before the morning clean-up: yesterday is still kept
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));  // placed one by one, not held for a load
    auto named = [](Json e, const char* code) {
        e["code"] = code;
        return e;
    };
    struct Live {
        const char* what;
        Json event;
    };
    const Live arrivals[] = {
        {"late, in the middle of the day", event(10, "BUY", "2026-09-04T09:35:00+08:00", TODAY, "32A")},
        {"at the same second as another, higher seq", event(11, "BUY_CANCEL", "2026-09-04T09:30:00+08:00", TODAY, "32A")},
        {"nameless code seen before", event(12, "SELL", "2026-09-04T09:50:00+08:00", TODAY, "二波首板", "")},
        {"a hidden strategy", event(13, "BUY", "2026-09-04T09:51:00+08:00", TODAY, "ZQ反")},
        {"nameless, new code", named(event(14, "BUY", "2026-09-04T09:52:00+08:00", TODAY, "NC1PM", ""), "688001")},
        {"that code's name, on another day", named(event(15, "BUY", "2026-09-03T09:52:00+08:00", "20260903", "", "新名字"), "688001")},
        {"a new name for 600353, in a hidden strategy", event(16, "SELL", "2026-09-04T09:53:00+08:00", TODAY, "ZQ反", "新名称")},
        {"a day not seen before", named(event(17, "BUY", "2026-09-05T09:53:00+08:00", "20260905"), "300001")},
        {"no strategy", named(event(18, "NEAR_LIMIT_UP", "2026-09-04T09:54:00+08:00", TODAY, ""), "000001")},
    };
    for (const auto& live : arrivals) {
        const auto is_new = app->persist_batch({live.event});
        app->on_signal(live.event, is_new.front());
    }
    // The same event again under a new seq: the cache keeps the first, nothing is listed.
    Json repeat = event(19, "BUY", "2026-09-04T09:35:00+08:00", TODAY, "32A");
    repeat["event_id"] = "e10";
    app->on_signal(repeat, app->persist_batch({repeat}).front());
    ASSERT_TRUE(pump_until([&] { return !app->refresh_pending(); }));

    auto rebuilt = make_app_with(vorantis::AppEnvironment{});
    ASSERT_TRUE(lists_loaded(*rebuilt));
    const auto expected = listed(*rebuilt);
    const auto actual = listed(*app);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t l = 0; l < actual.size(); ++l) EXPECT_EQ(actual[l], expected[l]) << "list " << l;
    // What the lists hold, in the cache's words: every retained, shown event of today.
    std::vector<std::int64_t> seqs;
    for (const auto& e : actual[0]) seqs.push_back(*vorantis::read_int(e, "seq"));
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 11, 10, 2, 12, 14, 18}));
    EXPECT_EQ(actual[0][3]["name"], "新名称");  // learnt from a hidden strategy's event
    EXPECT_EQ(actual[0][4]["name"], "新名称");
    EXPECT_EQ(actual[0][5]["name"], "新名字");  // learnt from another day's event
    const QLabel* count = app->window()->tabs()->widget(0)->findChild<QLabel*>(QStringLiteral("DayCount"));
    EXPECT_EQ(count->text(), QStringLiteral("7 条"));
    EXPECT_EQ(app->available_dates(), (std::vector<std::string>{"20260905", "20260904", "20260903"}));
    // The date arrows know the day that came: both lead somewhere, as in the rebuilt window.
    const auto arrows = [](VorantisApp& a) {
        std::vector<bool> enabled;
        for (const auto* b : a.window()->tabs()->widget(0)->findChildren<QPushButton*>(QStringLiteral("HeaderButton")))
            if (b->text() == QStringLiteral("←") || b->text() == QStringLiteral("→"))
                enabled.push_back(b->isEnabled());
        return enabled;
    };
    EXPECT_EQ(arrows(*app), (std::vector<bool>{true, true}));
    EXPECT_EQ(arrows(*app), arrows(*rebuilt));
}

// The day is read again whenever candidates come (every poll): rows that were listed live
// are the same events as the read's rows, so no list changes a row or loses its objects.
TEST_F(ControllerTest, ReadingTheDayAgainAfterLiveEventsChangesNoRow) {
    Json near = event(1, "NEAR_LIMIT_UP", "2026-09-04T09:31:00+08:00", TODAY, "二波首板");
    near["extra"] = {{"current_pct", 17.62}, {"limit_pct", 20}, {"max_seal_condition", {{"value", 5000.0}}}};
    cache->add({near, event(2, "BUY", "2026-09-04T09:32:00+08:00", TODAY, "32A")});
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    Json live_near = near;
    live_near["seq"] = 10;
    live_near["event_id"] = "e10";
    live_near["occurred_at"] = "2026-09-04T09:40:00+08:00";
    Json cancel = event(12, "BUY_CANCEL", "2026-09-04T09:42:00+08:00", TODAY, "32A");
    cancel["revokes"] = "e2";
    for (const Json& e :
         {live_near, event(11, "SELL", "2026-09-04T09:41:00+08:00", TODAY, "二波首板", ""), cancel})
        app->on_signal(e, app->persist_batch({e}).front());
    ASSERT_FALSE(app->refresh_pending());  // placed as rows, no read on its way

    QStringList keys{QString::fromUtf8(vorantis::LIVE_LIST_KEY)};
    for (const auto& [group, members] : vorantis::STRATEGY_GROUPS) keys << QString::fromStdString(group);
    std::vector<std::vector<const vorantis::ListedEvent*>> before;
    std::vector<std::unique_ptr<QSignalSpy>> changes;
    for (const QString& key : keys) {
        const auto* model = app->window()->list_model(key);
        before.emplace_back();
        for (const auto& e : model->events()) before.back().push_back(e.get());
        changes.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
    }
    ASSERT_EQ(before[0].size(), 5u);
    app->on_candidate_snapshot(Json{{"revision", 1}, {"items", Json::array()}});
    ASSERT_TRUE(app->refresh_pending());
    ASSERT_TRUE(lists_loaded(*app));
    for (qsizetype l = 0; l < keys.size(); ++l) {
        SCOPED_TRACE(keys[l].toStdString());
        std::vector<const vorantis::ListedEvent*> after;
        for (const auto& e : app->window()->list_model(keys[l])->events())
            after.push_back(e.get());
        EXPECT_EQ(after, before[l]);
        EXPECT_EQ(changes[l]->count(), 0);
    }
}

TEST_F(ControllerTest, SteppingGoesFromTradeDateToTradeDate) {
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00", "20260904"),
                event(2, "BUY", "2026-09-01T09:30:00+08:00", "20260901"),
                event(3, "BUY", "2026-08-31T09:30:00+08:00", "20260831")});
    clock_local = vorantis::make_local(2026, 8, 31, 10, 0, 0);  // nothing expired when the client starts
    auto app = make_app();
    clock_local = vorantis::make_local(2026, 9, 4, 10, 0, 0);
    EXPECT_EQ(app->available_dates(), (std::vector<std::string>{"20260904", "20260901", "20260831"}));
    app->step_date(-1);
    EXPECT_EQ(app->viewing_date(), "20260901");
    app->step_date(-1);
    EXPECT_EQ(app->viewing_date(), "20260831");
    app->step_date(-1);
    EXPECT_EQ(app->viewing_date(), "20260831");  // no older date
    app->step_date(+1);
    app->step_date(+1);
    EXPECT_EQ(app->viewing_date(), "");  // back on today: the view follows the calendar again
}

// The window's keys reach the controller: Alt+arrows step through the trade dates, Alt+Home
// and "回到今日" come back to today, Ctrl+, opens the settings, Ctrl+Shift+W closes every card.
TEST_F(ControllerTest, WindowKeysStepTheDayOpenTheSettingsAndCloseTheCards) {
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00", "20260904"),
                event(2, "BUY", "2026-09-01T09:30:00+08:00", "20260901"),
                event(3, "BUY", "2026-08-31T09:30:00+08:00", "20260831")});
    clock_local = vorantis::make_local(2026, 8, 31, 10, 0, 0);  // nothing expired when the client starts
    auto app = make_app();
    clock_local = vorantis::make_local(2026, 9, 4, 10, 0, 0);
    app->open_window();
    vorantis::SignalWindow* window = app->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto shown_date = [&] { return !app->refresh_pending() ? window->trade_date() : std::string(); };
    ASSERT_TRUE(pump_until([&] { return !shown_date().empty(); }));  // today's, as it was at the start
    // Today's day bar drawn on 31 August offers no earlier day; the key asks all the same, and
    // the controller, which holds the days, steps back from today.
    QPushButton* back = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("回到今日")) back = b;
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible());

    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(app->viewing_date(), "20260901");
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260901"; }));
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(app->viewing_date(), "20260831");
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260831"; }));
    EXPECT_TRUE(back->isVisible());
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(app->viewing_date(), "20260901");
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260901"; }));
    QTest::keyClick(window, Qt::Key_Home, Qt::AltModifier);
    EXPECT_EQ(app->viewing_date(), "");  // today, following the calendar again
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260904"; }));
    EXPECT_FALSE(back->isVisible());
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260901"; }));
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(app->viewing_date(), "");
    ASSERT_TRUE(pump_until([&] { return shown_date() == "20260904"; }));

    app->fire_test_alert("BUY");
    app->fire_test_alert("SELL");
    ASSERT_EQ(cards(*app).size(), 2u);
    window->activateWindow();  // the cards never take the focus, but be sure of it
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(cards(*app).empty());

    EXPECT_EQ(app->settings_window(), nullptr);
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(app->settings_window(), nullptr);
    EXPECT_TRUE(app->settings_window()->isVisible());
}

// A day large enough that reading it on the UI thread would stall the window.
constexpr int LARGE_DAY = 20'000;
std::vector<Json> large_day(std::int64_t first_seq, const std::string& trade_date,
                            const std::string& occurred_at) {
    std::vector<Json> day;
    for (int i = 0; i < LARGE_DAY; ++i) day.push_back(event(first_seq + i, "BUY", occurred_at, trade_date));
    return day;
}

TEST_F(ControllerTest, ADateStepReturnsBeforeTheDayIsReadAndTheDayArrivesWhole) {
    cache->add(large_day(1000, "20260903", "2026-09-03T09:30:00+08:00"));
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00")});
    clock_local = local_at(8, 30, 0);  // before the morning clean-up: yesterday is still kept
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    ASSERT_EQ(live_rows(*app), 1);

    app->step_date(-1);
    // Back from the step while the day is still being read: the lists still show today.
    EXPECT_EQ(app->viewing_date(), "20260903");
    EXPECT_TRUE(app->refresh_pending());
    EXPECT_EQ(live_rows(*app), 1);

    ASSERT_TRUE(lists_loaded(*app));
    const auto lists = listed(*app);
    ASSERT_EQ(lists[0].size(), static_cast<std::size_t>(LARGE_DAY));
    for (std::size_t i = 0; i < lists[0].size(); ++i)
        ASSERT_EQ(lists[0][i]["seq"], 1000 + static_cast<std::int64_t>(i)) << "row " << i;
    const QLabel* count = app->window()->tabs()->widget(0)->findChild<QLabel*>(QStringLiteral("DayCount"));
    EXPECT_EQ(count->text(), QStringLiteral("20000 条"));

    auto rebuilt = make_app_with(vorantis::AppEnvironment{});
    rebuilt->step_date(-1);
    ASSERT_TRUE(lists_loaded(*rebuilt));
    EXPECT_EQ(lists, listed(*rebuilt));
}

// While a read of the day is on its way, a live event may or may not be in it: either way it
// ends on the lists once, as a client started afterwards on the same cache lists it.
TEST_F(ControllerTest, ALiveEventThatComesWhileTheDayIsReadIsListedOnce) {
    cache->add(large_day(1000, TODAY, "2026-09-04T09:30:00+08:00"));
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    auto with_code = [](Json e, const char* code, const char* name) {
        e["code"] = code;
        e["name"] = name;
        return e;
    };
    const struct {
        const char* what;
        Json event;
        bool stored_before_request;
    } cases[] = {
        {"stored before the read was asked for", event(50'001, "BUY", "2026-09-04T09:40:00+08:00"), true},
        {"stored after it was asked for", event(50'002, "SELL", "2026-09-04T09:41:00+08:00"), false},
        {"nameless, stored after",
         with_code(event(50'003, "BUY", "2026-09-04T09:42:00+08:00"), "688001", ""), false},
        {"its code's name, stored before",
         with_code(event(50'004, "BUY", "2026-09-04T09:43:00+08:00"), "688001", "新名字"), true},
    };
    vorantis::Settings changed = app->settings();
    std::size_t rows = LARGE_DAY;
    for (const auto& c : cases) {
        if (c.stored_before_request) {
            ASSERT_TRUE(app->persist_batch({c.event}).front()) << c.what;
        }
        changed.volume = changed.volume == 50 ? 60 : 50;  // any applied change reads the day again
        app->apply_settings(changed);
        ASSERT_TRUE(app->refresh_pending()) << c.what;
        if (!c.stored_before_request) {
            ASSERT_TRUE(app->persist_batch({c.event}).front()) << c.what;
        }
        app->on_signal(c.event);
        ASSERT_TRUE(lists_loaded(*app)) << c.what;
        const auto live = listed(*app)[0];
        EXPECT_EQ(live.size(), ++rows) << c.what;
        const auto same = [&](const Json& e) { return e["seq"] == c.event["seq"]; };
        EXPECT_EQ(std::count_if(live.begin(), live.end(), same), 1) << c.what;
    }
    auto rebuilt = make_app_with(vorantis::AppEnvironment{});
    ASSERT_TRUE(lists_loaded(*rebuilt));
    const auto expected = listed(*rebuilt);
    const auto actual = listed(*app);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t l = 0; l < actual.size(); ++l) EXPECT_EQ(actual[l], expected[l]) << "list " << l;
    EXPECT_EQ(actual[0][LARGE_DAY + 2]["name"], "新名字");  // the nameless row, named by the later event
}

TEST_F(ControllerTest, AnOlderReadThatComesBackAfterANewerRequestIsNeverShown) {
    cache->add(large_day(1000, "20260903", "2026-09-03T09:30:00+08:00"));
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00")});
    clock_local = local_at(8, 30, 0);
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    // The most rows the live list ever held: yesterday's read, had it been swapped in.
    const auto* model = app->window()->list_model(QString::fromUtf8(vorantis::LIVE_LIST_KEY));
    int most = model->rowCount();
    const auto watch = [&] { most = std::max(most, model->rowCount()); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, qApp, watch);
    QObject::connect(model, &QAbstractItemModel::modelReset, qApp, watch);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, qApp, watch);

    app->step_date(-1);  // the large day first,
    // (the UI thread busy meanwhile, as long as a read of the day takes: by then the loader
    // has taken the first request, whose result then comes back first)
    ASSERT_EQ(cache->by_date("20260903").size(), static_cast<std::size_t>(LARGE_DAY));
    app->step_date(+1);  // then today again before it is back
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(app->viewing_date(), "");
    EXPECT_EQ(live_rows(*app), 1);
    EXPECT_EQ(most, 1);
}

// The seq of the one row selected in the live list, or -1.
std::int64_t selected_seq(VorantisApp& app) {
    const QListView* view = app.window()->list_view(QString::fromUtf8(vorantis::LIVE_LIST_KEY));
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.size() != 1) return -1;
    const auto* model = app.window()->list_model(QString::fromUtf8(vorantis::LIVE_LIST_KEY));
    return vorantis::read_int(model->event(rows[0].row()), "seq").value_or(-1);
}

// Whether the selected row of the live list is on screen.
bool selection_on_screen(VorantisApp& app) {
    const QListView* view = app.window()->list_view(QString::fromUtf8(vorantis::LIVE_LIST_KEY));
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.size() == 1 && view->viewport()->rect().contains(view->visualRect(rows[0]));
}

void click_body(vorantis::Toast* card) {
    const QPointF at(200, 60);
    QMouseEvent press(QEvent::MouseButtonPress, at, card->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(card, &press);
}

// A click on a card's body shows its event: the live tab, the event's day, its row selected
// and on screen. A card of another day brings that day and selects the row once it is read;
// the summary card of late events selects the first of them; a test sample only raises.
TEST_F(ControllerTest, ACardClickShowsItsEventsRowOnItsDay) {
    std::vector<Json> cached;
    for (int i = 0; i < 60; ++i)
        cached.push_back(event(100 + i, "BUY", "2026-09-03T09:30:00+08:00", "20260903"));
    for (int i = 0; i < 60; ++i) cached.push_back(event(200 + i, "BUY", "2026-09-04T09:30:00+08:00"));
    cache->add(cached);
    clock_local = local_at(8, 30, 0);  // before the morning clean-up: yesterday is still kept
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    app->window()->resize(1100, 600);
    app->window()->tabs()->setCurrentIndex(2);

    // Today's: the list opened at its end, the row is far above it.
    app->toasts()->show(cached[60 + 20]);
    click_body(app->toasts()->cards().back());
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_EQ(app->window()->tabs()->currentIndex(), 0);
    EXPECT_EQ(app->viewing_date(), "");
    EXPECT_FALSE(app->refresh_pending());  // the day on screen: nothing read again
    pump_for(20);
    EXPECT_EQ(selected_seq(*app), 220);
    EXPECT_TRUE(selection_on_screen(*app));

    // Yesterday's: the day is read, then its row selected.
    app->window()->tabs()->setCurrentIndex(1);
    app->toasts()->show(cached[30]);
    click_body(app->toasts()->cards().back());
    EXPECT_EQ(app->viewing_date(), "20260903");
    ASSERT_TRUE(lists_loaded(*app));
    pump_for(20);
    EXPECT_EQ(app->window()->trade_date(), "20260903");
    EXPECT_EQ(app->window()->tabs()->currentIndex(), 0);
    EXPECT_EQ(selected_seq(*app), 130);
    EXPECT_TRUE(selection_on_screen(*app));

    // Late events of today, while yesterday is viewed: one summary card, which leads to the first.
    for (int seq : {400, 401, 402}) {
        const Json late = event(seq, "BUY", "2026-09-04T09:00:00+08:00");
        app->persist_received(late);
        app->on_signal(late);
    }
    ASSERT_TRUE(pump_until([&] {
        return !app->toasts()->cards().empty() &&
               vorantis::read_text(app->toasts()->cards().back()->payload(), "event_type") == "BACKFILL";
    }));
    click_body(app->toasts()->cards().back());
    EXPECT_EQ(app->viewing_date(), "");  // back on today
    ASSERT_TRUE(lists_loaded(*app));
    pump_for(20);
    EXPECT_EQ(app->window()->trade_date(), TODAY);
    EXPECT_EQ(selected_seq(*app), 400);
    EXPECT_TRUE(selection_on_screen(*app));

    // A sample of the settings window names no event: the window as it is.
    app->fire_test_alert("BUY");
    click_body(app->toasts()->cards().back());
    EXPECT_FALSE(app->refresh_pending());
    EXPECT_EQ(app->viewing_date(), "");
    EXPECT_EQ(selected_seq(*app), 400);
}

// A day the trader steps to while a card's day is read wins: nothing is selected there.
TEST_F(ControllerTest, AStepWhileACardsDayIsReadDropsTheSelection) {
    cache->add({event(100, "BUY", "2026-09-03T09:30:00+08:00", "20260903"),
                event(200, "BUY", "2026-09-04T09:30:00+08:00")});
    clock_local = local_at(8, 30, 0);
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    app->toasts()->show(event(100, "BUY", "2026-09-03T09:30:00+08:00", "20260903"));
    click_body(app->toasts()->cards().back());
    app->step_date(+1);  // before the read came back: back to today
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(app->window()->trade_date(), TODAY);
    EXPECT_EQ(selected_seq(*app), -1);
}

TEST_F(ControllerTest, NineOClockCleanUpDropsAPendingSummary) {
    auto app = make_app();
    app->toasts()->show(event(99));
    app->on_signal(event(1, "BUY", "2026-09-04T08:00:00+08:00"));
    app->step_date(-1);
    app->cleanup_expired_history();
    EXPECT_EQ(app->backfill_count(), 0);
    EXPECT_EQ(app->viewing_date(), "");
    EXPECT_TRUE(cards(*app).empty());
    pump_for(1500);
    EXPECT_TRUE(cards(*app).empty());
}

TEST_F(ControllerTest, StartStreamsStoresAndQuitSavesTheCursor) {
    inject_buys(3);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && live_rows(*app) == 3; }));
    EXPECT_EQ(cache->max_seq(), 3);
    app->quit();
    EXPECT_EQ(store->load().last_seq, 3);
    EXPECT_EQ(vorantis::stored_cursor(*cache), 3);
    EXPECT_TRUE(cards(*app).empty());
}

TEST_F(ControllerTest, OverLongEventsAreStoredCutOrPassedAndTheStreamGoesOn) {
    // A name of one megabyte, just within a stream line; an event_id no cut may keep unique.
    Json huge = event(1);
    huge["name"] = std::string(1000000, 'A');
    huge["extra"] = Json{{"price", 5.62}, {"junk", std::string(20000, 'x')}};
    Json bad_id = event(2);
    bad_id["event_id"] = std::string(1000, 'i');
    service->inject(Json::array({huge, bad_id, event(3), event(4)}));
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    const bool caught_up = pump_until([&] { return app->cursor() == 4 && live_rows(*app) == 3; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(caught_up) << out;

    const std::string cut_name = std::string(vorantis::MAX_LABEL_LENGTH - 1, 'A') + "…";
    const auto rows = cache->by_date(TODAY);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["seq"], 1);
    EXPECT_EQ(rows[0]["name"], cut_name);
    EXPECT_EQ(rows[0]["extra"], (Json{{"price", 5.62}}));
    EXPECT_EQ(rows[1]["seq"], 3);
    EXPECT_EQ(rows[2]["seq"], 4);
    // What the list and the card hold is the stored form, not the megabyte.
    const auto* live = app->window()->list_model(QString::fromUtf8(vorantis::LIVE_LIST_KEY));
    EXPECT_EQ(vorantis::read_text(*live->events()[0], "name"), cut_name);
    const auto shown = cards(*app);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0]["seq"], 1);
    EXPECT_EQ(shown[0]["name"], cut_name);
    EXPECT_NE(out.find("信号 seq=1 的内容过长，已截断后保存：name（1000000 字）、extra"), std::string::npos)
        << out;
    EXPECT_NE(out.find("信号 seq=2 的 event_id 过长（1000 字）"), std::string::npos) << out;

    // One connection served it all: no event was refused and asked for again.
    pump_for(300);
    EXPECT_EQ(stream_sinces(), std::vector<std::int64_t>{0});
    EXPECT_EQ(vorantis::stored_cursor(*cache), 4);
    app->quit();
    std::uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        const auto file = temp / (std::string("cache.sqlite3") + suffix);
        if (std::filesystem::exists(file)) bytes += std::filesystem::file_size(file);
    }
    EXPECT_LT(bytes, 256u * 1024u);
}

TEST_F(ControllerTest, ALockedCacheRefusesTheEventUntilItCanBeStored) {
    busy_ms = 200;
    cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3", busy_ms);
    inject_buys(1);
    vorantis::HttpClient client;
    const Json health = vorantis::fetch_health(service->base_url(), client);
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, vorantis::read_text(health, "instance_id"));
    auto app = make_app();
    // Another writer holds the cache past the busy time-out; readers still read.
    SQLite::Database locker((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
    locker.exec("BEGIN IMMEDIATE");
    app->start();
    pump_for(1500);
    EXPECT_EQ(live_rows(*app), 0);  // never shown before it is stored
    EXPECT_EQ(app->cursor(), 0);
    locker.exec("COMMIT");
    ASSERT_TRUE(pump_until([&] { return live_rows(*app) == 1; }, 15000));
    EXPECT_EQ(cache->max_seq(), 1);
    app->quit();
}

TEST_F(ControllerTest, RebuiltServiceDataSetEmptiesTheCacheAndStartsFromZero) {
    settings.last_seq = 57;
    cache->add({event(57)});
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, "old-identity");
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("检测到服务端数据集已更换（服务端身份已变（old-iden… → "), std::string::npos) << out;
    EXPECT_EQ(app->bridge()->last_seq(), 0);
    EXPECT_EQ(store->load().last_seq, 0);
    EXPECT_NE(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), "old-identity");
    EXPECT_EQ(cache->get_meta(vorantis::META_LAST_SEQ), "0");
    app->quit();
}

TEST_F(ControllerTest, FreshInstallRecordsTheIdentityAndAnUnreachableServiceResetsNothing) {
    {
        auto app = make_app();
        app->start();
        EXPECT_FALSE(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID).empty());
        app->quit();
    }
    cache->add({event(7)});
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, "something-else");
    settings.server_url = "http://127.0.0.1:9";
    auto app = make_app();
    app->start();
    EXPECT_EQ(cache->max_seq(), 7);
    EXPECT_EQ(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), "something-else");
    app->quit();
}

TEST_F(ControllerTest, StatusAndHeartbeatReachWindowAndTray) {
    auto app = make_app();
    app->on_status(QStringLiteral("reconnecting"), QString(100, QLatin1Char('x')));
    EXPECT_EQ(app->tray()->state(), QStringLiteral("reconnecting"));
    // At most 60 characters of the detail, the cut marked.
    EXPECT_TRUE(app->tray()->tooltip().endsWith(QString(59, QLatin1Char('x')) + QStringLiteral("…")));
    EXPECT_FALSE(app->tray()->tooltip().contains(QString(60, QLatin1Char('x'))));
    app->on_heartbeat(Json{{"ts", "2026-09-04T10:15:30+08:00"}});
    EXPECT_EQ(app->tray()->state(), QStringLiteral("connected"));
    EXPECT_TRUE(app->tray()->tooltip().contains(QStringLiteral("10:15:30")));
}

TEST_F(ControllerTest, WithoutATrayClosingTheWindowMinimisesIt) {
    ASSERT_FALSE(vorantis::Tray::available());  // offscreen has no notification area
    auto app = make_app();
    app->open_window();
    app->window()->close();
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_TRUE(app->window()->isMinimized());
}

TEST_F(ControllerTest, WithoutATrayTheStartSaysOnlyWhatClosingDoes) {
    ASSERT_FALSE(vorantis::Tray::available());
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("没有可用的系统托盘：关闭窗口会将其最小化，按 Ctrl+Q 退出。\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("收回托盘"), std::string::npos) << out;
    app->quit();
}

TEST_F(ControllerTest, VolumeChangeSavesAndRebuildsNoWindow) {
    auto app = make_app();
    app->open_settings();
    auto* const window = app->window();
    auto* const settings_window = app->settings_window();
    vorantis::Settings changed = settings_window->current();
    changed.volume = 30;
    app->apply_settings(changed);
    EXPECT_EQ(store->load().volume, 30);
    EXPECT_EQ(app->window(), window);
    EXPECT_EQ(app->settings_window(), settings_window);
}

TEST_F(ControllerTest, HidingAStrategyTakesItsRowsAndCandidatesAwayAtOnce) {
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00", TODAY, "32A"), event(2)});
    cache->replace_candidates(Json{{"revision", 1},
                                   {"items", {{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}},
                                              {{"strategy", "44A"}, {"code", "600866"}, {"name", "星湖科技"}}}}});
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 2);
    vorantis::Settings changed = app->settings();
    changed.hidden_strategies = {"32A"};
    app->apply_settings(changed);
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 1);
    EXPECT_FALSE(candidate_texts(*app).contains(QStringLiteral("百大集团")));
    EXPECT_TRUE(candidate_texts(*app).contains(QStringLiteral("星湖科技")));
    changed.hidden_strategies.clear();
    app->apply_settings(changed);
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 2);
    EXPECT_TRUE(candidate_texts(*app).contains(QStringLiteral("百大集团")));
}

TEST_F(ControllerTest, StrategiesOfferedAreKnownCachedAndHiddenNeverExcluded) {
    settings.hidden_strategies = {"旧策略"};
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00", TODAY, "新来的"),
                event(2, "BUY", "2026-09-04T09:30:00+08:00", TODAY, "周股")});
    auto app = make_app();
    app->open_settings();
    const auto names = app->settings_window()->findChildren<QCheckBox*>();
    QStringList offered;
    for (const auto* box : names) offered << box->toolTip() + box->text();
    const QString all = offered.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("旧策略"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("新来的"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("周股"))) << all.toStdString();
}

TEST_F(ControllerTest, ThemeSwapKeepsGeometryAndVisibilityAndRebuildsTheSettingsWindow) {
    auto app = make_app();
    app->open_window();
    // A place and size the offscreen screen (800 x 600, frames of 2 px) holds, so that the
    // window is neither moved nor cut to fit it.
    const QRect kept(2, 22, 796, 570);
    app->window()->setGeometry(kept);
    app->toasts()->show(event(9));
    app->open_settings();
    // A place where the whole window fits on the screen (one lower would be moved up to fit).
    app->settings_window()->move(300, 0);
    const auto* old_settings = app->settings_window();
    vorantis::Settings changed = app->settings();
    changed.theme = "arctic";
    app->apply_settings(changed);
    EXPECT_EQ(app->window()->theme().key, "arctic");
    EXPECT_EQ(app->window()->geometry(), kept);
    EXPECT_TRUE(app->window()->isVisible());
    // The card is kept, drawn in the new theme.
    ASSERT_EQ(cards(*app).size(), 1u);
    EXPECT_EQ(cards(*app)[0], event(9));
    EXPECT_EQ(app->toasts()->cards()[0]->theme().key, "arctic");
    ASSERT_TRUE(pump_until([&] { return app->settings_window() != old_settings; }));
    EXPECT_EQ(app->settings_window()->pos(), QPoint(300, 0));
    EXPECT_EQ(app->settings_window()->theme().key, "arctic");
    EXPECT_EQ(store->load().theme, "arctic");

    // Hidden in the tray: stays hidden.
    app->window()->hide();
    changed.theme = "rouge";
    app->apply_settings(changed);
    EXPECT_FALSE(app->window()->isVisible());
}

TEST_F(ControllerTest, TestAlertIsARealCardThatIsNeverStored) {
    settings.notify_buy = false;
    auto app = make_app();
    app->fire_test_alert("BUY");
    ASSERT_EQ(cards(*app).size(), 1u);
    EXPECT_EQ(cards(*app)[0]["code"], "600353");
    EXPECT_EQ(cache->max_seq(), 0);
    EXPECT_EQ(live_rows(*app), 0);
    EXPECT_EQ(app->cursor(), 0);
}

TEST_F(ControllerTest, AutostartIsWrittenOnlyWhenItChanges) {
    auto app = make_app();
    const auto entry = temp / "config" / "autostart" / "VORANTIS.desktop";
    vorantis::Settings changed = app->settings();
    changed.autostart = true;
    app->apply_settings(changed);
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::filesystem::remove(entry);
    changed.volume = 12;  // another setting: the entry is not written again
    app->apply_settings(changed);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(ControllerTest, UnwritableSettingsFolderKeepsTheChangeInMemory) {
    auto app = make_app();
    // A folder where the temporary file must go: no write gets through, whatever the rights.
    std::filesystem::create_directories(temp / "settings" / "config.json.tmp");
    vorantis::Settings changed = app->settings();
    changed.volume = 5;
    testing::internal::CaptureStderr();
    app->apply_settings(changed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("保存设置失败"), std::string::npos);
    EXPECT_EQ(app->settings().volume, 5);
    std::filesystem::remove(temp / "settings" / "config.json.tmp");
    changed.volume = 6;
    app->apply_settings(changed);
    EXPECT_EQ(store->load().volume, 6);
}


// --- edges: lost events, a client that must not end, the token ----------------------------

TEST_F(ControllerTest, ResetWhoseSettingsSaveFailsIsNotDoneAgainNorResumedFromTheStaleCursor) {
    settings.last_seq = 57;
    cache->add({event(57)});
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, "old-identity");
    {
        auto app = make_app();
        // A folder where the temporary settings file must go: the save fails.
        std::filesystem::create_directories(temp / "settings" / "config.json.tmp");
        testing::internal::CaptureStdout();
        app->start();  // the reset is whole in the cache; the settings file is not needed for it
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID).empty());
        EXPECT_NE(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), "old-identity");
        EXPECT_EQ(cache->max_seq(), 0);
        EXPECT_EQ(app->bridge()->last_seq(), 0);
        app->quit();
        EXPECT_EQ(store->load().last_seq, 57);  // still the old data set's cursor
    }
    std::filesystem::remove(temp / "settings" / "config.json.tmp");
    inject_buys(2);
    testing::internal::CaptureStdout();
    auto app = make_app_with({});  // the settings file still says 57
    app->start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("检测到服务端数据集已更换"), std::string::npos) << out;  // recorded: no second reset
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 2; }));
    EXPECT_EQ(stream_sinces().back(), 0);  // not 57: the new data set's events 1 and 2 are fetched
    app->quit();
    EXPECT_EQ(store->load().last_seq, 2);
}

TEST_F(ControllerTest, ResetCutShortByALockedCacheIsDoneAgainAtTheNextStart) {
    busy_ms = 200;
    cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3", busy_ms);
    settings.last_seq = 57;
    cache->add({event(57)});
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID, "old-identity");
    {
        auto app = make_app();
        SQLite::Database locker((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
        locker.exec("BEGIN IMMEDIATE");
        testing::internal::CaptureStdout();
        EXPECT_ANY_THROW(app->start());
        testing::internal::GetCapturedStdout();
        locker.exec("ROLLBACK");
        // Nothing of the reset happened: the old identity still says the cache is stale.
        EXPECT_EQ(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), "old-identity");
        EXPECT_EQ(cache->max_seq(), 57);
    }
    testing::internal::CaptureStdout();
    auto app = make_app_with({});
    app->start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("服务端身份已变（old-iden…"), std::string::npos) << out;
    EXPECT_EQ(cache->max_seq(), 0);
    EXPECT_EQ(app->bridge()->last_seq(), 0);
    app->quit();
}

// Between two connections the receiver thread resets alone; the UI thread may be busy (or its
// settings save may fail) for as long as it likes: the next connections go on from the new
// data set's cursor, and every event of it is announced once.
TEST_F(ControllerTest, AResetBetweenConnectionsIsDoneOnceWhileTheUiThreadIsBusyOrCannotSave) {
    inject_buys(3);
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && live_rows(*app) == 3; }));
    std::filesystem::create_directories(temp / "settings" / "config.json.tmp");  // every save fails

    // From here the UI thread handles nothing until the stream has been reopened twice.
    service->rebuild();
    for (int i = 1; i <= 2; ++i) {
        Json e = event(i, "BUY", "2026-09-04T09:59:50+08:00");
        e["event_id"] = "rebuilt-" + std::to_string(i);
        service->inject(e);
    }
    using vorantis::test::eventually;
    ASSERT_TRUE(eventually([&] { return app->cursor() == 2; }, 15s));
    // The new identity went into the cache with the reset, not after the UI thread's save.
    const std::string identity = cache->get_meta(vorantis::META_SERVER_INSTANCE_ID);
    EXPECT_FALSE(identity.empty());
    for (int blip = 0; blip < 2; ++blip) {
        const std::size_t streams = stream_sinces().size();
        service->stop();
        service->start();
        ASSERT_TRUE(eventually([&] { return stream_sinces().size() > streams; }, 15s));
        EXPECT_EQ(stream_sinces().back(), 2);
    }
    EXPECT_EQ(app->cursor(), 2);
    EXPECT_EQ(cache->get_meta(vorantis::META_SERVER_INSTANCE_ID), identity);

    // Now the UI thread catches up: one notice, the two new buys announced once each.
    pump_for(1500);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto notice = out.find("检测到服务端数据集已更换");
    ASSERT_NE(notice, std::string::npos) << out;
    EXPECT_EQ(out.find("检测到服务端数据集已更换", notice + 1), std::string::npos) << out;
    std::vector<std::string> announced;
    for (const auto& card : cards(*app)) announced.push_back(vorantis::read_text(card, "event_id"));
    EXPECT_EQ(announced, (std::vector<std::string>{"rebuilt-1", "rebuilt-2"}));
    EXPECT_EQ(live_rows(*app), 2);
    app->quit();
    std::filesystem::remove(temp / "settings" / "config.json.tmp");
}

// One event with a seq far beyond the service's (a forged or faulty one) must not make every
// real event a repeat: the cursor goes back to the last real event, nothing real is lost.
TEST_F(ControllerTest, ASeqAboveTheServicesHighestIsUndoneBetweenConnections) {
    inject_buys(3);
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && all_listed(*app, 3); }));
    constexpr std::int64_t FORGED = std::numeric_limits<std::int64_t>::max();
    Json forged = event(FORGED);
    forged["event_id"] = "forged";
    service->send_raw("event: signal\ndata: " + forged.dump() + "\n\n");
    ASSERT_TRUE(pump_until([&] { return app->cursor() == FORGED; }));
    service->inject(event(4));  // dropped as a repeat while the wrong cursor stands

    const std::size_t streams = stream_sinces().size();
    service->stop();
    service->start();
    ASSERT_TRUE(pump_until([&] { return stream_sinces().size() > streams; }, 15000));
    EXPECT_EQ(stream_sinces().back(), 3);  // from the last real event: 4 comes again
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 4 && cache->max_seq() == 4; }, 15000));
    service->inject(event(5));
    ASSERT_TRUE(
        pump_until([&] { return app->cursor() == 5 && !app->refresh_pending() && live_rows(*app) == 5; }));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto notice = out.find("超过服务端 max_seq=4");
    ASSERT_NE(notice, std::string::npos) << out;
    EXPECT_EQ(out.find("超过服务端 max_seq", notice + 1), std::string::npos) << out;  // once
    EXPECT_EQ(cache->get_meta(vorantis::META_LAST_SEQ), "5");
    // The real buys that came after the wrong seq are announced, once each.
    std::vector<std::string> announced;
    for (const auto& card : cards(*app)) announced.push_back(vorantis::read_text(card, "event_id"));
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(announced.end() - 2, announced.end()),
              (std::vector<std::string>{"e4", "e5"}));
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "e4"), 1);
    app->quit();
    EXPECT_EQ(store->load().last_seq, 5);
}

// The line need not break for it: a real event between the last real seq and the wrong one
// ends the connection, and the check before the next one lowers the cursor.
TEST_F(ControllerTest, ASeqAboveTheServicesHighestIsUndoneWhileTheLineStaysUp) {
    inject_buys(3);
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && all_listed(*app, 3); }));
    constexpr std::int64_t FORGED = std::numeric_limits<std::int64_t>::max();
    Json forged = event(FORGED);
    forged["event_id"] = "forged";
    service->send_raw("event: signal\ndata: " + forged.dump() + "\n\n");
    ASSERT_TRUE(pump_until([&] { return app->cursor() == FORGED; }));
    const std::size_t streams = stream_sinces().size();
    service->inject(event(4));
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 4 && cache->max_seq() == 4; }, 15000));
    EXPECT_EQ(stream_sinces().size(), streams + 1);  // one reconnection, on its own
    EXPECT_EQ(stream_sinces().back(), 3);
    service->inject(event(5));
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 5; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("超过服务端 max_seq=4"), std::string::npos) << out;
    app->quit();
}

// The same at start, with the wrong cursor in the settings file and in the cache from an
// earlier run.
TEST_F(ControllerTest, ASeqAboveTheServicesHighestIsUndoneAtStart) {
    constexpr std::int64_t FORGED = std::numeric_limits<std::int64_t>::max();
    inject_buys(4);
    vorantis::HttpClient client;
    cache->set_meta(vorantis::META_SERVER_INSTANCE_ID,
                    vorantis::read_text(vorantis::fetch_health(service->base_url(), client), "instance_id"));
    Json forged = event(FORGED);
    forged["event_id"] = "forged";
    cache->add_with_cursor({event(1), event(2), event(3), forged}, FORGED);
    settings.last_seq = FORGED;
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find(
            "本地 last_seq=9223372036854775807 超过服务端 max_seq=4（同一数据集），已删除本地序号更大的 1 "
            "条记录，从 seq 3 之后继续接收"),
        std::string::npos)
        << out;
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 4 && cache->max_seq() == 4; }));
    EXPECT_EQ(stream_sinces().back(), 3);
    app->quit();
    EXPECT_EQ(store->load().last_seq, 4);
}

TEST_F(ControllerTest, DataSetRebuiltWhileRunningIsFetchedAgainStoredAndListedOnce) {
    inject_buys(3);
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && live_rows(*app) == 3; }));
    const std::string old_identity = cache->get_meta(vorantis::META_SERVER_INSTANCE_ID);
    app->toasts()->show(event(99));

    service->rebuild();
    for (int i = 1; i <= 2; ++i) {
        Json e = event(i, "BUY", "2026-09-04T09:40:00+08:00");
        e["event_id"] = "rebuilt-" + std::to_string(i);
        service->inject(e);
    }
    ASSERT_TRUE(pump_until([&] {
        const auto rows = cache->by_date(TODAY);
        return rows.size() == 2 && rows[0]["event_id"] == "rebuilt-1" && !app->refresh_pending() &&
               live_rows(*app) == 2;
    }, 15000));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto notice = out.find("检测到服务端数据集已更换");
    ASSERT_NE(notice, std::string::npos) << out;
    EXPECT_EQ(out.find("检测到服务端数据集已更换", notice + 1), std::string::npos) << out;  // one notice
    EXPECT_EQ(app->cursor(), 2);
    const std::string identity = cache->get_meta(vorantis::META_SERVER_INSTANCE_ID);
    EXPECT_FALSE(identity.empty());
    EXPECT_NE(identity, old_identity);
    EXPECT_LE(store->load().last_seq, 2);  // the new data set's cursor, never the old one's 3
    for (const auto& card : cards(*app)) EXPECT_NE(card["seq"], 99);  // the old data set's cards closed
    app->quit();
    EXPECT_EQ(store->load().last_seq, 2);
}

TEST_F(ControllerTest, TheSameEventUnderANewSeqIsNeitherAnnouncedNorCountedAgain) {
    Json fresh = event(1);
    Json fresh_again = event(2);
    fresh_again["event_id"] = fresh["event_id"];
    Json late = event(3, "BUY", "2026-09-04T09:00:00+08:00");
    Json late_again = event(4, "BUY", "2026-09-04T09:00:00+08:00");
    late_again["event_id"] = late["event_id"];
    service->inject(Json::array({fresh, fresh_again, late, late_again}));
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 4; }));
    ASSERT_TRUE(pump_until([&] { return cards(*app).size() >= 2; }));
    pump_for(1500);  // a second summary would come 1200 ms after the last late event
    const auto shown = cards(*app);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["seq"], 1);
    EXPECT_EQ(shown[1]["code"], "补收 1 条");
    EXPECT_EQ(cache->by_date(TODAY).size(), 2u);
    app->quit();
}

TEST_F(ControllerTest, StartUpSettingsReachTheControllerEvenWhenTheirSaveFailed) {
    // The file names another service and token; the start-up's overrides could not be saved.
    vorantis::Settings stored = settings;
    stored.server_url = "http://127.0.0.1:9";
    stored.token = "stale";
    store->save(stored);
    inject_buys(1);
    vorantis::AppEnvironment env;
    env.settings = settings;
    env.token_overridden = true;
    auto app = make_app_with(env);
    app->start();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 1; }));
    EXPECT_EQ(app->settings().server_url, service->base_url());
    app->quit();
}

TEST_F(ControllerTest, FailedCacheReadsEndTheHandlerNotTheClient) {
    cache->add({event(1, "BUY", "2026-09-04T09:30:00+08:00")});
    auto app = make_app();
    ASSERT_TRUE(lists_loaded(*app));
    app->on_status(QStringLiteral("connected"), QString());
    SQLite::Database other((temp / "cache.sqlite3").string(), SQLite::OPEN_READWRITE);
    other.exec("ALTER TABLE signals RENAME TO signals_elsewhere");  // every read of events fails

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(app->open_settings());
    vorantis::Settings changed = app->settings();
    changed.volume = 33;
    EXPECT_NO_THROW(app->apply_settings(changed));
    // The loader's failed read leaves the window as it was.
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 1);
    changed.theme = "arctic";
    EXPECT_NO_THROW(app->apply_settings(changed));
    EXPECT_NO_THROW(app->step_date(-1));
    // A fresh event whose name cannot be looked up still gets its card, without the name.
    EXPECT_NO_THROW(app->on_signal(event(5, "BUY", "2026-09-04T09:59:30+08:00", TODAY, "44A", "")));
    ASSERT_TRUE(lists_loaded(*app));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("刷新列表失败"), std::string::npos) << err;
    EXPECT_NE(err.find("查找股票名称失败"), std::string::npos) << err;
    ASSERT_EQ(cards(*app).size(), 1u);
    EXPECT_EQ(cards(*app)[0]["seq"], 5);
    EXPECT_EQ(cards(*app)[0]["name"], "");
    EXPECT_EQ(app->window()->theme().key, "arctic");

    other.exec("ALTER TABLE signals_elsewhere RENAME TO signals");
    app->open_settings();
    EXPECT_NE(app->settings_window(), nullptr);
    // The new window's read failed; the next request reads again.
    EXPECT_EQ(live_rows(*app), 0);
    app->apply_settings(changed);
    ASSERT_TRUE(lists_loaded(*app));
    EXPECT_EQ(live_rows(*app), 1);
}

TEST_F(ControllerTest, ThemeSwapKeepsTheConnectionStatus) {
    auto app = make_app();
    app->on_status(QStringLiteral("unauthorized"), QStringLiteral("访问令牌无效或已过期 (HTTP 401)"));
    const QString text = app->window()->findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    ASSERT_FALSE(text.isEmpty());
    vorantis::Settings changed = app->settings();
    changed.theme = "rouge";
    app->apply_settings(changed);
    ASSERT_EQ(app->window()->theme().key, "rouge");
    EXPECT_EQ(app->window()->findChild<QLabel*>(QStringLiteral("StatusText"))->text(), text);
    // Not the breathing "connected" dot: still and in the offline colour.
    const auto* dot = app->window()->findChild<vorantis::StatusDot*>();
    EXPECT_EQ(dot->current_color(), QColor(QString::fromStdString(app->window()->theme().offline)));
}

TEST_F(ControllerTest, TokenTheKeychainCouldNotGiveAtStartIsReadAgainAfterUnauthorized) {
    auto keychain = std::make_shared<LockableSecretStore>();
    keychain->token = vorantis::test::TOKEN;
    store = std::make_shared<vorantis::SettingsStore>(keychain, temp / "settings");
    vorantis::Settings saved = settings;
    saved.token.clear();
    EXPECT_ANY_THROW(store->save(saved));  // the file is written; the keychain refuses
    inject_buys(1);
    auto app = make_app_with(vorantis::AppEnvironment{});
    EXPECT_EQ(app->settings().token, "");
    {
        std::lock_guard lock(keychain->mutex);
        keychain->locked = false;  // the keyring is unlocked after the client started
    }
    app->start();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 1; }, 15000));
    EXPECT_EQ(app->settings().token, vorantis::test::TOKEN);
    app->quit();
}

TEST_F(ControllerTest, TokenGivenAtStartIsUsedWhateverTheKeychainDoes) {
    auto keychain = std::make_shared<LockableSecretStore>();
    keychain->token = "old-token";
    store = std::make_shared<vorantis::SettingsStore>(keychain, temp / "settings");
    inject_buys(1);
    vorantis::AppEnvironment env;
    env.settings = settings;  // the token of the command line
    env.token_overridden = true;
    auto app = make_app_with(env);
    {
        std::lock_guard lock(keychain->mutex);
        keychain->locked = false;
    }
    app->start();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 1; }));
    app->on_status(QStringLiteral("unauthorized"), QString());  // never swaps in the keychain's token
    EXPECT_EQ(app->settings().token, vorantis::test::TOKEN);
    app->quit();
}


// Nothing listens on the server's port: the status line and the tray say so in Chinese, and a
// text too long for the line is cut with "…" and read whole in its tooltip.
TEST_F(ControllerTest, RefusedServiceIsNamedInChineseAndALongCauseReadWholeInTheTooltip) {
    int port = 0;
    const auto held = vorantis::test::refusing_loopback_port(port);
    settings.server_url = "http://127.0.0.1:" + std::to_string(port);
    auto app = make_app();
    app->start();
    const QString cause = QStringLiteral("无法连接服务器（127.0.0.1:%1 拒绝连接）").arg(port);
    const auto* line = app->window()->findChild<QLabel*>(QStringLiteral("StatusText"));
    ASSERT_TRUE(pump_until([&] { return line->text() != QStringLiteral("正在连接…"); }));
    EXPECT_EQ(line->text(), QStringLiteral("重连中 · ") + cause);
    EXPECT_EQ(line->toolTip(), QStringLiteral("重连中 · ") + cause);
    EXPECT_EQ(app->tray()->tooltip(), QStringLiteral("VORANTIS · 重连中\n") + cause);

    const QString long_cause = cause + QStringLiteral("；") + QString(40, QLatin1Char('x'));
    app->on_status(QStringLiteral("reconnecting"), long_cause);
    EXPECT_EQ(line->text(), QStringLiteral("重连中 · ") + long_cause.left(39) + QStringLiteral("…"));
    EXPECT_EQ(line->toolTip(), QStringLiteral("重连中 · ") + long_cause);
    EXPECT_EQ(app->tray()->tooltip(),
              QStringLiteral("VORANTIS · 重连中\n") + long_cause.left(59) + QStringLiteral("…"));
    app->quit();
    vorantis::test::close_loopback(held);
}

TEST_F(ControllerTest, TokenInClearToAnotherHostIsSaidOnceAndShownInTheStatus) {
    // 0.0.0.0 reaches this machine's service but is not a loopback name: the warning's case.
    settings.server_url = "http://0.0.0.0:" + std::to_string(service->port());
    inject_buys(1);
    testing::internal::CaptureStdout();
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 1; }));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto first = out.find("未加密");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("未加密", first + 1), std::string::npos) << out;
    app->on_heartbeat(Json{{"ts", "2026-09-04T10:15:30+08:00"}});
    const auto* line = app->window()->findChild<QLabel*>(QStringLiteral("StatusText"));
    EXPECT_TRUE(line->text().endsWith(QStringLiteral(" · 未加密连接"))) << line->text().toStdString();
    // A long failure is cut on the line; the note is not.
    app->on_status(QStringLiteral("reconnecting"), QString(60, QLatin1Char('x')));
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("… · 未加密连接"))) << line->text().toStdString();
    // The tooltip's first line is the whole status (a line on the clocks may follow: this
    // test's clock is months from the service's).
    EXPECT_TRUE(line->toolTip()
                    .section(QLatin1Char('\n'), 0, 0)
                    .endsWith(QString(60, QLatin1Char('x')) + QStringLiteral(" · 未加密连接")))
        << line->toolTip().toStdString();
    app->quit();
}

// The link watch's handler as the network backend calls it (none is needed here): the stream
// and the candidate poll are reopened at once, the stream from the cursor.
TEST_F(ControllerTest, NetworkBackReopensStreamAndCandidatePollAtOnce) {
    inject_buys(2);
    auto app = make_app();
    app->start();
    const auto candidate_polls = [&] {
        const Json requests = service->stats()["requests"];
        return std::count_if(requests.begin(), requests.end(),
                             [](const Json& r) { return r["path"] == "/api/v1/candidates"; });
    };
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 2 && candidate_polls() == 1; }));
    ASSERT_EQ(stream_sinces().size(), 1u);

    app->link_watch()->on_reachability_changed(QNetworkInformation::Reachability::Disconnected);
    app->link_watch()->on_reachability_changed(QNetworkInformation::Reachability::Online);
    // The next poll would be 30 s away.
    ASSERT_TRUE(pump_until([&] { return stream_sinces().size() == 2 && candidate_polls() == 2; }, 5000));
    EXPECT_EQ(stream_sinces()[1], 2);
    inject_buys(1, 3);
    ASSERT_TRUE(pump_until([&] { return app->cursor() == 3 && live_rows(*app) == 3; }));
    EXPECT_EQ(cache->max_seq(), 3);
    EXPECT_EQ(app->status_state(), QStringLiteral("connected"));
    app->quit();
}

// Per row of a list (the live one unless named): whether it is marked as withdrawn by a later event.
std::vector<bool> revoked_rows(VorantisApp& app, const char* key = vorantis::LIVE_LIST_KEY) {
    const auto* model = app.window()->list_model(QString::fromUtf8(key));
    std::vector<bool> out;
    for (int i = 0; i < model->rowCount(); ++i)
        out.push_back(model->index(i).data(vorantis::SignalListModel::RevokedRole).toBool());
    return out;
}

Json withdrawing(Json event, const std::string& revokes) {
    event["revokes"] = revokes;
    return event;
}

// From the service: a buy, then its cancellation. The buy's row and its open card are marked
// where they are; a client that reads the day from the cache shows the same mark.
TEST_F(ControllerTest, ALiveCancelMarksItsBuysRowAndOpenCardAndTheCachedDayShowsIt) {
    auto app = make_app();
    app->start();
    service->inject(event(1, "BUY", "2026-09-04T09:59:30+08:00", TODAY, "32A"));
    ASSERT_TRUE(pump_until([&] { return live_rows(*app) == 1 && cards(*app).size() == 1; }));
    EXPECT_EQ(revoked_rows(*app), (std::vector<bool>{false}));
    vorantis::Toast* card = app->toasts()->cards()[0];
    EXPECT_FALSE(card->marked_withdrawn());

    service->inject(withdrawing(event(2, "BUY_CANCEL", "2026-09-04T09:59:40+08:00", TODAY, "32A"), "e1"));
    ASSERT_TRUE(pump_until([&] { return live_rows(*app) == 2; }));
    EXPECT_EQ(revoked_rows(*app), (std::vector<bool>{true, false}));
    EXPECT_EQ(revoked_rows(*app, "连板策略"), (std::vector<bool>{true, false}));
    // The same card, marked and still open; the cancel itself raises none (switched off).
    ASSERT_EQ(app->toasts()->visible_count(), 1);
    EXPECT_EQ(app->toasts()->cards()[0], card);
    EXPECT_TRUE(card->marked_withdrawn());
    EXPECT_TRUE(card->isVisible());
    app->quit();

    auto rebuilt = make_app_with(vorantis::AppEnvironment{});
    ASSERT_TRUE(lists_loaded(*rebuilt));
    EXPECT_EQ(revoked_rows(*rebuilt), (std::vector<bool>{true, false}));
}

// A catch-up's withdrawals, before or after their targets, while the day is read and after,
// and one of an event of the day before: every target is marked, as a read of the cache marks it.
TEST_F(ControllerTest, CatchUpWithdrawalsMarkTheirTargetsWhateverTheOrderAndTheDay) {
    cache->add({event(1, "BUY", "2026-09-03T09:40:00+08:00", "20260903")});
    clock_local = local_at(8, 30, 0);  // before the morning clean-up: yesterday is still kept
    auto app = make_app();
    ASSERT_TRUE(app->refresh_pending());
    // While the day is read: a cancel whose buy has not come yet, and a plain buy.
    const std::vector<Json> first{withdrawing(event(10, "BUY_CANCEL", "2026-09-04T09:35:00+08:00"), "e12"),
                                  event(11, "BUY", "2026-09-04T09:31:00+08:00")};
    auto is_new = app->persist_batch(first);
    for (std::size_t i = 0; i < first.size(); ++i) app->on_signal(first[i], is_new[i]);
    ASSERT_TRUE(lists_loaded(*app));
    // Placed one by one: the cancelled buy, a cancel of the buy listed before, one of yesterday's buy.
    const std::vector<Json> second{event(12, "BUY", "2026-09-04T09:32:00+08:00"),
                                   withdrawing(event(13, "BUY_CANCEL", "2026-09-04T09:36:00+08:00"), "e11"),
                                   withdrawing(event(14, "BUY_CANCEL", "2026-09-04T09:37:00+08:00"), "e1")};
    is_new = app->persist_batch(second);
    for (std::size_t i = 0; i < second.size(); ++i) app->on_signal(second[i], is_new[i]);
    ASSERT_FALSE(app->refresh_pending());
    // Rows 11, 12, 10, 13, 14 by their time.
    EXPECT_EQ(revoked_rows(*app), (std::vector<bool>{true, true, false, false, false}));

    auto rebuilt = make_app_with(vorantis::AppEnvironment{});
    ASSERT_TRUE(lists_loaded(*rebuilt));
    EXPECT_EQ(revoked_rows(*rebuilt), revoked_rows(*app));

    // The day before, when it is viewed.
    app->step_date(-1);
    ASSERT_TRUE(lists_loaded(*app));
    ASSERT_EQ(app->viewing_date(), "20260903");
    EXPECT_EQ(revoked_rows(*app), (std::vector<bool>{true}));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
