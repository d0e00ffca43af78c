// The link watch: which changes of the network and which sleeps ask for a reconnection. The
// sleep clocks are the test's; no network information backend is needed (there may be none
// here), the handlers are called as the backend would call them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <vector>

#include "controller/link_watch.h"

namespace {

using vorantis::LinkWatch;
using Reachability = QNetworkInformation::Reachability;
using TransportMedium = QNetworkInformation::TransportMedium;

// The reasons a watch asked for a reconnection, in order.
struct Requests {
    // The signal is connected with context as its receiver, so the connection ends with this
    // object. Sender and receiver live in one thread, so a reason is in the list before the
    // handler that caused it returns, and the tests can check it without running an event loop.
    explicit Requests(LinkWatch& watch) {
        QObject::connect(&watch, &LinkWatch::reconnect_wanted, &context,
                         [this](const QString& reason) { reasons << reason; });
    }
    QObject context;
    QStringList reasons;
};

// The first clock counts only time awake, the second counts time awake plus time asleep, so their
// difference is the sleep so far. Raising awake_ms moves both, raising slept_ms moves only the
// second. The lambdas hold this, so the object has to outlive the watch that uses them; the tests
// declare it first.
struct FakeClocks {
    std::atomic<long long> awake_ms{1'000'000};
    std::atomic<long long> slept_ms{0};
    vorantis::WakeWatch::Clocks clocks() {
        return {[this] { return std::chrono::nanoseconds(awake_ms.load() * 1'000'000); },
                [this] { return std::chrono::nanoseconds((awake_ms.load() + slept_ms.load()) * 1'000'000); }};
    }
};

// A request needs Online directly after Disconnected, Local or Site. A first Online has no loss
// before it, a repeated Online is no change, and Unknown between Disconnected and Online breaks
// the pair, so that row expects 0.
TEST(LinkWatch, OnlyARegainedConnectionAsksForAReconnection) {
    const struct {
        const char* name;
        std::vector<Reachability> changes;
        int requests;
    } cases[] = {
        {"the backend's first word", {Reachability::Online}, 0},
        {"lost and back", {Reachability::Online, Reachability::Disconnected, Reachability::Online}, 1},
        {"local network only, then out again",
         {Reachability::Online, Reachability::Local, Reachability::Online},
         1},
        {"behind a portal, then out", {Reachability::Site, Reachability::Online}, 1},
        {"still lost", {Reachability::Disconnected, Reachability::Disconnected, Reachability::Local}, 0},
        {"online again and again", {Reachability::Online, Reachability::Online}, 0},
        {"unknown in between", {Reachability::Disconnected, Reachability::Unknown, Reachability::Online}, 0},
        {"twice lost, twice back",
         {Reachability::Disconnected, Reachability::Online, Reachability::Disconnected, Reachability::Online},
         2},
    };
    // Each row gets a new watch, since the watch remembers the last state and would carry it into
    // the next row.
    for (const auto& c : cases) {
        FakeClocks fake;
        LinkWatch watch(nullptr, fake.clocks());
        Requests requests(watch);
        for (const auto r : c.changes) watch.on_reachability_changed(r);
        EXPECT_EQ(requests.reasons.size(), c.requests) << c.name;
        for (const auto& reason : requests.reasons)
            EXPECT_TRUE(reason.contains(QString::fromUtf8("网络已恢复"))) << c.name << reason.toStdString();
    }
}

// Only a step from one known medium to a different known one counts, and only while online: WiFi
// to Ethernet gives 1, WiFi to Unknown gives 0.
TEST(LinkWatch, AnotherNetworkWhileOnlineAsksForAReconnection) {
    const struct {
        const char* name;
        Reachability reachability;
        std::vector<TransportMedium> changes;
        int requests;
    } cases[] = {
        {"first word", Reachability::Online, {TransportMedium::WiFi}, 0},
        {"Wi-Fi to cable", Reachability::Online, {TransportMedium::WiFi, TransportMedium::Ethernet}, 1},
        {"same medium", Reachability::Online, {TransportMedium::WiFi, TransportMedium::WiFi}, 0},
        {"medium lost", Reachability::Online, {TransportMedium::WiFi, TransportMedium::Unknown}, 0},
        {"while disconnected",
         Reachability::Disconnected,
         {TransportMedium::WiFi, TransportMedium::Cellular},
         0},
    };
    for (const auto& c : cases) {
        FakeClocks fake;
        LinkWatch watch(nullptr, fake.clocks());
        // The reachability is set before the recorder connects, so the count covers the medium
        // changes alone.
        watch.on_reachability_changed(c.reachability);
        Requests requests(watch);
        for (const auto m : c.changes) watch.on_transport_medium_changed(m);
        EXPECT_EQ(requests.reasons.size(), c.requests) << c.name;
    }
}

TEST(LinkWatch, ASleepOnTheClocksAsksOnceEvenWhenTheSystemSaysSoToo) {
    FakeClocks fake;
    LinkWatch watch(nullptr, fake.clocks());
    Requests requests(watch);
    // Five seconds awake move both clocks equally. The difference stays 0, so no sleep may be
    // reported.
    fake.awake_ms += 5'000;
    watch.check_wake();
    EXPECT_TRUE(requests.reasons.isEmpty());

    fake.slept_ms += 1'800'000;  // half an hour asleep
    watch.check_wake();
    ASSERT_EQ(requests.reasons.size(), 1);
    // The reason gives the sleep in seconds: 1'800'000 ms are 1800 s.
    EXPECT_TRUE(requests.reasons[0].contains(QStringLiteral("1800"))) << requests.reasons[0].toStdString();
    // The same wake once more (Windows sends two resume broadcasts): one reconnection is enough.
    watch.on_resumed();
    // The clocks still differ by the same half hour, but that sleep has already been reported and
    // must not count again.
    watch.check_wake();
    EXPECT_EQ(requests.reasons.size(), 1);
}

TEST(LinkWatch, WithoutANetworkBackendNothingElseChanges) {
    FakeClocks fake;
    LinkWatch watch(nullptr, fake.clocks());
    Requests requests(watch);
    EXPECT_FALSE(watch.watch_network(QStringLiteral("no-such-backend")));
    EXPECT_TRUE(requests.reasons.isEmpty());
    // Sleeps are still seen, and the handlers still answer when called.
    fake.slept_ms += 60'000;
    watch.check_wake();
    watch.on_reachability_changed(Reachability::Disconnected);
    watch.on_reachability_changed(Reachability::Online);
    // One request comes from the 60 seconds asleep, the other from the step from Disconnected to
    // Online.
    EXPECT_EQ(requests.reasons.size(), 2);
}

}  // namespace
