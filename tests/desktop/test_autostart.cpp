/*
 * Tests how the program is entered into the desktop's autostart: the quoting of the start command,
 * and the entry file that is written, read and removed. Exec values are checked by parsing them
 * back into arguments, so a test fails when a launcher would start something else. The file tests
 * run on real files in a temporary folder that XDG_CONFIG_HOME points to. That variable belongs to
 * the whole process, so it is set before each of these tests and put back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/autostart.h"
#include "support/temp_dir.h"

namespace autostart = vorantis::autostart;
namespace fs = std::filesystem;
using vorantis::test::TempDir;

namespace {

// Quotes are added only where a space needs them. A path that already has them comes back
// unchanged, so quoting twice does no harm, and an empty path stays empty instead of becoming a
// pair of quotes.
TEST(Autostart, QuoteWindowsPaths) {
    const struct {
        const char* path;
        const char* command;
    } cases[] = {
        {R"(C:\Program Files\VORANTIS\VORANTIS.exe)", R"("C:\Program Files\VORANTIS\VORANTIS.exe")"},
        {R"(D:\apps\VORANTIS.exe)", R"(D:\apps\VORANTIS.exe)"},
        {R"("C:\Program Files\VORANTIS\VORANTIS.exe")", R"("C:\Program Files\VORANTIS\VORANTIS.exe")"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart::quote(QString::fromUtf8(c.path)), QString::fromUtf8(c.command)) << c.path;
    EXPECT_EQ(autostart::startup_command(QStringLiteral(R"(C:\Program Files\x.exe)")),
              QStringLiteral(R"("C:\Program Files\x.exe")"));
    // Without a path: the running program's own.
    EXPECT_EQ(autostart::startup_command(), autostart::quote(QCoreApplication::applicationFilePath()));
}

// Reads an Exec= value back the way a desktop launcher does: the file's string escapes,
// then %% and the quoting rule. Returns the arguments.
std::optional<std::vector<std::string>> launcher_arguments(const std::string& value) {
    // The file's escapes are the outer layer and have to be undone before the quoting is looked
    // at. Four backslashes in the file become two here, and the quoting pass below turns those
    // into one.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        // Steps on to the escaped character, so the loop does not read it a second time. A
        // backslash at the very end escapes nothing and makes the value invalid.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case 's':
                unescaped += ' ';
                break;
            case 'n':
                unescaped += '\n';
                break;
            case 't':
                unescaped += '\t';
                break;
            case 'r':
                unescaped += '\r';
                break;
            case '\\':
                unescaped += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    std::vector<std::string> args;
    std::string current;
    // in_arg tells an empty argument from none at all: a pair of quotes with nothing inside still
    // counts as one argument, while extra spaces add none.
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Checked before the quoting state, so a doubled percent sign means one percent sign
        // inside quotes as well as outside.
        if (c == '%') {
            if (i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
                current += '%';
                in_arg = true;
                ++i;
                continue;
            }
            return std::nullopt;  // a field code where a path was meant
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == unescaped.size()) return std::nullopt;
                const char e = unescaped[i];
                // Inside quotes a backslash may stand only before these four characters; anything
                // else makes the value invalid.
                if (e != '"' && e != '`' && e != '$' && e != '\\') return std::nullopt;
                current += e;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = in_arg = true;
        } else if (c == ' ') {
            if (in_arg) args.push_back(current);
            current.clear();
            in_arg = false;
        } else {
            // These characters are reserved outside quotes. Refusing them makes the test fail when
            // a path that needs quotes was written without them.
            if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos) return std::nullopt;
            current += c;
            in_arg = true;
        }
    }
    if (quoted) return std::nullopt;
    // The last argument has no space after it to end it, so it is added here.
    if (in_arg) args.push_back(current);
    return args;
}

TEST(Autostart, ExecLineGivesBackTheExactPath) {
    const char* paths[] = {
        "/usr/bin/vorantis",
        "/home/a b/My Apps/vorantis",
        "/opt/价格 信号/vorantis",
        R"(/tmp/we"ird/$HOME/`id`/back\slash/100%/vorantis)",
        "/tmp/tab\there/new\nline/vorantis",
        "/tmp/semi;colon/amp&/quote'/star*/vorantis",
    };
    for (const char* path : paths) {
        const QString value = autostart::desktop_exec_value(QString::fromUtf8(path));
        // A raw line break would end the Exec line in the entry and leave the rest of the path as
        // a line of its own.
        EXPECT_FALSE(value.contains(QLatin1Char('\n'))) << path;
        const auto args = launcher_arguments(value.toStdString());
        ASSERT_TRUE(args) << value.toStdString();
        // A space that escaped the quoting would split the path: "/home/a b/My Apps/vorantis"
        // would give three arguments.
        ASSERT_EQ(args->size(), 1u) << value.toStdString();
        EXPECT_EQ(args->front(), path);
    }
    // A backslash takes four characters in the file, as the rules require.
    EXPECT_EQ(autostart::desktop_exec_value(QStringLiteral("/a\\b")), QStringLiteral("\"/a\\\\\\\\b\""));
}

