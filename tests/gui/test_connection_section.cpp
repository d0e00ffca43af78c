// The connection section of the settings window and the first-run window: what is taken from
// the fields and when, what is said under them, and what the settings window reports.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui_test_util.h"
#include "widgets/connection_section.h"
#include "widgets/settings_window.h"

namespace vorantis {
namespace {

using test::u;

// One theme serves all the sections and windows built below; none of the checks here reads a
// colour.
const Theme& obsidian() {
    return theme_or_default("obsidian");
}

// Typed, then Enter: the field's editing ends.
void type_and_enter(QLineEdit* field, const QString& text) {
    // Key clicks go in at the cursor, so the old text is selected first and the typing replaces
    // it. Without that, the new text would be joined to what the field already held. In a
    // read-only field the keys change nothing, which the command line test relies on.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    // Return makes a QLineEdit report the end of its editing while the focus stays in the field,
    // so a value can be taken without another widget being clicked.
    QTest::keyClick(field, Qt::Key_Return);
}

// The section starts with a usable address and a token that is not empty. A refused edit therefore
// shows as the old value still being there, and a taken one as a different value.
class ConnectionSectionTest : public testing::Test {
protected:
    void SetUp() override {
        section = std::make_unique<ConnectionSection>(obsidian(), "https://signals.example.org", "old-token");
        // The spies are attached once the section is built, so their counts start at zero and
        // leave out whatever its construction may emit.
        committed = std::make_unique<QSignalSpy>(section.get(), &ConnectionSection::committed);
        tests = std::make_unique<QSignalSpy>(section.get(), &ConnectionSection::test_requested);
        section->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The spies go before the section they listen to, and pending deletions are run last, so
        // that nothing of one test is left for the next.
        committed.reset();
        tests.reset();
        section.reset();
        test::flush_deletions();
    }
    std::unique_ptr<ConnectionSection> section;
    std::unique_ptr<QSignalSpy> committed;
    std::unique_ptr<QSignalSpy> tests;
};

TEST_F(ConnectionSectionTest, AddressIsTakenOnlyWhenTheCommandLineWouldTakeIt) {
    struct Case {
        const char* typed;
        bool taken;
        const char* reason_begins;
    };
    // The rows run in order on the same section. The three refused ones come first, so they must
    // leave the starting address in place; the two taken ones then replace it in turn.
    const Case cases[] = {
        {"127.0.0.1:8000", false, "服务器地址必须以 http:// 或 https:// 开头"},
        {"ftp://signals.example.org", false, "服务器地址必须以 http:// 或 https:// 开头"},
        {"https://", false, "服务器地址缺少主机名"},
        {"  http://10.0.0.5:8000  ", true, ""},
        {"HTTPS://Signals.Example.org/", true, ""},
    };
    std::string last = section->server_url();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        committed->clear();
        type_and_enter(section->address_field(), u(c.typed));
        EXPECT_EQ(committed->count(), c.taken ? 1 : 0);
        // Blanks at the ends are cut and nothing else is altered: the capitals and the closing
        // slash of the last row are kept as typed.
        if (c.taken) last = QString::fromUtf8(c.typed).trimmed().toStdString();
        EXPECT_EQ(section->server_url(), last);
        // Asks whether the label would show if the section did, so the answer does not depend on
        // the section really being on a screen.
        EXPECT_EQ(section->address_problem()->isVisibleTo(section.get()), !c.taken);
        if (c.taken) {
            EXPECT_TRUE(section->address_problem()->text().isEmpty());
        } else {
            // Compares just the beginning, so the reason may go on after these words.
            EXPECT_TRUE(section->address_problem()->text().startsWith(u(c.reason_begins)));
        }
    }
    // The same value again is no change.
    committed->clear();
    // The last row of the table left exactly this text as the taken address, so Enter has nothing
    // new to report.
    type_and_enter(section->address_field(), u("HTTPS://Signals.Example.org/"));
    EXPECT_EQ(committed->count(), 0);
}

TEST_F(ConnectionSectionTest, ReasonGoesOnceTheTypingHasMendedIt) {
    type_and_enter(section->address_field(), u("signals.example.org"));
    ASSERT_TRUE(section->address_problem()->isVisibleTo(section.get()));
    section->address_field()->setCursorPosition(0);
    QTest::keyClicks(section->address_field(), u("https://"));
    // No Enter has been sent since the mending, so the text must be judged again while it is being
    // typed, separately from being taken.
    EXPECT_FALSE(section->address_problem()->isVisibleTo(section.get()));
    EXPECT_EQ(committed->count(), 0);  // not taken before the editing ends
}

TEST_F(ConnectionSectionTest, TokenIsHiddenUntilAskedAndNeverTakenEmpty) {
    QLineEdit* field = section->token_field();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::mouseClick(section->reveal_button(), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(section->reveal_button()->text(), u("隐藏"));
    QTest::mouseClick(section->reveal_button(), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // Three blanks trim down to nothing, which counts as an empty token: it is refused with a
    // reason and the old token stays in force.
    type_and_enter(field, u("   "));
    EXPECT_EQ(committed->count(), 0);
    EXPECT_EQ(section->token(), "old-token");
    EXPECT_EQ(section->token_problem()->text(), u("访问令牌不能为空"));

    // A pasted token with its line's blanks around it is the token.
    type_and_enter(field, u(" new-token\t"));
    // The spy was not cleared after the blanks, so a total of one also shows that the refusal
    // reported nothing.
    EXPECT_EQ(committed->count(), 1);
    EXPECT_EQ(section->token(), "new-token");
    EXPECT_FALSE(section->token_problem()->isVisibleTo(section.get()));
}

TEST_F(ConnectionSectionTest, TestAsksForWhatIsTypedWithoutTakingIt) {
    section->address_field()->setText(u(" http://127.0.0.1:9 "));
    section->token_field()->setText(u("typed-token "));
    // Setting the text and calling click() from code neither ends an edit nor moves the focus. The
    // request must therefore read both fields itself, trimmed, and leave the taken values alone.
    section->test_button()->click();
    ASSERT_EQ(tests->count(), 1);
    EXPECT_EQ(tests->at(0).at(0).toString(), u("http://127.0.0.1:9"));
    EXPECT_EQ(tests->at(0).at(1).toString(), u("typed-token"));
    EXPECT_EQ(committed->count(), 0);
    EXPECT_EQ(section->token(), "old-token");

    // The button stays disabled from here until a result is shown, so a second test cannot be
    // asked for from it while one is running.
    section->show_testing();
    EXPECT_FALSE(section->test_button()->isEnabled());
    EXPECT_EQ(section->result()->text(), u("正在测试连接…"));
    section->show_result(u("服务可以连接。"), true);
    EXPECT_TRUE(section->test_button()->isEnabled());
    EXPECT_EQ(section->result()->text(), u("服务可以连接。"));

    // An address that cannot be used is not tested; why is said under it.
    section->address_field()->setText(u("signals.example.org"));
    section->test_button()->click();
    // Still the one request from before: the address without a scheme added none.
    EXPECT_EQ(tests->count(), 1);
    EXPECT_TRUE(section->address_problem()->isVisibleTo(section.get()));
}

TEST_F(ConnectionSectionTest, ValuesOfTheCommandLineAreShownNotChangeable) {
    struct Case {
        bool server, token;
        const char* names;
    };
    for (const Case& c : {Case{true, false, "--server"}, Case{false, true, "--token"},
                          Case{true, true, "命令行或环境变量"}}) {
        // Each call replaces the state set before it. The second case makes the address editable
        // again although the first had locked it. One overridden value is named by its option,
        // both together by a general wording.
        section->set_overridden(c.server, c.token);
        EXPECT_EQ(section->address_field()->isReadOnly(), c.server);
        EXPECT_EQ(section->token_field()->isReadOnly(), c.token);
        EXPECT_TRUE(section->override_note()->isVisibleTo(section.get()));
        EXPECT_TRUE(section->override_note()->text().contains(u(c.names)));
    }
    // The last case left both fields read-only, so the keys do not reach the token and Enter finds
    // nothing to take.
    type_and_enter(section->token_field(), u("other"));
    EXPECT_EQ(section->token(), "old-token");
    EXPECT_EQ(committed->count(), 0);
    section->set_overridden(false, false);
    EXPECT_FALSE(section->override_note()->isVisibleTo(section.get()));
}

// The settings window reports the taken address and token with every change, never a half-typed one.
TEST(SettingsWindowConnection, RecordsCarryTheTakenAddressAndToken) {
    Settings settings;
    settings.server_url = "https://signals.example.org";
    settings.token = "old-token";
    SettingsWindow window(obsidian(), settings, {});
    QSignalSpy changed(&window, &SettingsWindow::changed);
    window.show();
    QApplication::processEvents();
    ConnectionSection* section = window.connection();
    EXPECT_EQ(section->address_field()->text(), u("https://signals.example.org"));

    section->address_field()->setText(u("https://half"));  // still being typed
    // Any control's change sends a whole record. Unticking the sound box does so while the address
    // field holds half an address, and the record must carry the taken one.
    for (auto* box : window.findChildren<QCheckBox*>())
        if (box->text() == u("播放提示音")) box->setChecked(false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Settings>().server_url, "https://signals.example.org");

    type_and_enter(section->address_field(), u("https://other.example.org"));
    type_and_enter(section->token_field(), u("new-token"));
    // Three changes, one record apiece: the sound box, the address, the token. The last record
    // holds all three together.
    ASSERT_EQ(changed.count(), 3);
    const Settings last = changed.at(2).at(0).value<Settings>();
    EXPECT_EQ(last.server_url, "https://other.example.org");
    EXPECT_EQ(last.token, "new-token");
    EXPECT_FALSE(last.sound_enabled);
}

TEST(ConnectionDialogWindow, FirstRunWindowStartsOnlyWithAToken) {
    ConnectionDialog dialog(obsidian(), ConnectionDialog::Purpose::FirstRun, "https://signals.example.org",
                            "");
    QSignalSpy started(&dialog, &ConnectionDialog::start_requested);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u("欢迎使用 VORANTIS"));
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.start_button()->text(), u("开始"));
    // Nobody typed yet: no reason under the token.
    EXPECT_FALSE(dialog.section()->token_problem()->isVisibleTo(&dialog));

    // With an empty token the click starts nothing and leaves the window open. The reason, held
    // back until now, appears because the user has tried to go on.
    dialog.start_button()->click();
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.section()->token_problem()->text(), u("访问令牌不能为空"));

    dialog.section()->token_field()->setText(u("tok"));  // typed, the field never left
    // The click has to take the field's text itself, since no Enter or loss of focus came before
    // it. Once the token is accepted, the window reports the start once and hides.
    dialog.start_button()->click();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(dialog.section()->token(), "tok");
    EXPECT_FALSE(dialog.isVisible());

    // The other purpose changes the wording; this window is not shown, as its title and button
    // text can be read without that.
    ConnectionDialog again(obsidian(), ConnectionDialog::Purpose::NewToken, "https://signals.example.org",
                           "x");
    EXPECT_EQ(again.windowTitle(), u("重新输入访问令牌"));
    EXPECT_EQ(again.start_button()->text(), u("保存并连接"));
}

}  // namespace
}  // namespace vorantis
