/*
 * Checks that one start per user holds a named local socket and that a later start is refused and
 * makes the holder emit an activation. The SingleInstanceProcesses tests drive a helper program in
 * processes of their own and read its output lines; the other tests build SingleInstance objects
 * directly and look at the socket on disk. Where the socket goes depends on environment variables,
 * so a test that steers the folder sets them through ScopedEnv before it builds the guard. Guards
 * are released before the next case wipes their folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "desktop/single_instance.h"
#include "support/file_modes.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using vorantis::SingleInstance;
using vorantis::test::Process;

namespace {

// A name of this test alone, so parallel test runs never meet.
QString test_name() {
    // Call it from inside a running test: current_test_info() is null outside one. The process id
    // separates parallel runs, the test name separates tests within one run.
    return QStringLiteral("vorantis-test-%1-%2")
        .arg(::getpid())
        .arg(QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name()));
}

namespace fs = std::filesystem;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Environment variables set (or, with nullopt, removed) for a scope.
class ScopedEnv {
public:
    // Saves each old value before changing it, with nullopt for a variable that was not set, so
    // that the destructor can remove it again instead of leaving it empty.
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string at once: the pointer from getenv() may not outlive the setenv()
            // that follows.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    // A copy would restore the old values a second time, possibly over settings made since.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // An empty string sets an empty variable; nullopt removes it. The last argument of setenv, 1,
    // lets it replace a value that exists.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The mode is set in a step of its own because create_directories() is subject to the umask and
// leaves an existing folder's mode as it was. Returns the path so that a call can stand inside an
// expression.
fs::path private_folder(const fs::path& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms(0700));
    return path;
}

// Whether `path` is a socket, as listen() leaves it.
bool is_socket_file(const fs::path& path) {
    // lstat() does not follow links, so a link to a socket counts as no socket, and so does a
    // missing path.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Skips the word and one separator, then reads digits up to the first other character: "activated
// 3" is cut at 0 + 9 + 1 = 10 and gives 3. The word must be in the line, so callers look for it
// first; a failed find would wrap round to a wrong offset.
long long number_after(const std::string& line, const std::string& word) {
    return std::stoll(line.substr(line.find(word) + word.size() + 1));
}

TEST(SingleInstanceProcesses, LaterStartsAskTheFirstToShowItself) {
    const std::string name = test_name().toStdString();
    Process first(SINGLE_INSTANCE_HELPER, {name});
    const auto acquired = first.wait_for_line("acquired", 10s);
    ASSERT_TRUE(acquired) << first.all_stdout();
    EXPECT_NE(acquired->find("listening"), std::string::npos);
    // Nobody answered: the guard must not sit out its connect time-out.
    EXPECT_LT(number_after(*acquired, "acquired"), SingleInstance::CONNECT_TIMEOUT_MS);

    // Each round waits for its own activation before the next start, so the number the first
    // instance prints must equal the round: 1, 2, 3, 4.
    for (int start = 1; start <= 4; ++start) {
        const auto later = vorantis::test::run(SINGLE_INSTANCE_HELPER, {name});
        // The helper ends with status 3 when its start was refused.
        EXPECT_EQ(later.status, 3) << later.out << later.err;
        ASSERT_NE(later.out.find("refused"), std::string::npos) << later.out;
        EXPECT_LT(number_after(later.out, "refused"), 1000);
        const auto activated = first.wait_for_line("activated", 5s);
        ASSERT_TRUE(activated) << "start " << start;
        EXPECT_EQ(number_after(*activated, "activated"), start);
    }
    // Exactly one activation per later start.
    EXPECT_EQ(first.read_line(300ms), std::nullopt);
    first.send_signal(SIGTERM);
    first.wait(5s);
}

TEST(SingleInstanceProcesses, KilledInstanceIsTakenOver) {
    const QString qname = test_name();
    const std::string name = qname.toStdString();
    // This object never acquires anything; it is built just to learn the socket's path.
    const QString socket_path = SingleInstance(qname).server_name();
    {
        Process crashed(SINGLE_INSTANCE_HELPER, {name});
        ASSERT_TRUE(crashed.wait_for_line("acquired", 10s));
        // SIGKILL cannot be caught, so no clean-up runs and the socket file stays behind.
        crashed.send_signal(SIGKILL);
        // The process must be gone before the probe below, or its socket could still accept the
        // connection.
        crashed.wait(5s);
    }
    QLocalSocket leftover;
    leftover.connectToServer(socket_path);
    EXPECT_FALSE(leftover.waitForConnected(500));
    // Refused means a socket file without a listener. Had the file been missing, the error would
    // be ServerNotFoundError and the take-over below would prove nothing.
    EXPECT_EQ(leftover.error(), QLocalSocket::ConnectionRefusedError) << "no stale socket was left to test";

    Process next(SINGLE_INSTANCE_HELPER, {name});
    const auto acquired = next.wait_for_line("acquired", 10s);
    ASSERT_TRUE(acquired) << next.all_stdout();
    EXPECT_NE(acquired->find("listening"), std::string::npos);
    // Taking over must restore the full behaviour: a later start is refused again and reaches the
    // new holder, whose count begins at 1.
    const auto later = vorantis::test::run(SINGLE_INSTANCE_HELPER, {name});
    EXPECT_EQ(later.status, 3);
    EXPECT_TRUE(next.wait_for_line("activated 1", 5s));
    next.send_signal(SIGTERM);
    next.wait(5s);
}

// Another user's server on the name a shared temp folder would give: it neither stops this
// start nor hears from it.
TEST(SingleInstanceProcesses, ForeignServerOnTheSharedNameGetsNoPing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    vorantis::test::TempDir temp{"vorantis-si-foreign"};
    fs::create_directories(temp / "tmp");
    // The other user must be able to pass through this folder to reach tmp inside it.
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(temp / "tmp", fs::perms(01777));  // shared, as /tmp is
    // Without a runtime folder the guard has to use the temp folder, the place where the two
    // servers could meet.
    const ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", (temp / "tmp").string()}});
    const QString qname = QStringLiteral("guard");
    const std::string shared = (temp / "tmp").string() + "/" +
                               vorantis::user_scoped_server_name(qname, vorantis::current_user_id()).toStdString();
    Process squatter(SINGLE_INSTANCE_HELPER, {"--squat", "65534", shared});
    ASSERT_TRUE(squatter.wait_for_line("squatting", 10s)) << squatter.all_stdout();

    SingleInstance guard(qname);
    EXPECT_TRUE(guard.try_acquire());
    EXPECT_TRUE(guard.listening());
    // Any contact would make the squatter print a line; 300 ms of silence stands for none.
    EXPECT_EQ(squatter.read_line(300ms), std::nullopt);
    guard.release();
    squatter.send_signal(SIGTERM);
    squatter.wait(5s);
}

TEST(SingleInstance, NameIsScopedToTheUser) {
    const QString base = QStringLiteral("VORANTIS-single-instance");
    EXPECT_NE(vorantis::user_scoped_server_name(base, QStringLiteral("1000")),
              vorantis::user_scoped_server_name(base, QStringLiteral("1001")));
    // With an empty id the scoped name would no longer differ between users.
    EXPECT_FALSE(vorantis::current_user_id().isEmpty());
    // The folder is the user's own: the name itself needs nothing more.
    EXPECT_EQ(SingleInstance().server_name(), vorantis::private_socket_folder() + QLatin1Char('/') + base);
}

// Where the socket goes: $XDG_RUNTIME_DIR when it is the user's private folder, else a 0700
// folder of theirs in the temp folder, else the settings folder.
TEST(SingleInstancePlace, FolderIsTheUsersOwn) {
    vorantis::test::TempDir temp{"vorantis-si-place"};
    const fs::path run = temp / "run";
    const fs::path tmp = temp / "tmp";
    // Carries the effective user id: user 1000 gets vorantis-1000.
    const fs::path own_tmp = tmp / ("vorantis-" + std::to_string(::geteuid()));
    const fs::path settings = temp / "appdata" / "VORANTIS";
    // `make` runs later, once the loop has wiped the folder, while `want` is fixed here when the
    // table is built.
    const struct {
        const char* what;
        std::function<void()> make;
        fs::path want;
    } cases[] = {
        {"runtime folder", [&] { private_folder(run); }, run},
        {"runtime folder open to others", [&] { private_folder(run); fs::permissions(run, fs::perms(0755)); }, own_tmp},
        {"runtime folder through a link",
         [&] {
             // The target is private and the user's own, so the link itself is the one reason to
             // reject it.
             private_folder(temp / "real-run");
             fs::create_symlink(temp / "real-run", run);
         },
         own_tmp},
        {"runtime folder of another user",
         [&] {
             private_folder(run);
             // Without the right to chown, the folder stays the user's own and is accepted, hence
             // the two values of `want`.
             if (vorantis::test::can_chown()) {
                 // A failed ASSERT leaves this lambda alone; the loop still goes on to its checks.
                 // The group -1 means unchanged.
                 ASSERT_EQ(::chown(run.c_str(), vorantis::test::OTHER_UID, -1), 0);
             }
         },
         vorantis::test::can_chown() ? own_tmp : run},
        {"no runtime folder", [] {}, own_tmp},
        {"temp name taken by a file",
         [&] {
             fs::create_directories(tmp);
             std::ofstream(own_tmp) << "planted";
         },
         settings},
        {"temp name taken by a link to a private folder",
         [&] {
             fs::create_directories(tmp);
             // Again the target would pass by itself, so this shows that links are not followed.
             fs::create_symlink(private_folder(temp / "theirs"), own_tmp);
         },
         settings},
        {"temp name taken by an open folder",
         [&] {
             fs::create_directories(own_tmp);
             fs::permissions(own_tmp, fs::perms(0777));
         },
         settings},
    };
    for (const auto& c : cases) {
        fs::remove_all(temp.path());
        fs::create_directories(tmp);
        c.make();
        // Chosen by the label, so a change to that case's text must be made here too. The "temp
        // name" cases keep the variable set, but to a folder that does not exist, and so fall
        // through to the temp folder.
        const bool runtime_set = std::string(c.what) != "no runtime folder";
        const ScopedEnv env({{"XDG_RUNTIME_DIR", runtime_set ? std::optional<std::string>(run.string()) : std::nullopt},
                             {"TMPDIR", tmp.string()},
                             {"APPDATA", (temp / "appdata").string()}});
        EXPECT_EQ(vorantis::private_socket_folder(), qpath(c.want)) << c.what;
        SingleInstance guard(QStringLiteral("guard"));
        // The plain name without a user id, since the folder already belongs to one user.
        EXPECT_EQ(guard.server_name(), qpath(c.want / "guard")) << c.what;
        EXPECT_TRUE(guard.try_acquire()) << c.what;
        EXPECT_TRUE(guard.listening()) << c.what;
        EXPECT_TRUE(is_socket_file(c.want / "guard")) << c.what;
        EXPECT_EQ(vorantis::test::mode_of(c.want), 0700u) << c.what;
        guard.release();
    }
}

// Whatever another user put at the name in the shared temp folder no longer matters.
TEST(SingleInstancePlace, PlantsAtTheSharedNameDoNotBlockTheStart) {
    vorantis::test::TempDir temp{"vorantis-si-plant"};
    const fs::path tmp = temp / "tmp";
    const QString qname = QStringLiteral("guard");
    // The path is built before the folder exists; each plant below is put there once the loop has
    // made tmp.
    const fs::path shared = tmp / vorantis::user_scoped_server_name(qname, vorantis::current_user_id()).toStdString();
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a file", [&] { std::ofstream(shared) << "planted"; }},
        {"a folder", [&] { fs::create_directories(shared / "inside"); }},
        {"a link to a folder", [&] { fs::create_symlink(temp.path(), shared); }},
        {"a link to nothing", [&] { fs::create_symlink(temp / "nothing", shared); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(temp.path());
        fs::create_directories(tmp);
        c.plant();
        const ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", tmp.string()}});
        SingleInstance guard(qname);
        EXPECT_TRUE(guard.try_acquire()) << c.what;
        EXPECT_TRUE(guard.listening()) << c.what;
        // symlink_status() looks at the link itself; a plain exists() would call the link to
        // nothing missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(shared))) << c.what << ": removed";
        EXPECT_FALSE(is_socket_file(shared)) << c.what;
        guard.release();
    }
}

// A folder deeper than a socket address can name still keeps the start to one instance, up to
// and past the length where the address runs out.
TEST(SingleInstancePlace, DeepFolderStillGuards) {
    vorantis::test::TempDir temp{"vorantis-si-deep"};
    const QString name = QStringLiteral("VORANTIS-single-instance");
    // The full length with a folder name of one letter: folder, slash, name.
    const std::size_t base = (temp.path() / "r").string().size() + 1 + static_cast<std::size_t>(name.size());
    // Keeps the unsigned subtraction below from wrapping.
    ASSERT_LT(base, 100u);
    // On Linux a socket address holds 108 bytes of path: 107 still leaves room for the closing
    // null, 108 fills it, 200 is far past it.
    for (const std::size_t length : {std::size_t{100}, std::size_t{106}, std::size_t{107}, std::size_t{108}, std::size_t{200}}) {
        fs::remove_all(temp.path());
        // temp/rrr...r/NAME, `length` bytes in all.
        const fs::path run = private_folder(temp / std::string(length - base + 1, 'r'));
        // Confirms the sum: with a base of 60 and a length of 100 the folder gets 41 letters, 40
        // more than the base counts.
        ASSERT_EQ((run / name.toStdString()).string().size(), length);
        const ScopedEnv env({{"XDG_RUNTIME_DIR", run.string()}});
        SingleInstance first(name);
        ASSERT_TRUE(first.try_acquire()) << length;
        EXPECT_TRUE(first.listening()) << length;
        EXPECT_TRUE(is_socket_file(run / name.toStdString())) << length;
        // Attached before the second start so that no activation is missed; both guards live in
        // this process, and spy.wait() runs the event loop that delivers the signal.
        QSignalSpy spy(&first, &SingleInstance::activated);
        {
            SingleInstance second(name);
            EXPECT_FALSE(second.try_acquire()) << length;
        }
        EXPECT_TRUE(spy.wait(2000)) << length;
        first.release();
        EXPECT_FALSE(fs::exists(fs::symlink_status(run / name.toStdString()))) << length;
    }
}

// Only a socket of this user's at the name is connected to; anything else is left alone and
// the start goes on unguarded.
TEST(SingleInstancePlace, AnythingButOurSocketIsNotConnectedTo) {
    vorantis::test::TempDir temp{"vorantis-si-other"};
    const fs::path run = temp / "run";
    const ScopedEnv env({{"XDG_RUNTIME_DIR", run.string()}});
    const fs::path name = run / "guard";

    {  // a file
        private_folder(run);
        std::ofstream(name) << "not a socket";
        SingleInstance guard(QStringLiteral("guard"));
        ASSERT_EQ(guard.server_name(), qpath(name));
        // True without listening: the start may go on, but later starts cannot find it here.
        EXPECT_TRUE(guard.try_acquire());
        EXPECT_FALSE(guard.listening());
        EXPECT_EQ(vorantis::test::file_bytes(name), "not a socket");
    }
    if (!vorantis::test::can_chown()) return;
    {  // a live socket that belongs to another user
        fs::remove_all(run);
        private_folder(run);
        QLocalServer theirs;
        ASSERT_TRUE(theirs.listen(qpath(name)));
        // Changes just the owner of the socket file. The server still listens, so a connection
        // attempt would succeed and be noticed below.
        ASSERT_EQ(::lchown(name.c_str(), vorantis::test::OTHER_UID, -1), 0);
        SingleInstance guard(QStringLiteral("guard"));
        EXPECT_TRUE(guard.try_acquire());
        EXPECT_FALSE(guard.listening());
        // No connection arrives, so the owner was checked before any attempt to connect.
        EXPECT_FALSE(theirs.waitForNewConnection(300));
        EXPECT_TRUE(is_socket_file(name));
    }
}

TEST(SingleInstance, OtherUsersInstanceIsNotTouched) {
    const QString base = test_name();
    const QString theirs = vorantis::user_scoped_server_name(base, QStringLiteral("other-user"));
    QLocalServer their_server;
    ASSERT_TRUE(their_server.listen(theirs));

    SingleInstance ours(base);
    EXPECT_TRUE(ours.try_acquire());
    EXPECT_TRUE(ours.listening());
    EXPECT_NE(ours.server_name(), theirs);
    // The file alone could be stale; the connection below shows that the server behind it still
    // answers.
    EXPECT_TRUE(QFileInfo::exists(their_server.fullServerName()));
    QLocalSocket to_them;
    to_them.connectToServer(theirs);
    EXPECT_TRUE(to_them.waitForConnected(1000));
    ours.release();
}

TEST(SingleInstance, SilentConnectionActivatesAndReleaseFreesTheName) {
    const QString name = test_name();
    auto guard = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(guard->try_acquire());
    ASSERT_TRUE(guard->listening());
    QSignalSpy spy(guard.get(), &SingleInstance::activated);

    // Sends no data: the connection by itself must count as a request to show the window.
    QLocalSocket silent;
    silent.connectToServer(guard->server_name());
    ASSERT_TRUE(silent.waitForConnected(1000));
    EXPECT_TRUE(spy.wait(2000));
    silent.disconnectFromServer();
    EXPECT_EQ(spy.count(), 1);

    guard->release();
    guard->release();  // twice is harmless
    EXPECT_FALSE(guard->listening());
    // The old guard object still exists here, so it is release(), not destruction, that frees the
    // name.
    SingleInstance next(name);
    EXPECT_TRUE(next.try_acquire());
    EXPECT_TRUE(next.listening());
    next.release();
}

}  // namespace