// Gives each test its own configuration folder through XDG_CONFIG_HOME, so the entry of the user
// who runs the tests is not touched.
class AutostartEntry : public testing::Test {
protected:
    void SetUp() override {
        old_ = qEnvironmentVariable("XDG_CONFIG_HOME");
        // An unset variable and an empty one both read as an empty string, so whether it was set
        // is kept separately for TearDown.
        had_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.path().string()));
    }
    // Runs even when an ASSERT ended the test early, so later tests do not inherit the temporary
    // folder.
    void TearDown() override {
        if (had_)
            qputenv("XDG_CONFIG_HOME", old_.toUtf8());
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    fs::path entry() const { return dir_ / "autostart" / "VORANTIS.desktop"; }
    // A missing entry gives an empty string.
    std::string entry_text() const {
        std::ifstream in(entry());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir dir_{"vorantis-autostart"};
    QString old_;
    bool had_ = false;
};

TEST_F(AutostartEntry, EnableDisableRoundTrip) {
    EXPECT_EQ(autostart::desktop_entry_path().toStdString(), entry().string());
    EXPECT_FALSE(autostart::is_enabled());
    EXPECT_TRUE(autostart::set_enabled(false));  // nothing to remove
    EXPECT_FALSE(autostart::is_enabled());

    ASSERT_TRUE(autostart::set_enabled(true));
    // Enabling twice has to succeed and still leave one file. The count below would also show a
    // temporary file left behind by the writing.
    ASSERT_TRUE(autostart::set_enabled(true));
    EXPECT_TRUE(autostart::is_enabled());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "autostart"), fs::directory_iterator()), 1);
    const std::string text = entry_text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    const std::string exec =
        "Exec=" + autostart::desktop_exec_value(QCoreApplication::applicationFilePath()).toStdString() + "\n";
    EXPECT_NE(text.find(exec), std::string::npos) << text;
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);

    ASSERT_TRUE(autostart::set_enabled(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart::is_enabled());
}

// The older entry exists but is marked hidden, so it counts as off. Enabling has to write the
// whole file anew: keeping the Hidden line would leave the autostart off, and keeping the Exec
// line would start the old program.
TEST_F(AutostartEntry, EnableReplacesAnOlderEntry) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/old/place/vorantis\nHidden=true\n";
    EXPECT_FALSE(autostart::is_enabled());  // switched off by the desktop's own settings
    ASSERT_TRUE(autostart::set_enabled(true));
    EXPECT_TRUE(autostart::is_enabled());
    EXPECT_EQ(entry_text().find("/old/place"), std::string::npos);
    EXPECT_EQ(entry_text().find("Hidden"), std::string::npos);
}

