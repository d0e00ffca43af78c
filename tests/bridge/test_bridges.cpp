// The two background bridges against the development service over loopback: persist before
// emit, refusal and redelivery, order on the UI thread, and the candidate revision gate.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <mutex>
#include <set>

#include "controller/bridge.h"
#include "controller/candidate_bridge.h"
#include "support/dev_fixture.h"
#include "support/event_loop.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::test::TOKEN;

using BridgeTest = vorantis::test::DevServiceTest;

using vorantis::test::pump_until;

// The seqs of every event the spied bridge emitted, in order.
std::vector<std::int64_t> shown_seqs(const QSignalSpy& spy) {
    std::vector<std::int64_t> seqs;
    for (const auto& args : spy)
        for (const Json& e : args.at(0).value<vorantis::StoredSignalsPtr>()->events)
            seqs.push_back(e["seq"].get<std::int64_t>());
    return seqs;
}

// The persist callback records each seq and the slot checks it against that record, so an event
// that reaches the slot first sets shown_before_stored. The mutex, the containers and the flag are
// declared before the bridge and so outlive it; the mutex is needed because the bridge calls the
// callback from its own thread.
TEST_F(BridgeTest, PersistsBeforeEmittingAndDeliversInOrder) {
    inject_buys(20);
    std::mutex mutex;
    std::set<std::int64_t> persisted;
    std::vector<std::int64_t> shown;
    bool shown_before_stored = false;
    vorantis::ReceiverBridge bridge(service->base_url(), TOKEN, 0, [&](const std::vector<Json>& events) {
        std::lock_guard lock(mutex);
        for (const auto& e : events) persisted.insert(e["seq"].get<std::int64_t>());
        return std::vector<bool>(events.size(), true);
    });
    // As the connection's context, this object makes the slot run on the test's thread: an
    // emission from another thread is queued and delivered when the event loop is pumped.
    QObject context;
    QObject::connect(&bridge, &vorantis::ReceiverBridge::signals_arrived, &context,
                     [&](const vorantis::StoredSignalsPtr& read) {
                         std::lock_guard lock(mutex);
                         for (const Json& e : read->events) {
                             const auto seq = e["seq"].get<std::int64_t>();
                             if (!persisted.count(seq)) shown_before_stored = true;
                             shown.push_back(seq);
                         }
                     });
    bridge.start();
    bridge.start();  // a second start runs no second thread
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(mutex);
        return shown.size() >= 20;
    }));
    // The receiver moves its cursor once the whole read was handed on: just after the signals.
    ASSERT_TRUE(pump_until([&] { return bridge.last_seq() == 20; }));
    // The 20 injected buys are expected as seqs 1 to 20. Comparing whole vectors also catches a
    // gap, a duplicate or a swap, which the size check in the wait lets through.
    std::vector<std::int64_t> expected(20);
    for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    std::lock_guard lock(mutex);
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(shown_before_stored);
    EXPECT_EQ(bridge.last_seq(), 20);
    EXPECT_EQ(service->open_streams(), 1);
}

TEST_F(BridgeTest, RefusedEventIsNotShownAndComesAgain) {
    inject_buys(3);
    // Counts deliveries of event 2 only, because && evaluates the increment just when seq is 2.
    // The first time refusals++ yields 0 and the callback throws; the second time it yields 1 and
    // the read is accepted.
    std::atomic<int> refusals{0};
    vorantis::ReceiverBridge bridge(service->base_url(), TOKEN, 0, [&](const std::vector<Json>& events) {
        for (const auto& e : events)
            if (e["seq"] == 2 && refusals++ == 0) throw std::runtime_error("database is locked");
        return std::vector<bool>(events.size(), true);
    });
    QSignalSpy shown(&bridge, &vorantis::ReceiverBridge::signals_arrived);
    QSignalSpy states(&bridge, &vorantis::ReceiverBridge::status_changed);
    bridge.start();
    // The retry waits out a 2 s back-off.
    ASSERT_TRUE(pump_until([&] { return shown_seqs(shown).size() >= 3; }));
    EXPECT_EQ(shown_seqs(shown), (std::vector<std::int64_t>{1, 2, 3}));
    // Each reconnecting status overwrites the flag, so the last one is what counts: its detail
    // must carry the text of the exception thrown by the callback.
    bool reconnecting = false;
    for (const auto& args : states)
        if (args.at(0).toString() == QStringLiteral("reconnecting"))
            reconnecting = args.at(1).toString().contains(QStringLiteral("database is locked"));
    EXPECT_TRUE(reconnecting);
    // A refused read comes again whole: from before event 2, however the bytes were split.
    const auto sinces = stream_sinces();
    ASSERT_EQ(sinces.size(), 2u);
    EXPECT_EQ(sinces[0], 0);
    // If event 1 came in an earlier read, the retry asks from 1; if it shared the refused read,
    // from 0. A value of 2 would skip the refused event.
    EXPECT_LE(sinces[1], 1);
}

