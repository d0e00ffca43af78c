// The stream receiver: de-duplication, cursor, back-off, states and stop, against the
// development service over real loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <optional>
#include <thread>

#include "service/heartbeat_watch.h"
#include "service/protocol.h"
#include "service/receiver.h"
#include "service/wake_watch.h"
#include "support/dev_admin.h"
#include "support/dev_fixture.h"
#include "support/wire_tap.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::SignalReceiver;
using vorantis::test::eventually;
using vorantis::test::TOKEN;

// Runs a receiver on a thread of its own and records everything it reports, in order.
class Recorder {
public:
    // `batched`: the events of one read come in one call, as the client's persist step takes them.
    Recorder(const std::string& url, const std::string& token, std::int64_t since = 0, bool batched = false) {
        SignalReceiver::Callbacks cb;
        if (batched) {
            cb.on_signals = [this](const std::vector<Json>& batch) {
                for (const auto& e : batch)
                    if (refuse && refuse(e)) throw std::runtime_error("persist failed for " + e["seq"].dump());
                std::lock_guard lock(mutex);
                for (const auto& e : batch) {
                    events.push_back(e);
                    seqs.push_back(vorantis::read_int(e, "seq").value());
                }
                batch_sizes.push_back(batch.size());
            };
        }
        cb.on_signal = [this](const Json& e) {
            if (refuse && refuse(e)) throw std::runtime_error("persist failed for " + e["seq"].dump());
            std::lock_guard lock(mutex);
            events.push_back(e);
            seqs.push_back(vorantis::read_int(e, "seq").value());
            log.push_back("seq:" + e["seq"].dump());
        };
        cb.on_heartbeat = [this](const Json& h) {
            std::lock_guard lock(mutex);
            heartbeats.push_back(h);
            heartbeat_times.push_back(std::chrono::steady_clock::now());
        };
        cb.on_status = [this](const std::string& state, const std::string& detail) {
            std::lock_guard lock(mutex);
            statuses.emplace_back(state, detail);
            status_times.push_back(std::chrono::steady_clock::now());
            log.push_back("status:" + state);
        };
        cb.on_retry = [this](double seconds) {
            std::lock_guard lock(mutex);
            retries.push_back(seconds);
            log.push_back("retry");
        };
        cb.before_reconnect = [this]() -> std::optional<std::int64_t> {
            ++checks;
            return check ? check() : std::nullopt;
        };
        receiver = std::make_unique<SignalReceiver>(url, token, since, nullptr, std::move(cb));
    }

    // A failed ASSERT leaves a test early, so the destructor must be able to end a loop that still
    // runs. The join has to finish before the members go, since the callbacks write to them. The
    // thread is not joinable when it was never started or when stop_and_join already joined it.
    ~Recorder() {
        receiver->stop();
        if (thread.joinable()) thread.join();
    }

    // With `real_pauses` false the pauses are recorded and kept short.
    void start(bool real_pauses = false) {
        thread = std::thread([this, real_pauses] {
            if (real_pauses) {
                receiver->run_forever();
            } else {
                // The function passed in takes the place of the real pause. It notes the length
                // asked for and sleeps 20 ms, so a back-off sequence of several minutes plays out
                // in a fraction of a second without the loop spinning.
                receiver->run_forever([this](double seconds) {
                    {
                        // The inner block releases the lock before the sleep. Otherwise the test's
                        // snapshots would wait out each pause.
                        std::lock_guard lock(mutex);
                        pauses.push_back(seconds);
                    }
                    std::this_thread::sleep_for(20ms);
                });
            }
            // std::thread has no join with a time limit, so this flag is what stop_and_join polls.
            returned = true;
        });
    }

    // Stops and waits for run_forever to return; false if it did not within `limit`.
    bool stop_and_join(std::chrono::milliseconds limit = 5s) {
        receiver->stop();
        // When the limit runs out the thread is left joinable, and the destructor then joins it
        // with no limit. The join after a positive answer is short, as the flag is the thread's
        // last action.
        const bool ended = eventually([this] { return returned.load(); }, limit);
        if (ended) thread.join();
        return ended;
    }

    // Takes the member by reference and copies it while the lock is held, so the caller can walk
    // the copy as the receiver goes on writing. Two snapshots taken one after the other may come
    // from different moments, which is why tests compare several members after stop_and_join.
    template <typename T>
    T snapshot(const T& member) {
        std::lock_guard lock(mutex);
        return member;
    }
    std::size_t status_count() { return snapshot(statuses).size(); }
    std::size_t pause_count() { return snapshot(pauses).size(); }
    std::size_t seq_count() { return snapshot(seqs).size(); }
    std::size_t heartbeat_count() { return snapshot(heartbeats).size(); }

    std::function<bool(const Json&)> refuse;
    std::function<std::optional<std::int64_t>()> check;  // set before start()
    std::atomic<int> checks{0};
    std::unique_ptr<SignalReceiver> receiver;
    std::thread thread;
    std::atomic<bool> returned{false};
    std::mutex mutex;
    std::vector<Json> events;
    std::vector<std::int64_t> seqs;
    std::vector<std::size_t> batch_sizes;
    std::vector<Json> heartbeats;
    std::vector<std::pair<std::string, std::string>> statuses;
    std::vector<std::chrono::steady_clock::time_point> heartbeat_times;
    std::vector<std::chrono::steady_clock::time_point> status_times;
    std::vector<double> pauses;
    std::vector<double> retries;  // as the receiver announced them
    std::vector<std::string> log;
};

// A loopback port with nothing listening.
std::string closed_port_url() { return "http://127.0.0.1:9"; }

// --- handle_data without a network ---------------------------------------------------

TEST(HandleData, AcceptsOnlySeqAboveTheLastAccepted) {
    std::vector<std::int64_t> got;
    SignalReceiver::Callbacks cb;
    cb.on_signal = [&](const Json& e) { got.push_back(e["seq"].get<std::int64_t>()); };
    // The cursor starts at 5, so 3 and 5 are dropped as already seen. The first 6 is accepted and
    // moves the cursor, which makes the second 6 a repeat. A seq of 0 and an object with no seq at
    // all are dropped without an exception.
    SignalReceiver r("http://unused", "t", 5, nullptr, cb);
    for (const char* data : {R"({"seq":3})", R"({"seq":5})", R"({"seq":6})", R"({"seq":6})", R"({"seq":0})", "{}"}) {
        r.handle_data("signal", data);
    }
    EXPECT_EQ(got, std::vector<std::int64_t>{6});
    EXPECT_EQ(r.last_seq(), 6);
}

