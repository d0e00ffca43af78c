#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <chrono>
#include <string>

#include "single_instance.h"
#include "support/process.h"

using namespace std::chrono_literals;
using vorantis::SingleInstance;
using vorantis::test::Process;

namespace {

// A name of this test alone, so parallel test runs never meet.
QString test_name() {
    return QStringLiteral("vorantis-test-%1-%2")
        .arg(::getpid())
        .arg(QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name()));
}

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

    for (int start = 1; start <= 4; ++start) {
        const auto later = vorantis::test::run(SINGLE_INSTANCE_HELPER, {name});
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
    const QString socket_path = SingleInstance(qname).server_name();
    {
        Process crashed(SINGLE_INSTANCE_HELPER, {name});
        ASSERT_TRUE(crashed.wait_for_line("acquired", 10s));
        crashed.send_signal(SIGKILL);
        crashed.wait(5s);
    }
    QLocalSocket leftover;
    leftover.connectToServer(socket_path);
    EXPECT_FALSE(leftover.waitForConnected(500));
    EXPECT_EQ(leftover.error(), QLocalSocket::ConnectionRefusedError) << "no stale socket was left to test";

    Process next(SINGLE_INSTANCE_HELPER, {name});
    const auto acquired = next.wait_for_line("acquired", 10s);
    ASSERT_TRUE(acquired) << next.all_stdout();
    EXPECT_NE(acquired->find("listening"), std::string::npos);
    const auto later = vorantis::test::run(SINGLE_INSTANCE_HELPER, {name});
    EXPECT_EQ(later.status, 3);
    EXPECT_TRUE(next.wait_for_line("activated 1", 5s));
    next.send_signal(SIGTERM);
    next.wait(5s);
}

TEST(SingleInstanceProcesses, ForeignServerOnOurNameGetsNoPing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    const QString qname = test_name();
    SingleInstance guard(qname);
    Process squatter(SINGLE_INSTANCE_HELPER, {"--squat", "65534", guard.server_name().toStdString()});
    ASSERT_TRUE(squatter.wait_for_line("squatting", 10s)) << squatter.all_stdout();
    // Another user's server cannot end this start, nor receive its request.
    EXPECT_TRUE(guard.try_acquire());
    EXPECT_FALSE(guard.listening());
    EXPECT_EQ(squatter.read_line(300ms), std::nullopt);
    squatter.send_signal(SIGTERM);
    squatter.wait(5s);
}

TEST(SingleInstance, NameIsScopedToTheUser) {
    const QString base = QStringLiteral("VORANTIS-single-instance");
    EXPECT_NE(vorantis::user_scoped_server_name(base, QStringLiteral("1000")),
              vorantis::user_scoped_server_name(base, QStringLiteral("1001")));
    EXPECT_FALSE(vorantis::current_user_id().isEmpty());
    EXPECT_EQ(SingleInstance().server_name(),
              vorantis::user_scoped_server_name(base, vorantis::current_user_id()));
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

    QLocalSocket silent;
    silent.connectToServer(guard->server_name());
    ASSERT_TRUE(silent.waitForConnected(1000));
    EXPECT_TRUE(spy.wait(2000));
    silent.disconnectFromServer();
    EXPECT_EQ(spy.count(), 1);

    guard->release();
    guard->release();  // twice is harmless
    EXPECT_FALSE(guard->listening());
    SingleInstance next(name);
    EXPECT_TRUE(next.try_acquire());
    EXPECT_TRUE(next.listening());
    next.release();
}

}  // namespace
