// The connection as the user gives it, in the running controller: the first start without a
// token, a new token or address from the settings, the offer to enter a refused token again,
// and the connection test; with the development service, a real settings file and cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "controller/app.h"
#include "controller/bridge.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "widgets/connection_section.h"
#include "widgets/settings_window.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace {

using vorantis::ConnectionDialog;
using vorantis::ConnectionSection;
using vorantis::Json;
using vorantis::VorantisApp;
using vorantis::test::pump_until;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConnectionSettingsTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);  // start at log-on: a folder of our own
        secrets = std::make_shared<vorantis::MemorySecretStore>();
        store = std::make_shared<vorantis::SettingsStore>(secrets, temp / "settings");
        cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
        settings.server_url = service->base_url();
    }

    std::unique_ptr<VorantisApp> make_app(vorantis::AppEnvironment env = {}) {
        store->save(settings);
        env.settings_store = store;
        env.cache = cache;
        // The events' trade day, so that they are within retention.
        env.time.local = [] { return vorantis::make_local(2026, 9, 4, 10, 0, 0); };
        env.time.instant = [] {
            using namespace std::chrono;
            return time_point_cast<microseconds>(sys_days{year{2026} / 9 / 4} + hours{2});
        };
        return std::make_unique<VorantisApp>(*qApp, env);
    }

    // The Authorization header of every stream request `on` was sent so far, in order.
    static std::vector<std::string> stream_tokens(vorantis::dev::DevService& on) {
        std::vector<std::string> out;
        const Json stats = on.stats();
        for (const auto& r : stats["requests"])
            if (r["path"].get<std::string>().ends_with("/api/v1/stream"))
                out.push_back(r.value("authorization", std::string()));
        return out;
    }
    static std::string bearer(const std::string& token) { return "Bearer " + token; }

    std::string config_text() const { return read_file(store->path()); }
    static QString status_text(VorantisApp& app) {
        return app.window()->findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    }
    static QStringList menu_texts(VorantisApp& app) {
        QStringList out;
        for (auto* action : app.tray()->menu()->actions()) out << action->text();
        return out;
    }
    // What the user types into a field, then Enter: the field's editing ends.
    static void type_into(QLineEdit* field, const QString& text) {
        field->setText(text);
        field->setModified(true);
        emit field->editingFinished();
    }

    vorantis::test::TempDir temp{"vorantis-connection"};
    std::shared_ptr<vorantis::MemorySecretStore> secrets;
    std::shared_ptr<vorantis::SettingsStore> store;
    std::shared_ptr<vorantis::SignalCache> cache;
    vorantis::Settings settings;
};

TEST_F(ConnectionSettingsTest, FirstStartWithoutATokenAsksForOneInsteadOfConnecting) {
    inject_buys(2);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(app->awaiting_token());
    ConnectionDialog* dialog = app->connection_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u("欢迎使用 VORANTIS"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->section()->address_field()->text(), QString::fromStdString(service->base_url()));
    EXPECT_EQ(dialog->section()->token_field()->echoMode(), QLineEdit::Password);

    // Offline with a way on: the status says so, the window and the tray offer the token.
    EXPECT_EQ(status_text(*app), u(vorantis::NO_TOKEN_STATUS));
    EXPECT_TRUE(app->window()->token_button()->isVisibleTo(app->window()));
    EXPECT_EQ(app->window()->token_button()->text(), u("填写访问令牌…"));
    EXPECT_TRUE(menu_texts(*app).contains(u("填写访问令牌…")));
    EXPECT_TRUE(app->tray()->tooltip().contains(u("填写访问令牌…")));
    EXPECT_FALSE(app->down_since());  // no outage to announce: nothing was ever given

    // The event loop runs on while the dialog is open, and nothing is asked with an empty token.
    QApplication::processEvents();
    pump_until([] { return false; }, 500);
    EXPECT_TRUE(stream_tokens(*service).empty());

    // A token typed there and "开始": the stream opens with it; the keychain holds it, the
    // settings file does not.
    dialog->section()->token_field()->setText(QString::fromUtf8(vorantis::test::TOKEN));
    dialog->start_button()->click();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 2; }, 15000));
    EXPECT_FALSE(app->awaiting_token());
    EXPECT_TRUE(pump_until([&] { return app->connection_dialog() == nullptr; }, 2000));
    EXPECT_EQ(stream_tokens(*service), std::vector<std::string>{bearer(vorantis::test::TOKEN)});
    EXPECT_EQ(secrets->read(), std::optional<std::string>(vorantis::test::TOKEN));
    EXPECT_EQ(config_text().find(vorantis::test::TOKEN), std::string::npos) << config_text();
    EXPECT_FALSE(app->window()->token_button()->isVisibleTo(app->window()));
    EXPECT_FALSE(menu_texts(*app).contains(u("填写访问令牌…")));
    app->quit();
}

