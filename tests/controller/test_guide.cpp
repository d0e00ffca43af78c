// The user guide from the tray and the settings window: the page is found beside the program
// or in the package's documentation folder and handed to the desktop's browser; without it, a
// message says where it was looked for.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <memory>

#include "controller/app.h"
#include "desktop/user_guide.h"
#include "support/dev_fixture.h"
#include "support/temp_dir.h"
#include "widgets/settings_window.h"
#include "widgets/tray.h"

namespace {

using vorantis::VorantisApp;

// Stands in for the browser: every file:// address the program asks the desktop to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Addresses are kept in the order they arrive, so a test can tell by index which click opened
    // which page.
    QList<QUrl> opened;
public slots:
    // This has to stay a slot with exactly this name and a QUrl argument: setUrlHandler finds it
    // at run time by the string "open", so a rename would still compile.
    void open(const QUrl& url) { opened.push_back(url); }
};

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// Parent folders come first because ofstream does not create them. The stream is a temporary, so
// the file is written and closed before the function returns.
void write_file(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "<!doctype html>";
}

class GuideTest : public vorantis::test::DevServiceTest {
protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        store = std::make_shared<vorantis::SettingsStore>(std::make_shared<vorantis::MemorySecretStore>(),
                                                          temp / "settings");
        settings.server_url = service->base_url();
        settings.token = vorantis::test::TOKEN;
        // From here on, QDesktopServices::openUrl calls for file addresses go to the recorder
        // instead of starting a real browser.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    }
    // The handler is registered for the whole process while browser lives only as long as this
    // fixture, so it must be removed here or Qt would keep pointing at a destroyed object.
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        DevServiceTest::TearDown();
    }
    // The app is handed the store and not the settings, so they are saved before it is built. A
    // test that changes settings must do so before this call.
    std::unique_ptr<VorantisApp> make_app(const std::filesystem::path& program_dir) {
        store->save(settings);
        vorantis::AppEnvironment env;
        env.settings_store = store;
        env.cache = std::make_shared<vorantis::SignalCache>(temp / "cache.sqlite3");
        env.program_dir = q(program_dir);
        return std::make_unique<VorantisApp>(*qApp, env);
    }
    // Matches the exact label among the menu's direct entries; submenus are not searched. Returns
    // nullptr when nothing matches, so callers assert before using it.
    static QAction* tray_entry(VorantisApp& app) {
        for (QAction* a : app.tray()->menu()->actions())
            if (a->text() == QStringLiteral("使用说明")) return a;
        return nullptr;
    }
    static QPushButton* settings_button(VorantisApp& app) {
        for (auto* b : app.settings_window()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("使用说明")) return b;
        return nullptr;
    }

    // Declared first and so destroyed last: the folder outlives the store that works inside it.
    vorantis::test::TempDir temp{"vorantis-guide"};
    std::shared_ptr<vorantis::SettingsStore> store;
    vorantis::Settings settings;
    Browser browser;
};

TEST(UserGuidePlaces, BesideTheProgramFirstThenThePackagesDocumentationFolder) {
    vorantis::test::TempDir temp{"vorantis-guide-places"};
    const auto program = temp / "usr" / "lib" / "vorantis";
    std::filesystem::create_directories(program);
    // The second place is reached from the program folder by going up two levels and down again:
    // usr/lib/vorantis leads to usr/share/doc/vorantis.
    const auto packaged = temp / "usr" / "share" / "doc" / "vorantis" / "使用说明.html";
    // Neither page exists yet, so the list names candidates whether or not they are there. Its
    // order is the order of preference.
    EXPECT_EQ(vorantis::user_guide_places(q(program)),
              QStringList({q(program / "使用说明.html"), q(packaged)}));
    EXPECT_TRUE(vorantis::find_user_guide(q(program)).isEmpty());
    // The packaged page is written before the one beside the program. The other way round, the
    // first place would win at once and the fallback would never be exercised.
    write_file(packaged);
    EXPECT_EQ(vorantis::find_user_guide(q(program)), q(packaged));
    write_file(program / "使用说明.html");
    EXPECT_EQ(vorantis::find_user_guide(q(program)), q(program / "使用说明.html"));
    // A folder of that name is no page.
    const auto odd = temp / "odd";
    // This makes a directory with the page's own name, so a check for mere existence would wrongly
    // accept it.
    std::filesystem::create_directories(odd / "使用说明.html");
    EXPECT_TRUE(vorantis::find_user_guide(q(odd)).isEmpty());
}

TEST_F(GuideTest, TrayAndSettingsOpenTheGuideBesideTheProgramInTheBrowser) {
    // The space and the Chinese characters in the path check that it survives the conversion to a
    // file URL.
    const auto program = temp / "交易 信号" / "VORANTIS";
    write_file(program / "使用说明.html");
    auto app = make_app(program);
    QAction* entry = tray_entry(*app);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl::fromLocalFile(q(program / "使用说明.html")));
    EXPECT_EQ(app->guide_message(), nullptr);

    // The settings window is opened before its button is looked up, since the search starts from
    // that window.
    app->open_settings();
    QPushButton* button = settings_button(*app);
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[1], browser.opened[0]);
}

TEST_F(GuideTest, AMissingGuideIsSaidWithThePlacesLookedIn) {
    const auto program = temp / "usr" / "lib" / "vorantis";
    std::filesystem::create_directories(program);
    auto app = make_app(program);
    ASSERT_NE(tray_entry(*app), nullptr);
    tray_entry(*app)->trigger();
    EXPECT_TRUE(browser.opened.isEmpty());
    QMessageBox* message = app->guide_message();
    ASSERT_NE(message, nullptr);
    // trigger() has already returned while the box is still showing, so the message must not block
    // its caller the way exec() would.
    EXPECT_TRUE(message->isVisible());
    const QString text = message->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("找不到使用说明（使用说明.html）"))) << text.toStdString();
    for (const QString& place : vorantis::user_guide_places(q(program)))
        EXPECT_TRUE(text.contains(place)) << place.toStdString();
    // Asked again: still one message.
    tray_entry(*app)->trigger();
    QApplication::processEvents();
    // Objects given to deleteLater can survive a bare processEvents call made outside a running
    // event loop. Delivering their deletion here keeps a box that is already on its way out from
    // blurring the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // All top-level windows are counted because guide_message() returns just one pointer and could
    // not reveal a second box left open.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(
        std::count_if(windows.begin(), windows.end(),
                      [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible(); }),
        1);
}

}  // namespace

#include "test_guide.moc"