TEST_F(AutostartEntry, ALinkAtTheEntryIsReplacedNotFollowed) {
    TempDir elsewhere{"vorantis-autostart-elsewhere"};
    fs::create_directories(elsewhere.path());
    const fs::path victim = elsewhere / "victim";
    const struct {
        const char* what;
        fs::path target;
    } cases[] = {
        {"a link to a file", victim},
        {"a link to nothing", elsewhere / "made-through-link"},
    };
    // Both the folder and the victim are made anew for each case, so one case cannot hide what
    // another did.
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "autostart");
        fs::create_directories(dir_ / "autostart");
        std::ofstream(victim) << "someone else's file";
        fs::create_symlink(c.target, entry());
        ASSERT_TRUE(autostart::set_enabled(true)) << c.what;
        // symlink_status looks at the link itself. A plain is_regular_file on the path would
        // follow the link and accept it whenever its target is a file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry()))) << c.what;
        EXPECT_EQ(entry_text().rfind("[Desktop Entry]\n", 0), 0u) << c.what;
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's file") << c.what;
        // Opening a dangling link for writing would create its target, so this file must not
        // appear.
        EXPECT_FALSE(fs::exists(elsewhere / "made-through-link")) << c.what;
        EXPECT_TRUE(autostart::is_enabled()) << c.what;
    }
}

// An entry counts as on unless its main group says Hidden=true, with or without spaces around the
// equals sign. The same line under an action group has no effect, and even an empty file counts as
// on.
TEST_F(AutostartEntry, HiddenCountsOnlyInTheMainGroup) {
    fs::create_directories(entry().parent_path());
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        std::ofstream(entry(), std::ios::trunc) << c.text;
        EXPECT_EQ(autostart::is_enabled(), c.enabled) << c.text;
    }
}

TEST_F(AutostartEntry, UnwritableFolderGivesFalse) {
    fs::create_directories(dir_.path());
    if (::geteuid() != 0) {
        // Without write permission the autostart folder cannot be created. The permissions are
        // given back before returning, so that the temporary folder can be cleaned up.
        fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(autostart::set_enabled(true));
        EXPECT_FALSE(autostart::is_enabled());
        fs::permissions(dir_.path(), fs::perms::owner_all);
        return;
    }
    // Root writes anywhere: try as an unprivileged user in a child process instead.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // The child inherits the environment, so its calls go to the same temporary folder. Dropping
    // the rights in a child leaves the test process itself as root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because once the user is no longer root the process may not change
        // its group. Leaving with _exit keeps the child from running the remaining tests and the
        // fixture's cleanup a second time.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const bool wrote = autostart::set_enabled(true);
        ::_exit(wrote || autostart::is_enabled() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the entry was written, 2: could not drop privileges";
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartEntry, BlockedPathGivesFalse) {
    // A file where the autostart folder belongs: fails even for root.
    fs::create_directories(dir_.path());
    std::ofstream(dir_ / "autostart") << "not a folder";
    EXPECT_FALSE(autostart::set_enabled(true));
    EXPECT_FALSE(autostart::is_enabled());
    EXPECT_TRUE(autostart::set_enabled(false));  // there is no entry to remove
}

// The inner folder keeps the entry from being empty, so a plain remove fails. Something at the
// path is not enough to count as enabled, and disabling reports false because it is still there,
// unlike a missing entry, which gives true.
TEST_F(AutostartEntry, EntryThatIsAFolderCannotBeRemoved) {
    fs::create_directories(entry() / "inside");
    EXPECT_FALSE(autostart::is_enabled());
    EXPECT_FALSE(autostart::set_enabled(false));
    EXPECT_FALSE(autostart::set_enabled(true));
}

// Works without the fixture because it needs the variable unset, so it saves and restores the
// value itself. It asks only for paths and writes nothing, which leaves the real home folder
// alone.
TEST(AutostartPlaces, ConfigHomeFallsBackToDotConfig) {
    const QByteArray old_xdg = qgetenv("XDG_CONFIG_HOME");
    const bool had_xdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString home = qEnvironmentVariable("HOME");
    const QString want = home + QStringLiteral("/.config/autostart/VORANTIS.desktop");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart::desktop_entry_path(), want);
    qputenv("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(autostart::desktop_entry_path(), want);
    qputenv("XDG_CONFIG_HOME", "/xdg/conf");
    EXPECT_EQ(autostart::desktop_entry_path(), QStringLiteral("/xdg/conf/autostart/VORANTIS.desktop"));
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this restoring
    // step.
    if (had_xdg)
        qputenv("XDG_CONFIG_HOME", old_xdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