TEST(HandleData, IgnoresWhatIsNotASignalObject) {
    int signals = 0;
    std::vector<Json> beats;
    SignalReceiver::Callbacks cb;
    cb.on_signal = [&](const Json&) { ++signals; };
    cb.on_heartbeat = [&](const Json& h) { beats.push_back(h); };
    SignalReceiver r("http://unused", "t", 0, nullptr, cb);
    // Valid JSON that is no object, and text that is no JSON, are skipped quietly. That differs
    // from an object whose seq cannot be read, which throws.
    r.handle_data("signal", "[1,2]");
    r.handle_data("signal", "42");
    r.handle_data("signal", "{broken");
    // The data here would be a good signal with seq 1, so it is the event name alone that keeps it
    // out, whether empty or unknown.
    r.handle_data("", R"({"seq": 1})");
    r.handle_data("other", R"({"seq": 1})");
    r.handle_data("heartbeat", R"({"ts": "2026-09-04T09:35:12+08:00"})");
    EXPECT_EQ(signals, 0);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0]["ts"], "2026-09-04T09:35:12+08:00");
    EXPECT_EQ(r.last_seq(), 0);
}

TEST(HandleData, TextAndFractionalSeqAreRead) {
    std::vector<std::int64_t> got;
    SignalReceiver::Callbacks cb;
    cb.on_signal = [&](const Json& e) { got.push_back(vorantis::read_int(e, "seq").value()); };
    SignalReceiver r("http://unused", "t", 0, nullptr, cb);
    r.handle_data("signal", R"({"seq":"17"})");
    // The fraction is cut off, not rounded: 18.9 becomes 18. It is accepted because 18 is above
    // the 17 read from text just before.
    r.handle_data("signal", R"({"seq":18.9})");
    EXPECT_EQ(got, (std::vector<std::int64_t>{17, 18}));
    EXPECT_EQ(r.last_seq(), 18);
}

// The cursor may move only after the callback has returned. If it moved first, an event that could
// not be stored would count as received and would not be asked for again after a reconnect. Both
// exceptions reach the caller, and 6 stays the last accepted seq.
TEST(HandleData, MalformedSeqAndRefusedEventLeaveTheCursor) {
    SignalReceiver::Callbacks cb;
    cb.on_signal = [](const Json&) { throw std::runtime_error("disk full"); };
    SignalReceiver r("http://unused", "t", 6, nullptr, cb);
    EXPECT_THROW(r.handle_data("signal", R"({"seq":"x7"})"), std::exception);
    EXPECT_THROW(r.handle_data("signal", R"({"seq":7})"), std::runtime_error);
    EXPECT_EQ(r.last_seq(), 6);
}