TEST_F(ConnectionSettingsTest, ClosingTheFirstRunDialogLeavesTheClientOfflineAndAskableAgain) {
    auto app = make_app();
    app->start();
    ASSERT_NE(app->connection_dialog(), nullptr);
    // "开始" with an empty token is refused in place.
    app->connection_dialog()->start_button()->click();
    EXPECT_TRUE(app->connection_dialog()->isVisible());
    EXPECT_EQ(app->connection_dialog()->section()->token_problem()->text(), u("访问令牌不能为空"));
    app->connection_dialog()->reject();
    ASSERT_TRUE(pump_until([&] { return app->connection_dialog() == nullptr; }, 2000));
    EXPECT_TRUE(app->awaiting_token());
    EXPECT_EQ(status_text(*app), u(vorantis::NO_TOKEN_STATUS));
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(stream_tokens(*service).empty());

    // The status line's offer opens it again, as the tray's does.
    app->window()->token_button()->click();
    ASSERT_NE(app->connection_dialog(), nullptr);
    EXPECT_EQ(app->connection_dialog()->windowTitle(), u("欢迎使用 VORANTIS"));
    app->tray()->token_entry()->trigger();
    EXPECT_NE(app->connection_dialog(), nullptr);
    app->quit();
    EXPECT_EQ(read_file(store->path()).find("\"token\""), std::string::npos);
}

TEST_F(ConnectionSettingsTest, RefusedTokenIsOfferedForReentryAndANewOneReopensTheStreamFromTheCursor) {
    settings.token = "expired";
    settings.last_seq = 1;
    // Synchronised with this data set before: the cursor stands.
    cache->set_meta(vorantis::INSTANCE_KEY, service->stats()["instance_id"].get<std::string>());
    inject_buys(3);
    auto app = make_app();
    app->start();
    EXPECT_EQ(app->connection_dialog(), nullptr);  // a token is known: no first-run window
    ASSERT_TRUE(pump_until([&] { return app->tray()->state() == u("unauthorized"); }, 15000));
    EXPECT_EQ(app->window()->token_button()->text(), u("重新输入访问令牌…"));
    EXPECT_TRUE(app->window()->token_button()->isVisibleTo(app->window()));
    EXPECT_TRUE(menu_texts(*app).contains(u("重新输入访问令牌…")));
    EXPECT_TRUE(app->tray()->tooltip().contains(u("重新输入访问令牌…")))
        << app->tray()->tooltip().toStdString();

    // The offer opens the small window for a new token.
    app->tray()->token_entry()->trigger();
    ASSERT_NE(app->connection_dialog(), nullptr);
    EXPECT_EQ(app->connection_dialog()->windowTitle(), u("重新输入访问令牌"));
    app->connection_dialog()->reject();

    // The settings window's token, typed and taken: the stream opens with it at once (not
    // after the back-off's pause), from the cursor.
    app->open_settings();
    ConnectionSection* section = app->settings_window()->connection();
    EXPECT_EQ(section->token_field()->echoMode(), QLineEdit::Password);
    type_into(section->token_field(), QString::fromUtf8(vorantis::test::TOKEN) + QStringLiteral("  "));
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 3; }, 5000));
    const auto tokens = stream_tokens(*service);
    EXPECT_EQ(tokens.back(), bearer(vorantis::test::TOKEN));
    EXPECT_EQ(stream_sinces().back(), 1);
    EXPECT_EQ(app->settings().token, vorantis::test::TOKEN);
    EXPECT_EQ(secrets->read(), std::optional<std::string>(vorantis::test::TOKEN));
    EXPECT_EQ(config_text().find(vorantis::test::TOKEN), std::string::npos);
    ASSERT_TRUE(pump_until([&] { return app->tray()->state() == u("connected"); }, 5000));
    EXPECT_FALSE(menu_texts(*app).contains(u("重新输入访问令牌…")));
    EXPECT_FALSE(app->window()->token_button()->isVisibleTo(app->window()));
    app->quit();
}