TEST_F(BridgeTest, WithoutPersistEveryEventIsEmitted) {
    inject_buys(2);
    vorantis::ReceiverBridge bridge(service->base_url(), TOKEN);
    QSignalSpy shown(&bridge, &vorantis::ReceiverBridge::signals_arrived);
    bridge.start();
    ASSERT_TRUE(pump_until([&] { return shown_seqs(shown).size() >= 2; }));
    for (const auto& args : shown) {
        const auto read = args.at(0).value<vorantis::StoredSignalsPtr>();
        EXPECT_EQ(read->is_new, std::vector<bool>(read->events.size(), true));
    }
}

TEST_F(BridgeTest, StopBeforeStartConnectsNever) {
    vorantis::ReceiverBridge bridge(service->base_url(), TOKEN);
    bridge.stop();
    bridge.start();
    // Nothing signals that no connection was made, so a start that wrongly ran gets 200 ms to
    // reach the service before its streams are looked at.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(stream_sinces().empty());
}

TEST_F(BridgeTest, CandidatesHandedOnOnlyWhenTheRevisionChanges) {
    service->set_candidates(Json::array({{{"strategy", "32A"}, {"code", "600865"}, {"name", "百大集团"}}}));
    vorantis::CandidateBridge bridge(service->base_url(), TOKEN, 0.05);
    QSignalSpy snapshots(&bridge, &vorantis::CandidateBridge::snapshot_arrived);
    bridge.start();
    ASSERT_TRUE(pump_until([&] { return snapshots.size() >= 1; }));
    // Several more polls of the same revision: nothing more.
    const auto polls = [&] {
        int n = 0;
        const Json stats = service->stats();
        for (const auto& r : stats["requests"])
            if (r["path"] == "/api/v1/candidates") ++n;
        return n;
    };
    // Taken after the first snapshot, so the wait is for four further polls: with one logged so
    // far, until five are. At 0.05 s between polls this is short.
    const int before = polls();
    ASSERT_TRUE(pump_until([&] { return polls() >= before + 4; }));
    EXPECT_EQ(snapshots.size(), 1);
    // An emptied list is a change like any other and has to arrive as a snapshot without items.
    service->set_candidates(Json::array());
    ASSERT_TRUE(pump_until([&] { return snapshots.size() >= 2; }));
    EXPECT_TRUE(snapshots.at(1).at(0).value<Json>()["items"].empty());
}

TEST_F(BridgeTest, RefusedCandidatePollsEmitNothingAndStopEndsTheWait) {
    auto bridge = std::make_unique<vorantis::CandidateBridge>(service->base_url(), "wrong", 60.0);
    QSignalSpy snapshots(bridge.get(), &vorantis::CandidateBridge::snapshot_arrived);
    bridge->start();
    ASSERT_TRUE(vorantis::test::eventually([&] {
        const Json stats = service->stats();
        for (const auto& r : stats["requests"])
            if (r["path"] == "/api/v1/candidates") return true;
        return false;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshots.size(), 0);
    QElapsedTimer timer;
    timer.start();
    bridge.reset();  // stop + join: must not wait out the 60 s interval
    // Half the interval leaves ample time for a slow join, yet fails if the destructor sleeps
    // until the next poll.
    EXPECT_LT(timer.elapsed(), 30000);
}

}  // namespace

int main(int argc, char** argv) {
    // Queued signals and the event loop need an application object, so it exists before any test
    // runs.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