TEST(Backoff, DoublesToSixtyAndResetsToOne) {
    SignalReceiver r("http://unused", "t");
    std::vector<double> seen;
    // The back-off starts at 1 and doubles before it is read, so the first failure gives 2. The
    // sixth doubling would be 64 and is held at 60, where the seventh stays.
    for (int i = 0; i < 7; ++i) {
        r.note_failure();
        seen.push_back(r.backoff_seconds());
    }
    EXPECT_EQ(seen, (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
    r.note_success();
    EXPECT_EQ(r.backoff_seconds(), 1.0);
}

// --- the heartbeat watch, on a clock the test sets -----------------------------------------

using vorantis::HeartbeatWatch;

// Turns seconds into a point on the watch's clock, counted from its zero. The cast is needed
// because a duration in floating seconds does not convert implicitly to whole clock ticks.
HeartbeatWatch::TimePoint at(double seconds) {
    return HeartbeatWatch::TimePoint{} +
           std::chrono::duration_cast<HeartbeatWatch::Clock::duration>(std::chrono::duration<double>(seconds));
}

double seconds_of(HeartbeatWatch::TimePoint t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Feeds the heartbeats in the order given, so a test states a whole history as a list of seconds.
// No real time passes.
HeartbeatWatch watch_with(const std::vector<double>& beats, double max_silence = vorantis::READ_TIMEOUT) {
    HeartbeatWatch watch(max_silence);
    for (const double t : beats) watch.heartbeat(at(t));
    return watch;
}

TEST(HeartbeatWatch, SilenceLimitIsThreeIntervalsNeverBelowTenSecondsAndBelowTheReadTimeout) {
    const struct {
        double interval;
        std::optional<double> limit;
    } cases[] = {
        {0.05, 10.0}, {1, 10.0}, {2, 10.0}, {3.4, 10.2}, {5, 15.0}, {30, 90.0}, {59, 177.0},
        {60, std::nullopt},  // three intervals reach the read time-out: it alone applies
        {300, std::nullopt},
    };
    for (const auto& c : cases) {
        // Four heartbeats make three equal gaps, the fewest that arm the watch.
        const double last = 3 * c.interval;
        const HeartbeatWatch watch = watch_with({0, c.interval, 2 * c.interval, last});
        const auto limit = watch.silence_limit();
        // An ASSERT, because the lines below dereference the optional and must not run if it is
        // empty.
        ASSERT_EQ(limit.has_value(), c.limit.has_value()) << c.interval;
        if (!c.limit) {
            EXPECT_FALSE(watch.deadline()) << c.interval;
            EXPECT_FALSE(watch.expired(at(last + 100'000))) << c.interval;
            continue;
        }
        EXPECT_NEAR(*limit, *c.limit, 1e-9) << c.interval;
        ASSERT_TRUE(watch.deadline()) << c.interval;
        // The deadline counts from the last heartbeat and is itself already expired. With an
        // interval of 5 s the last beat is at 15, the limit is 15 and the deadline 30: at 29.999
        // the watch holds, at 30 it has run out.
        EXPECT_NEAR(seconds_of(*watch.deadline()), last + *c.limit, 1e-6) << c.interval;
        EXPECT_FALSE(watch.expired(at(last + *c.limit - 0.001))) << c.interval;
        EXPECT_TRUE(watch.expired(at(last + *c.limit))) << c.interval;
        // Whatever the pace, nothing ends before the floor.
        EXPECT_FALSE(watch.expired(at(last + vorantis::WATCHDOG_MIN_SILENCE - 0.001))) << c.interval;
    }
}

// Arming takes three recent gaps that agree. In the jitter case they are 2, 2.4 and 1.8 with a
// mean of about 2.07, so a quarter allows about 0.52 and all fit; the result is the longest gap,
// 2.4, not the mean. Gaps of 2, 2 and 5 have a mean of 3 and allow 0.75, so the 5 disarms it.
TEST(HeartbeatWatch, OnlyASteadyPaceArmsIt) {
    const struct {
        const char* name;
        std::vector<double> beats;
        std::optional<double> interval;
    } cases[] = {
        {"no heartbeat", {}, std::nullopt},
        {"one gap", {0, 2}, std::nullopt},
        {"two gaps", {0, 2, 4}, std::nullopt},
        {"three equal gaps", {0, 2, 4, 6}, 2.0},
        {"jitter within a quarter of the mean", {0, 2, 4.4, 6.2}, 2.4},
        {"one gap far off", {0, 2, 4, 9}, std::nullopt},
        {"a burst of buffered heartbeats", {5, 5, 5, 5}, std::nullopt},
        {"steady again after a pause", {0, 2, 12, 14, 16, 18}, 2.0},
        {"the pace falters", {0, 2, 4, 6, 20}, std::nullopt},
    };
    // The later cases show that old gaps drop out of the judgement: after the pause of 10 s three
    // gaps of 2 s arm the watch again, while a single long gap at the end disarms it. A burst has
    // gaps of zero, which give no pace.
    for (const auto& c : cases) {
        const HeartbeatWatch watch = watch_with(c.beats);
        const auto interval = watch.steady_interval();
        ASSERT_EQ(interval.has_value(), c.interval.has_value()) << c.name;
        if (interval) {
            EXPECT_NEAR(*interval, *c.interval, 1e-9) << c.name;
        } else {
            // Without a pace the watch must not end a connection early, so it is still unexpired
            // one second short of the read time-out.
            const double last = c.beats.empty() ? 0 : c.beats.back();
            EXPECT_FALSE(watch.expired(at(last + vorantis::READ_TIMEOUT - 1))) << c.name;
        }
    }
}

TEST(HeartbeatWatch, AnyByteMovesTheDeadlineOnwardNeverBack) {
    // The pace is 2 s, so the floor of 10 s applies and the deadline is first 16. The byte at 9
    // moves it to 19, and the late report of 7 must not pull it back to 17.
    HeartbeatWatch watch = watch_with({0, 2, 4, 6});
    watch.activity(at(9));  // an event, or part of a line
    watch.activity(at(7));  // an older time changes nothing
    EXPECT_FALSE(watch.expired(at(18.999)));
    EXPECT_TRUE(watch.expired(at(19)));
    // Bytes alone never set the pace.
    HeartbeatWatch bytes_only(vorantis::READ_TIMEOUT);
    // Ten bytes exactly one second apart look as regular as heartbeats but must not be taken for
    // them, or a lively stream that turns quiet would be cut.
    for (int t = 0; t < 10; ++t) bytes_only.activity(at(t));
    EXPECT_FALSE(bytes_only.steady_interval());
    EXPECT_FALSE(bytes_only.expired(at(100)));
}

// --- the loop against real connections ------------------------------------------------

TEST(ReceiverLoop, UnreachableServiceRetriesWithGrowingPauses) {
    Recorder rec(closed_port_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.pause_count() >= 7; }));
    ASSERT_TRUE(rec.stop_and_join());
    const auto pauses = rec.snapshot(rec.pauses);
    EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 7), (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
    for (const auto& [state, detail] : rec.snapshot(rec.statuses)) {
        EXPECT_EQ(state, "reconnecting");
        EXPECT_FALSE(detail.empty());
    }
    // Each pause is announced with its length, after the status it follows.
    const auto retries = rec.snapshot(rec.retries);
    ASSERT_GE(retries.size(), 7u);
    EXPECT_EQ(std::vector<double>(retries.begin(), retries.begin() + 7),
              std::vector<double>(pauses.begin(), pauses.begin() + 7));
    const auto log = rec.snapshot(rec.log);
    for (std::size_t i = 0; i + 1 < 14 && i + 1 < log.size(); i += 2) {
        EXPECT_EQ(log[i], "status:reconnecting") << i;
        EXPECT_EQ(log[i + 1], "retry") << i;
    }
}

using ReceiverTest = vorantis::test::DevServiceTest;

TEST_F(ReceiverTest, ResumesAfterSinceAndDropsRepeatedOverlap) {
    // The service now holds seqs 1 to 5. Starting after 2 brings 3, 4, 5, then the same three
    // again, which the cursor drops. The later event with seq 6 shows that the stream still works
    // after the repeats.
    inject_buys(5);
    vorantis::dev::Faults faults;
    faults.overlap = 3;  // the last three come again after the replay
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN, 2);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }));
    inject_buys(1, 6);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 4; }));
    // Gives an unwanted repeat time to arrive before the sequence is compared.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{3, 4, 5, 6}));
    EXPECT_EQ(rec.snapshot(rec.log).front(), "status:connected");  // reported before any line
    EXPECT_EQ(stream_sinces(), std::vector<std::int64_t>{2});
    EXPECT_EQ(rec.receiver->last_seq(), 6);
}

TEST_F(ReceiverTest, CleanEndReconnectsAfterOneSecondFromLastSeq) {
    inject_buys(5);
    vorantis::dev::Faults faults;
    faults.cut_after = 2;
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 5 && rec.pause_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    const auto sinces = stream_sinces();
    ASSERT_GE(sinces.size(), 3u);
    EXPECT_EQ(std::vector<std::int64_t>(sinces.begin(), sinces.begin() + 3), (std::vector<std::int64_t>{0, 2, 4}));
    for (double p : rec.snapshot(rec.pauses)) EXPECT_EQ(p, 1.0);
    for (double p : rec.snapshot(rec.retries)) EXPECT_EQ(p, 1.0);
    const auto statuses = rec.snapshot(rec.statuses);
    EXPECT_EQ(statuses[1], (std::pair<std::string, std::string>{"disconnected", "服务端关闭了连接"}));
}