TEST_F(ConnectionSettingsTest, NewAddressGoesThroughTheDataSetCheckAndIsSaved) {
    settings.token = vorantis::test::TOKEN;
    inject_buys(3);
    auto app = make_app();
    app->start();
    ASSERT_TRUE(pump_until([&] { return cache->max_seq() == 3; }, 15000));

    // Another service with a data set of its own.
    vorantis::dev::Config config;
    config.tokens = {vorantis::test::TOKEN};
    config.heartbeat_ms = 0;
    vorantis::dev::DevService other(config);
    other.start();
    other.inject(Json{{"seq", 1},
                      {"event_id", "o1"},
                      {"event_type", "SELL"},
                      {"trade_date", "20260904"},
                      {"occurred_at", "2026-09-04T10:01:00+08:00"},
                      {"code", "000001"}});
    const std::string other_identity = other.stats()["instance_id"];

    app->open_settings();
    ConnectionSection* section = app->settings_window()->connection();
    type_into(section->address_field(), QStringLiteral("ftp://") + QString::fromStdString(other.base_url()));
    EXPECT_TRUE(section->address_problem()->isVisibleTo(section));
    EXPECT_TRUE(
        section->address_problem()->text().startsWith(u("服务器地址必须以 http:// 或 https:// 开头")));
    EXPECT_EQ(app->settings().server_url, service->base_url());  // not taken

    type_into(section->address_field(), QString::fromStdString(other.base_url()));
    EXPECT_FALSE(section->address_problem()->isVisibleTo(section));
    // The old data set is gone and the new one fetched from 0; its identity is recorded.
    ASSERT_TRUE(pump_until([&] { return cache->get_meta(vorantis::INSTANCE_KEY) == other_identity; }, 15000))
        << cache->get_meta(vorantis::INSTANCE_KEY) << " != " << other_identity;
    ASSERT_TRUE(
        pump_until([&] { return cache->max_seq() == 1 && !cache->by_date("20260904").empty(); }, 15000));
    const auto rows = cache->by_date("20260904");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["code"], "000001");
    EXPECT_EQ(app->settings().server_url, other.base_url());
    EXPECT_NE(config_text().find(other.base_url()), std::string::npos);
    app->quit();
    other.stop();
}

TEST_F(ConnectionSettingsTest, AddressAndTokenOfTheCommandLineWinForTheRunAndTheSectionSaysSo) {
    settings.token = vorantis::test::TOKEN;
    vorantis::AppEnvironment env;
    env.settings = settings;
    env.server_overridden = true;
    env.token_overridden = true;
    auto app = make_app(env);
    app->start();
    app->open_settings();
    ConnectionSection* section = app->settings_window()->connection();
    EXPECT_TRUE(section->address_field()->isReadOnly());
    EXPECT_TRUE(section->token_field()->isReadOnly());
    EXPECT_TRUE(section->override_note()->isVisibleTo(section));
    EXPECT_TRUE(section->override_note()->text().contains(u("命令行")))
        << section->override_note()->text().toStdString();

    vorantis::Settings changed = app->settings();
    changed.server_url = "https://elsewhere.example";
    changed.token = "other";
    app->apply_settings(changed);
    EXPECT_EQ(app->settings().server_url, service->base_url());
    EXPECT_EQ(app->settings().token, vorantis::test::TOKEN);
    EXPECT_EQ(app->bridge()->server_url(), service->base_url());
    app->quit();
}

TEST_F(ConnectionSettingsTest, ConnectionTestRunsOffTheUiThreadAndSaysWhatItFound) {
    settings.token = vorantis::test::TOKEN;
    auto app = make_app();
    app->start();
    app->open_settings();
    ConnectionSection* section = app->settings_window()->connection();

    struct Case {
        const char* token;
        bool ok;
        const char* says;
    };
    for (const Case& c :
         {Case{"wrong", false, "HTTP 401"}, Case{vorantis::test::TOKEN, true, "访问令牌有效"}}) {
        section->token_field()->setText(QString::fromUtf8(c.token));
        section->test_button()->click();
        // The click returns at once; the findings come later.
        EXPECT_EQ(section->result()->text(), u(vorantis::TESTING_TEXT));
        EXPECT_FALSE(section->test_button()->isEnabled());
        ASSERT_TRUE(pump_until([&] { return section->test_button()->isEnabled(); }, 15000)) << c.token;
        EXPECT_TRUE(section->result()->text().contains(u(c.says))) << section->result()->text().toStdString();
        EXPECT_TRUE(section->result()->text().contains(u("协议版本 1")));
    }
    // Testing takes nothing: the running token is the one it was.
    EXPECT_EQ(app->settings().token, vorantis::test::TOKEN);
    app->quit();
}

}  // namespace
