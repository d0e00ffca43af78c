// The connection given in the windows, on a real X server with real focus: typing into the
// fields, the connection test against the development service, the stream reopened with what
// was typed, and the token never in the settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "controller/app.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "widgets/connection_section.h"
#include "widgets/settings_window.h"
#include "widgets/tray.h"

namespace vorantis {
namespace {

using test::pump_until;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Reads the bytes as they are, without newline conversion; a file that cannot be opened gives an
// empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two tokens the service knows, so that one can replace the other.
class ConnectionWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);  // start at log-on: a folder of our own
        dev::Config config;
        config.tokens = {"first-token", "second-token"};
        config.heartbeat_ms = 0;
        // Leaves ample room for several streams with one token, such as one opened by the
        // connection test and the client's own.
        config.max_connections_per_token = 100;
        service = std::make_unique<dev::DevService>(config);
        service->start();
        secrets = std::make_shared<MemorySecretStore>();
        store = std::make_shared<SettingsStore>(secrets, temp / "settings");
        settings.server_url = service->base_url();
    }
    // The client goes before the service it talks to, so it never sees its server vanish.
    // Resetting an empty pointer is harmless when a test ended before start_app().
    void TearDown() override {
        app.reset();
        service->stop();
    }

    // Saves `settings` first and lets the client load them from the store, so a test must set its
    // token before calling this; changes made to `settings` afterwards do not reach the client.
    void start_app() {
        store->save(settings);
        AppEnvironment env;
        env.settings_store = store;
        env.cache = std::make_shared<SignalCache>(temp / "cache.sqlite3");
        app = std::make_unique<VorantisApp>(*qApp, env);
        app->start();
    }
    // Looks through the requests the service has recorded for a stream request with exactly this
    // bearer token. A match tells that the client asked with it at some point, not that the stream
    // was accepted or is still open, so callers check the tray state for that.
    bool stream_opened_with(const std::string& token) {
        const Json stats = service->stats();
        for (const auto& r : stats["requests"])
            if (r["path"] == "/api/v1/stream" && r["authorization"] == "Bearer " + token) return true;
        return false;
    }
    // Clicked into, emptied and typed as a user does.
    static void retype(QLineEdit* field, const QString& text) {
        // Real mouse and key events give the field focus and count as editing by the user, which
        // setText() would not. Selecting all and deleting first keeps the new text from being
        // added to the old.
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static QString test_and_wait(ConnectionSection* section) {
        QTest::mouseClick(section->test_button(), Qt::LeftButton);
        // The end of the test is read from the button being enabled again, which relies on the
        // click disabling it at once. After 20 seconds the expectation fails, but the text shown
        // by then is still returned.
        EXPECT_TRUE(pump_until([&] { return section->test_button()->isEnabled(); }, 20000));
        return section->result()->text();
    }

    // Declared first and so destroyed last, after the client, the store and the cache that keep
    // their files in it.
    test::TempDir temp{"vorantis-connection-x11"};
    std::unique_ptr<dev::DevService> service;
    std::shared_ptr<MemorySecretStore> secrets;
    std::shared_ptr<SettingsStore> store;
    Settings settings;
    std::unique_ptr<VorantisApp> app;
};

TEST_F(ConnectionWindowsTest, WelcomeWindowTestsTheTypedTokenAndStartsWithIt) {
    // No token has been set here, which is what makes the client open the connection dialog.
    start_app();
    ConnectionDialog* dialog = app->connection_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ConnectionSection* section = dialog->section();

    retype(section->token_field(), u("no-such-token"));
    EXPECT_EQ(section->token_field()->text(), u("no-such-token"));
    EXPECT_FALSE(section->token_field()->displayText().contains(u("no-such")));  // hidden as typed
    QString found = test_and_wait(section);
    EXPECT_TRUE(found.contains(u("访问令牌无效或已过期"))) << found.toStdString();
    // The protocol version appears next to the rejected token: the server was reached, and only
    // the token was refused.
    EXPECT_TRUE(found.contains(u("协议版本 1"))) << found.toStdString();
    // In this window nothing is taken before "开始" (the test's own stream is closed again).
    EXPECT_TRUE(app->awaiting_token());
    EXPECT_EQ(app->settings().token, "");

    retype(section->token_field(), u("first-token"));
    found = test_and_wait(section);
    EXPECT_TRUE(found.contains(u("访问令牌有效"))) << found.toStdString();

    QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    // First the service's side, that the typed token arrived, then the client's side, that the
    // stream opened with it.
    ASSERT_TRUE(pump_until([&] { return stream_opened_with("first-token"); }, 20000));
    ASSERT_TRUE(pump_until([&] { return app->tray()->state() == u("connected"); }, 20000));
    // The token has to be in the secret store and absent from the settings file; either check
    // alone would miss a copy left in the wrong place.
    EXPECT_EQ(secrets->read(), std::optional<std::string>("first-token"));
    EXPECT_EQ(read_file(store->path()).find("first-token"), std::string::npos);
    app->quit();
}

TEST_F(ConnectionWindowsTest, TokenTypedInTheSettingsReopensTheStreamWhenTheFieldIsLeft) {
    settings.token = "first-token";
    start_app();
    // Waits for the first stream to stand, so that the request with the second token is a
    // reopening and not the first connection.
    ASSERT_TRUE(pump_until([&] { return app->tray()->state() == u("connected"); }, 20000));
    app->open_settings();
    SettingsWindow* window = app->settings_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ConnectionSection* section = window->connection();

    retype(section->token_field(), u("second-token"));
    QTest::mouseClick(section->reveal_button(), Qt::LeftButton);  // shown as typed; the field is left
    EXPECT_EQ(section->token_field()->displayText(), u("second-token"));
    // Nothing before this used the second token, so a match can only come from what was typed in
    // the settings window.
    ASSERT_TRUE(pump_until([&] { return stream_opened_with("second-token"); }, 20000));
    EXPECT_EQ(app->settings().token, "second-token");
    EXPECT_EQ(secrets->read(), std::optional<std::string>("second-token"));
    const std::string file = read_file(store->path());
    EXPECT_EQ(file.find("second-token"), std::string::npos) << file;
    // Not even an empty entry for the token may be written to the file.
    EXPECT_EQ(file.find("\"token\""), std::string::npos) << file;
    app->quit();
}

}  // namespace
}  // namespace vorantis