TEST_F(ReceiverTest, BrokenOpenConnectionCountsAsAFailure) {
    inject_buys(3);
    vorantis::dev::Faults faults;
    // Each connection opens and delivers one event before it breaks, yet the pauses still grow to
    // 2, 4 and 8. Connecting or receiving an event does not by itself reset the back-off.
    faults.cut_after = 1;
    faults.cut_abort = true;  // dropped mid-stream, no clean end
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3 && rec.pause_count() >= 3; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
    const auto pauses = rec.snapshot(rec.pauses);
    EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 3), (std::vector<double>{2, 4, 8}));
    EXPECT_EQ(rec.snapshot(rec.statuses)[1].first, "reconnecting");
}

// A refused token does not end the loop. It tries again with growing pauses and reports the state
// each time, so a token that becomes valid later is picked up.
TEST_F(ReceiverTest, WrongTokenIsUnauthorizedOnEveryAttempt) {
    Recorder rec(service->base_url(), "wrong");
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.pause_count() >= 4; }));
    ASSERT_TRUE(rec.stop_and_join());
    const auto pauses = rec.snapshot(rec.pauses);
    EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 4), (std::vector<double>{2, 4, 8, 16}));
    for (const auto& [state, detail] : rec.snapshot(rec.statuses)) {
        EXPECT_EQ(state, "unauthorized");
        EXPECT_FALSE(detail.empty());
    }
}

TEST_F(ReceiverTest, AuthorizationHeaderIsExactlyBearerAndToken) {
    // Through a relay that keeps the raw request: the service's HTTP library trims header values,
    // so "Bearer" and "Bearer " would look the same to it.
    vorantis::test::WireTap tap(service->port());
    // The first recorder is gone before the second starts, so the relay's first head belongs to
    // the real token and the second to the empty one.
    for (const std::string& token : {std::string(TOKEN), std::string()}) {
        Recorder rec(tap.url(), token);
        rec.start();
        ASSERT_TRUE(eventually([&] { return rec.status_count() >= 1; }));
        ASSERT_TRUE(rec.stop_and_join());
    }
    const auto heads = tap.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(vorantis::test::raw_header(heads[0], "Authorization"), std::string(" Bearer ") + TOKEN) << heads[0];
    // An empty token is still sent, as "Bearer " with its blank.
    EXPECT_EQ(vorantis::test::raw_header(heads[1], "Authorization"), " Bearer ") << heads[1];
    const auto requests = service->stats()["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["authorization"], std::string("Bearer ") + TOKEN);
    EXPECT_TRUE(requests[1]["has_authorization"].get<bool>());
}

TEST_F(ReceiverTest, TooManyStreamsIsLimited) {
    service->set_max_connections(1);
    Recorder first(service->base_url(), TOKEN);
    first.start();
    // The first stream must hold the single place before the second one asks for it. It stays open
    // until the end of the test, when its destructor stops it.
    ASSERT_TRUE(eventually([&] { return first.status_count() >= 1; }));
    Recorder second(service->base_url(), TOKEN);
    second.start();
    // Two reports show that the limit is retried and not taken as final.
    ASSERT_TRUE(eventually([&] { return second.status_count() >= 2; }));
    ASSERT_TRUE(second.stop_and_join());
    for (const auto& s : second.snapshot(second.statuses)) {
        EXPECT_EQ(s, (std::pair<std::string, std::string>{"limited", "同一账号连接数过多"}));
    }
    EXPECT_EQ(first.snapshot(first.statuses).front().first, "connected");
}

TEST_F(ReceiverTest, OtherStatusIsReconnectingAndNamesTheStatus) {
    vorantis::dev::Faults faults;
    faults.stream_status = 503;
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.pause_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    const auto statuses = rec.snapshot(rec.statuses);
    EXPECT_EQ(statuses[0].first, "reconnecting");
    EXPECT_NE(statuses[0].second.find("503"), std::string::npos) << statuses[0].second;
}

TEST_F(ReceiverTest, MalformedSeqDropsTheConnectionAndBlocksWhatFollows) {
    inject_buys(1);
    service->inject(Json{{"seq", "x2"}, {"event_type", "BUY"}, {"code", "000001"}});
    // The service holds 1, "x2" and 3. The first connection accepts 1 and breaks on "x2"; the next
    // ones resume after 1 and meet "x2" again. Event 3 is not reached, because skipping the
    // unreadable one would lose it unnoticed.
    inject_buys(1, 3);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.pause_count() >= 3; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), std::vector<std::int64_t>{1});
    const auto sinces = stream_sinces();
    EXPECT_EQ(std::vector<std::int64_t>(sinces.begin(), sinces.begin() + 3), (std::vector<std::int64_t>{0, 1, 1}));
    const auto pauses = rec.snapshot(rec.pauses);
    EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 3), (std::vector<double>{2, 4, 8}));
    // Index 0 is the "connected" report of the first connection, so index 1 is what followed the
    // malformed event.
    EXPECT_EQ(rec.snapshot(rec.statuses)[1].first, "reconnecting");
}

TEST_F(ReceiverTest, BatchedReadsHandOnEveryEventOnceAndARefusedReadComesAgainWhole) {
    inject_buys(300);
    Recorder rec(service->base_url(), TOKEN, 0, /*batched=*/true);
    std::atomic<int> refusals{0};
    // The left side is tested first, so the counter moves only when 150 comes by. The first time
    // is refused and the second accepted.
    rec.refuse = [&](const Json& e) { return e["seq"] == 150 && refusals++ == 0; };
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 300; }));
    ASSERT_TRUE(rec.stop_and_join());
    std::vector<std::int64_t> expected(300);
    for (int i = 0; i < 300; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    // Compared as a whole list, so a loss, a repeat or a wrong order would each fail. The events
    // that shared the refused read with 150 must appear once, from the second connection.
    EXPECT_EQ(rec.snapshot(rec.seqs), expected);
    EXPECT_EQ(rec.receiver->last_seq(), 300);
    const auto sizes = rec.snapshot(rec.batch_sizes);
    EXPECT_LT(sizes.size(), 300u) << "no read held more than one event";
    // The second connection resumed before the refused read: nothing of it was accepted.
    const auto sinces = stream_sinces();
    ASSERT_GE(sinces.size(), 2u);
    // Where a read begins depends on how the bytes arrive, so the exact cursor is unknown. It must
    // lie below 150, as the read holding 150 was refused.
    EXPECT_LT(sinces[1], 150);
}

TEST_F(ReceiverTest, BatchedReadHandsOnWhatCameBeforeAMalformedSeq) {
    inject_buys(2);
    service->inject(Json{{"seq", "x3"}, {"event_type", "BUY"}, {"code", "000001"}});
    inject_buys(1, 4);
    // Even if all four events come in one read, 1 and 2 must be handed on and move the cursor to 2
    // before the malformed third drops the connection. Otherwise they would be asked for again on
    // each attempt and never get through.
    Recorder rec(service->base_url(), TOKEN, 0, /*batched=*/true);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.pause_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(stream_sinces()[1], 2);
}

TEST_F(ReceiverTest, RefusedEventIsAskedForAgain) {
    inject_buys(3);
    Recorder rec(service->base_url(), TOKEN);
    std::atomic<int> refusals{0};
    rec.refuse = [&](const Json& e) { return e["seq"] == 2 && refusals++ == 0; };
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
    const auto statuses = rec.snapshot(rec.statuses);
    EXPECT_EQ(statuses[1].first, "reconnecting");
    // The text of the callback's exception becomes the detail of the status, so the user can see
    // why the stream was dropped.
    EXPECT_NE(statuses[1].second.find("persist failed"), std::string::npos);
    // Event 1 was accepted before the refusal, so the second connection asks for what follows 1.
    // Just these two connections are expected.
    EXPECT_EQ(stream_sinces(), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(ReceiverTest, HeartbeatsArriveAndLeaveTheCursor) {
    service->set_heartbeat_ms(50);
    // A start at 9 makes any change of the cursor visible, including a fall back to zero.
    Recorder rec(service->base_url(), TOKEN, 9);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.snapshot(rec.heartbeats).size() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_TRUE(rec.snapshot(rec.heartbeats)[0].contains("ts"));
    EXPECT_EQ(rec.receiver->last_seq(), 9);
    EXPECT_EQ(rec.status_count(), 1u);  // just "connected"
}

TEST_F(ReceiverTest, LineEndsWriteSizesAndJunkDoNotChangeTheEvents) {
    struct Case {
        const char* name;
        vorantis::dev::Faults faults;
    };
    std::vector<Case> cases(4);
    cases[0] = {"crlf", {}};
    cases[0].faults.line_end = "\r\n";
    cases[1] = {"cr", {}};
    cases[1].faults.line_end = "\r";
    cases[2] = {"byte by byte crlf", {}};
    // Writing single bytes separates the two characters of a CRLF, so the parser must remember a
    // CR across reads.
    cases[2].faults.byte_by_byte = true;
    cases[2].faults.line_end = "\r\n";
    cases[3] = {"malformed data lines", {}};
    cases[3].faults.malformed = true;
    // Injected once for the four cases: each new Recorder starts from 0 and so gets the same four
    // events replayed.
    inject_buys(4);
    for (const auto& c : cases) {
        service->set_faults(c.faults);
        Recorder rec(service->base_url(), TOKEN);
        rec.start();
        ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 4; })) << c.name;
        ASSERT_TRUE(rec.stop_and_join());
        EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3, 4})) << c.name;
        EXPECT_EQ(rec.status_count(), 1u) << c.name;  // never dropped
    }
}

TEST_F(ReceiverTest, SplitLineEndAndInvalidBytesOverTheWire) {
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    // Raw bytes go to streams that are open, so the connection must stand before the first are
    // sent.
    ASSERT_TRUE(eventually([&] { return service->open_streams() == 1; }));
    // The CR ends the line at once and the LF that comes 50 ms later belongs to it. Taken as a
    // line end of its own, the LF would make an empty line, which closes the event, and the data
    // would then arrive without its name "signal".
    service->send_raw("event: signal\r");
    std::this_thread::sleep_for(50ms);
    // The first three escaped bytes are one character in UTF-8, while 0xff can never occur in
    // valid UTF-8. The event must survive with only that byte replaced.
    service->send_raw("\ndata: {\"seq\": 1, \"name\": \"\xe6\x97\xad\xff\"}\r");
    std::this_thread::sleep_for(50ms);
    service->send_raw("\n\r\nevent: signal\ndata: {\"seq\": 2}\n\n");
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2}));
    // The stray byte became U+FFFD; the character before it is whole.
    const auto events = rec.snapshot(rec.events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "\xe6\x97\xad\xef\xbf\xbd");
    EXPECT_EQ(rec.status_count(), 1u);
}

TEST_F(ReceiverTest, SameHostRedirectKeepsTheTokenOtherHostDropsIt) {
    inject_buys(2);
    vorantis::dev::Faults faults;
    faults.redirect = "same";
    service->set_faults(faults);
    {
        Recorder rec(service->base_url(), TOKEN);
        rec.start();
        ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));
        // The first receiver must have ended before the fault changes, or its requests would mix
        // with those counted by index below.
        ASSERT_TRUE(rec.stop_and_join());
    }
    faults.redirect = "other";
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 1; }));
    ASSERT_TRUE(rec.stop_and_join());
    // The redirected request carries no token, so the service answers it as unauthorized. This is
    // the visible effect of keeping the token from another host.
    EXPECT_EQ(rec.snapshot(rec.statuses)[0].first, "unauthorized");
    const auto requests = service->stats()["requests"];
    const auto& redirected = requests[3];  // same: 0 -> 1; other: 2 -> 3
    EXPECT_EQ(redirected["path"], "/r/api/v1/stream");
    EXPECT_FALSE(redirected["has_authorization"].get<bool>());
    EXPECT_EQ(requests[1]["authorization"], std::string("Bearer ") + TOKEN);
}

TEST_F(ReceiverTest, SilenceLongerThanTheReadTimeoutIsAFailure) {
    Recorder rec(service->base_url(), TOKEN);
    // The second value is the read time-out in seconds, cut to 1 so that an idle stream fails
    // quickly.
    rec.receiver->set_timeouts(10, 1);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    const auto statuses = rec.snapshot(rec.statuses);
    EXPECT_EQ(statuses[0].first, "connected");
    EXPECT_EQ(statuses[1].first, "reconnecting");
    EXPECT_NE(statuses[1].second.find("读取超时"), std::string::npos) << statuses[1].second;
}

TEST_F(ReceiverTest, StopEndsASilentReadAtOnceWithoutAReport) {
    Recorder rec(service->base_url(), TOKEN);
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 1; }));
    // Lets the thread settle into its blocking read, the state that stop() has to break.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(rec.stop_and_join(3s));  // the read time-out is 180 s
    // Still just "connected": an end that was asked for is not reported as a lost connection.
    EXPECT_EQ(rec.status_count(), 1u);
}

TEST_F(ReceiverTest, CheckBetweenConnectionsCanRestartTheStreamFromItsCursor) {
    inject_buys(3);
    vorantis::dev::Faults faults;
    faults.cut_after = 3;
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    std::atomic<bool> replaced{false};
    rec.check = [&]() -> std::optional<std::int64_t> {
        // exchange returns the old value, so the first check gives 0 and later ones nullopt. The
        // cursor goes from 3 back to 0, and 1, 2 and 3 are accepted a second time instead of being
        // dropped as repeats.
        if (replaced.exchange(true)) return std::nullopt;
        return 0;  // the service's data set was replaced: everything again
    };
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 6; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));
    const auto sinces = stream_sinces();
    ASSERT_GE(sinces.size(), 2u);
    EXPECT_EQ(sinces[0], 0);  // no check before the first connection
    EXPECT_EQ(sinces[1], 0);
    EXPECT_GE(rec.checks.load(), 1);
}

TEST_F(ReceiverTest, ThrowingCheckLeavesTheStreamAsItWas) {
    inject_buys(2);
    vorantis::dev::Faults faults;
    faults.cut_after = 1;
    service->set_faults(faults);
    Recorder rec(service->base_url(), TOKEN);
    // The exception must stay inside the loop. The next connection then resumes after seq 1, as if
    // the check had returned nullopt.
    rec.check = []() -> std::optional<std::int64_t> { throw std::runtime_error("health unreadable"); };
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(stream_sinces()[1], 1);
}

TEST_F(ReceiverTest, NewTokenReopensTheStreamAtOnce) {
    inject_buys(2);
    Recorder rec(service->base_url(), "wrong");
    for (int i = 0; i < 6; ++i) rec.receiver->note_failure();  // every pause is now 60 s
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 1; }));
    EXPECT_EQ(rec.snapshot(rec.statuses)[0].first, "unauthorized");
    // Has to wake the loop from its 60 s pause, not merely store the token for the next attempt.
    // The back-off is back at 1 afterwards.
    rec.receiver->set_token(TOKEN);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }, 3s));  // not after the 60 s pause
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(rec.receiver->backoff_seconds(), 1.0);
    ASSERT_TRUE(rec.stop_and_join());
}

// Another address may serve another data set: the check runs before the stream opens there,
// also before the very first connection, and its cursor is the one asked for.
TEST_F(ReceiverTest, NewAddressMovesTheStreamThereAfterTheCheck) {
    inject_buys(2);
    vorantis::dev::Config config;
    config.tokens = {TOKEN};
    config.heartbeat_ms = 0;
    vorantis::dev::DevService other(config);
    other.start();
    other.inject(Json{{"seq", 1}, {"event_type", "BUY"}, {"code", "000001"}});

    Recorder rec(service->base_url(), TOKEN);
    std::atomic<int> checks_seen{0};
    rec.check = [&]() -> std::optional<std::int64_t> {
        ++checks_seen;
        return rec.receiver->base_url() == other.base_url() ? std::optional<std::int64_t>(0) : std::nullopt;
    };
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));
    EXPECT_EQ(checks_seen.load(), 0);
    rec.receiver->set_base_url(other.base_url() + "/");
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 3s));  // not after a pause
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 1}));
    EXPECT_EQ(checks_seen.load(), 1);
    EXPECT_EQ(stream_sinces(), std::vector<std::int64_t>{0});
    std::vector<std::int64_t> other_sinces;
    const Json other_stats = other.stats();
    for (const auto& r : other_stats["requests"])
        if (r["path"].get<std::string>().ends_with("/api/v1/stream")) other_sinces.push_back(r["since"]);
    EXPECT_EQ(other_sinces, std::vector<std::int64_t>{0});
    other.stop();

    // Given before the receiver ever connected, the check still comes first.
    Recorder fresh(closed_port_url(), TOKEN, 7);
    std::atomic<int> fresh_checks{0};
    fresh.check = [&]() -> std::optional<std::int64_t> {
        ++fresh_checks;
        return std::nullopt;
    };
    fresh.receiver->set_base_url(service->base_url());
    fresh.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return stream_sinces().size() >= 2; }, 3s));
    EXPECT_EQ(fresh_checks.load(), 1);
    EXPECT_EQ(stream_sinces()[1], 7);
    ASSERT_TRUE(fresh.stop_and_join());
}

TEST_F(ReceiverTest, ReconnectEndsAnOpenStreamAndResumesFromTheCursor) {
    inject_buys(2);
    Recorder rec(service->base_url(), TOKEN);
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));
    // Here the loop sits in an open read, not in a pause. The call ends that read, and the new
    // connection asks for what follows 2, so nothing is repeated.
    rec.receiver->reconnect();
    ASSERT_TRUE(eventually([&] { return stream_sinces().size() >= 2; }, 3s));
    EXPECT_EQ(stream_sinces()[1], 2);
    inject_buys(1, 3);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 3s));
    ASSERT_TRUE(rec.stop_and_join());
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
}

// Heartbeats every 2 s; the stall switch keeps the socket open and sends nothing.
TEST_F(ReceiverTest, StalledStreamIsNoticedFromItsHeartbeatsAndResumedWithoutLossOrRepeat) {
    service->set_heartbeat_ms(2000);
    inject_buys(3);
    Recorder rec(service->base_url(), TOKEN);
    rec.start(/*real_pauses=*/true);
    // Four heartbeats give three agreeing gaps: the pace is known. Stall just after the next one.
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3 && rec.heartbeat_count() >= 4; }, 20s));
    const std::size_t beats = rec.heartbeat_count();
    ASSERT_TRUE(eventually([&] { return rec.heartbeat_count() > beats; }, 5s));
    auto admin = vorantis::test::admin_client(*service);
    const auto switched = admin.Post("/admin/faults", R"({"stall": true})", "application/json");
    ASSERT_TRUE(switched && switched->status == 200);
    const auto stalled_at = std::chrono::steady_clock::now();
    inject_buys(2, 4);  // held back by the dead path

    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 2; }, 15s)) << "the stall was not noticed in 15 s";
    service->set_faults({});  // the path is back
    const auto left = stalled_at + 15s - std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 5; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(left)))
        << "no resumption within 15 s of the stall";
    std::this_thread::sleep_for(200ms);  // a repeat would come now
    // A quiet line is no failure of the service: the back-off did not grow.
    EXPECT_EQ(rec.receiver->backoff_seconds(), 1.0);
    ASSERT_TRUE(rec.stop_and_join());

    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // The second is the check on a fresh connection. When the stall ends both lines speak at
    // once, and the open one is kept.
    EXPECT_EQ(stream_sinces(), (std::vector<std::int64_t>{0, 3}));
    const auto statuses = rec.snapshot(rec.statuses);
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[1].first, "reconnecting");
    EXPECT_NE(statuses[1].second.find("读取超时"), std::string::npos) << statuses[1].second;
    EXPECT_NE(statuses[1].second.find("心跳"), std::string::npos) << statuses[1].second;
    EXPECT_EQ(statuses[2].first, "connected");
    // Three 2 s intervals would be 6 s; the floor of 10 s holds.
    const auto beat_times = rec.snapshot(rec.heartbeat_times);
    const auto status_times = rec.snapshot(rec.status_times);
    auto last_beat = beat_times.front();
    for (const auto t : beat_times)
        if (t < status_times[1]) last_beat = t;
    EXPECT_GE(std::chrono::duration<double>(status_times[1] - last_beat).count(), 9.9);
}

// Heartbeats every second, then every 20 s on the same open stream: the line is quiet for twice
// the watch's limit and was alive all along.
TEST_F(ReceiverTest, StreamWhoseHeartbeatsSlowDownIsKeptAndItsPaceLearntAnew) {
    service->set_heartbeat_ms(1000);
    inject_buys(2);
    Recorder rec(service->base_url(), TOKEN);
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2 && rec.heartbeat_count() >= 5; }, 15s));
    const std::size_t beats = rec.heartbeat_count();
    ASSERT_TRUE(eventually([&] { return rec.heartbeat_count() > beats; }, 3s));
    service->set_heartbeat_ms(20'000);
    const auto slowed_at = std::chrono::steady_clock::now();

    // The quiet line is noticed within 15 s ...
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 2; }, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - slowed_at, 15s);
    // ... and its next heartbeat comes 20 s after the change, on the very same connection.
    ASSERT_TRUE(eventually([&] { return rec.heartbeat_count() > beats + 1; }, 25s));
    inject_buys(1, 3);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 3s));
    EXPECT_EQ(rec.receiver->backoff_seconds(), 1.0);
    ASSERT_TRUE(rec.stop_and_join());

    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
    // The stream and the one check on a fresh connection; no new stream after them.
    EXPECT_EQ(stream_sinces(), (std::vector<std::int64_t>{0, 2}));
    const auto statuses = rec.snapshot(rec.statuses);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].first, "connected");
    EXPECT_EQ(statuses[1].first, "reconnecting");
    EXPECT_NE(statuses[1].second.find("心跳约每 1 秒一次"), std::string::npos) << statuses[1].second;
    EXPECT_EQ(statuses[2], (std::pair<std::string, std::string>{"connected", ""}));
    // The old pace is forgotten: twenty seconds of quiet after the check raised no second one.
    const auto beat_times = rec.snapshot(rec.heartbeat_times);
    EXPECT_GE(std::chrono::duration<double>(beat_times.back() - beat_times[beat_times.size() - 2]).count(),
              19.0);
}

// The open stream's network path dies (its socket stays open); a new connection works. What the
// fresh connection meets decides how the receiver goes on; neither way grows the back-off.
// A service that allows two streams per token still counts the dead line for a moment after the
// check's stream showed it dead: its 429 then is no failure that grows the pause.
TEST_F(ReceiverTest, ALimitRightAfterADeadLineWasGivenUpIsNoFailure) {
    service->stop();
    service = std::make_unique<vorantis::dev::DevService>([] {
        vorantis::dev::Config config;
        config.tokens = {TOKEN};
        config.heartbeat_ms = 4000;  // the check's own stream is seen closed only at its next write
        config.max_connections_per_token = 2;
        return config;
    }());
    service->start();
    inject_buys(2);
    Recorder rec(service->base_url(), TOKEN);
    rec.start();
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2 && rec.heartbeat_count() >= 5; }, 30s));
    service->stall_open_streams();
    inject_buys(1, 3);  // held back by the dead path
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 45s));
    EXPECT_EQ(rec.receiver->backoff_seconds(), 1.0);
    ASSERT_TRUE(rec.stop_and_join());
    for (const double pause : rec.snapshot(rec.pauses)) EXPECT_EQ(pause, 1.0);
}

TEST_F(ReceiverTest, QuietLineIsGivenUpWhenAFreshConnectionShowsItDead) {
    const struct {
        const char* name;
        int fresh_status;                  // what the service answers new streams with (0: it serves them)
        std::vector<std::int64_t> sinces;  // the first stream requests
        std::vector<double> pauses;        // the first pauses
        const char* trip_detail;           // in the report of the ended connection
    } cases[] = {
        // The check carries the waiting event: reconnect at once.
        {"fresh connection carries data", 0, {0, 2, 2}, {}, "心跳约每 1 秒一次）"},
        // The check fails: the pause is the back-off as it was; the failure after it doubles it.
        {"fresh connection refused", 503, {0, 2, 2}, {1.0, 2.0}, "；服务器返回 HTTP 503"},
    };
    const auto first = [](auto all, std::size_t n) {
        all.resize(std::min(all.size(), n));
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->stop();
        service = std::make_unique<vorantis::dev::DevService>([] {
            vorantis::dev::Config config;
            config.tokens = {TOKEN};
            config.heartbeat_ms = 1000;
            config.max_connections_per_token = 100;
            return config;
        }());
        service->start();
        inject_buys(2);
        Recorder rec(service->base_url(), TOKEN);
        rec.start();
        ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2 && rec.heartbeat_count() >= 5; }, 15s));
        service->stall_open_streams();
        const auto stalled_at = std::chrono::steady_clock::now();
        inject_buys(1, 3);  // held back by the dead path
        if (c.fresh_status != 0) {
            vorantis::dev::Faults faults;
            faults.stream_status = c.fresh_status;
            service->set_faults(faults);
            ASSERT_TRUE(eventually([&] { return rec.pause_count() >= c.pauses.size(); }, 20s));
            service->set_faults({});
        }
        ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 20s));
        if (c.fresh_status == 0) EXPECT_LT(std::chrono::steady_clock::now() - stalled_at, 15s);
        ASSERT_TRUE(rec.stop_and_join());

        EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(first(stream_sinces(), c.sinces.size()), c.sinces);
        EXPECT_EQ(first(rec.snapshot(rec.pauses), c.pauses.size()), c.pauses);
        if (c.fresh_status == 0) {
            EXPECT_EQ(stream_sinces().size(), c.sinces.size());
            EXPECT_TRUE(rec.snapshot(rec.pauses).empty());
        }
        const auto statuses = rec.snapshot(rec.statuses);
        ASSERT_GE(statuses.size(), 4u);
        EXPECT_EQ(statuses[1].first, "reconnecting");
        EXPECT_NE(statuses[1].second.find("正在另开连接核实"), std::string::npos) << statuses[1].second;
        EXPECT_EQ(statuses[2].first, "reconnecting");
        EXPECT_TRUE(statuses[2].second.starts_with("读取超时：10 秒没有收到数据")) << statuses[2].second;
        EXPECT_NE(statuses[2].second.find(c.trip_detail), std::string::npos) << statuses[2].second;
        EXPECT_EQ(statuses.back().first, "connected");
    }
}

TEST_F(ReceiverTest, StreamWhosePaceIsNotKnownYetIsLeftToTheReadTimeout) {
    service->set_heartbeat_ms(1000);
    Recorder rec(service->base_url(), TOKEN);
    // A read time-out of 12 s lies above the watch's floor of 10 s, so the moment and the text of
    // the report tell which of the two ended the stream.
    rec.receiver->set_timeouts(10, 12);
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.heartbeat_count() >= 2; }));
    vorantis::dev::Faults stall;
    stall.stall = true;
    service->set_faults(stall);
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 2; }, 20s));
    ASSERT_TRUE(rec.stop_and_join());
    const auto beat_times = rec.snapshot(rec.heartbeat_times);
    // Four beats would have armed the watch and made the test prove nothing about an unknown pace.
    ASSERT_LT(beat_times.size(), 4u) << "the pace became known before the stall";
    const auto statuses = rec.snapshot(rec.statuses);
    EXPECT_EQ(statuses[1].first, "reconnecting");
    EXPECT_NE(statuses[1].second.find("读取超时：12 秒"), std::string::npos) << statuses[1].second;
    EXPECT_EQ(statuses[1].second.find("心跳"), std::string::npos) << statuses[1].second;
    EXPECT_GE(std::chrono::duration<double>(rec.snapshot(rec.status_times)[1] - beat_times.back()).count(), 11.9);
}

TEST_F(ReceiverTest, SleepSeenOnTheClocksReconnectsAtOnce) {
    inject_buys(2);
    Recorder rec(service->base_url(), TOKEN);
    // Opening the stream does not reset this back-off, so a reconnect that went through the normal
    // pause would miss the 3 s limit below.
    for (int i = 0; i < 6; ++i) rec.receiver->note_failure();  // a pause now would be 60 s
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 2; }));

    // Clocks the test moves: the sleep-counting one jumps ten minutes ahead of the other.
    std::atomic<long long> awake_ms{0};
    // The first clock returns the waking time alone, the second adds the sleep to it. Raising
    // awake_ms moves both equally; raising slept_ms moves only the second.
    std::atomic<long long> slept_ms{0};
    vorantis::WakeWatch::Clocks clocks{[&] { return std::chrono::nanoseconds(awake_ms.load() * 1'000'000); },
                                       [&] { return std::chrono::nanoseconds((awake_ms + slept_ms) * 1'000'000); }};
    std::atomic<int> wakes{0};
    vorantis::WakeWatcher watcher(
        [&](double) {
            ++wakes;
            rec.receiver->reconnect();
        },
        vorantis::WakeWatch(clocks), 0.01);
    // Three seconds pass on both clocks, so their difference stays zero and no wake may be
    // reported, though the watcher looks every 10 ms.
    awake_ms += 3000;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_EQ(stream_sinces().size(), 1u);

    slept_ms += 600'000;
    ASSERT_TRUE(eventually([&] { return stream_sinces().size() >= 2; }, 3s));
    EXPECT_EQ(stream_sinces()[1], 2);
    inject_buys(1, 3);
    ASSERT_TRUE(eventually([&] { return rec.seq_count() >= 3; }, 3s));
    // The watcher's callback uses the receiver, so it is stopped first.
    watcher.stop();
    ASSERT_TRUE(rec.stop_and_join());
    // One jump gives one wake: the difference of ten minutes remains, but later looks must not
    // report it again.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(rec.snapshot(rec.seqs), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(rec.receiver->backoff_seconds(), 1.0);
}

TEST(ReceiverStop, StopEndsAPauseAtOnceWithoutAReport) {
    Recorder rec(closed_port_url(), TOKEN);
    // Six failures bring the back-off to its cap, so the failed connection below leads into a
    // pause of 60 s. Only a stop that interrupts the pause can return within 3 s.
    for (int i = 0; i < 6; ++i) rec.receiver->note_failure();  // the next pause is 60 s
    rec.start(/*real_pauses=*/true);
    ASSERT_TRUE(eventually([&] { return rec.status_count() >= 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(rec.stop_and_join(3s));
    EXPECT_EQ(rec.status_count(), 1u);
}

TEST(ReceiverStop, StopBeforeRunNeverConnects) {
    Recorder rec(closed_port_url(), TOKEN);
    // A stop that comes before the loop must be remembered. run_forever then returns without an
    // attempt, which is why no status is recorded, not even a failed connection.
    rec.receiver->stop();
    rec.start();
    EXPECT_TRUE(eventually([&] { return rec.returned.load(); }));
    EXPECT_EQ(rec.status_count(), 0u);
}

}  // namespace
