// The service's clock against the machine's: the HTTP date, the offset estimate and its
// wording, and the Date header on its way from the stream's answer to the receiver.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "service/http.h"
#include "service/receiver.h"
#include "service/server_clock.h"
#include "state/freshness.h"
#include "support/dev_fixture.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using vorantis::ClockVerdict;
using vorantis::Instant;
using vorantis::Json;

// Adds the time of day to midnight UTC by plain duration arithmetic, so no time zone of the
// machine enters the expected values.
Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return Instant{sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s}};
}

// Each text must either parse to the exact instant or be refused as a whole. Second 60 is accepted
// and carries into the next day, so 31 Dec 2025 23:59:60 equals 1 Jan 2026 00:00:00, while second
// 61 is refused. The weekday has to match the date, and case, padding and spacing are strict.
TEST(HttpDate, ReadsImfFixdateOnly) {
    const struct {
        const char* text;
        std::optional<Instant> expected;
    } cases[] = {
        {"Sun, 03 Jan 2027 01:02:03 GMT", utc(2027, 1, 3, 1, 2, 3)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Thu, 29 Feb 2024 23:59:59 GMT", utc(2024, 2, 29, 23, 59, 59)},
        {"Wed, 31 Dec 2025 23:59:60 GMT", utc(2026, 1, 1, 0, 0, 0)},  // a leap second
        // The obsolete forms a recipient may meet.
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        // Near misses.
        {"Mon, 03 Jan 2027 01:02:03 GMT", std::nullopt},  // 3 January 2027 is a Sunday
        {"Sun, 03 Jan 2027 01:02:03 UTC", std::nullopt},
        {"Sun, 03 Jan 2027 01:02:03 gmt", std::nullopt},
        {"sun, 03 jan 2027 01:02:03 GMT", std::nullopt},
        {"Sun, 3 Jan 2027 01:02:03 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 1:02:03 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 01:02:03 GMT ", std::nullopt},
        {" Sun, 03 Jan 2027 01:02:03 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 01:02:03 +0000", std::nullopt},
        {"Sun,  03 Jan 2027 01:02:03 GMT", std::nullopt},
        {"Sat, 30 Feb 2027 01:02:03 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 24:00:00 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 01:60:00 GMT", std::nullopt},
        {"Sun, 03 Jan 2027 01:02:61 GMT", std::nullopt},
        {"Sun, 03 Jan 20x7 01:02:03 GMT", std::nullopt},
        {"2027-01-03T09:02:03+08:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::parse_http_date(c.text), c.expected) << c.text;
}

TEST(HttpDate, WritesWhatItReads) {
    for (const Instant at :
         {utc(2027, 1, 3, 1, 2, 3), utc(1994, 11, 6, 8, 49, 37), utc(2024, 2, 29, 0, 0, 0)}) {
        // 999 ms is the hardest case for cutting: rounding to the nearest second would write the
        // following second, and the parse below would then differ from `at`.
        const std::string text = vorantis::http_date(at + 999ms);  // cut to the second
        EXPECT_EQ(vorantis::parse_http_date(text), at) << text;
    }
    // The round trip alone would not pin the spelling, so one literal text fixes the zero padding,
    // names and zone.
    EXPECT_EQ(vorantis::http_date(utc(2027, 1, 3, 1, 2, 3)), "Sun, 03 Jan 2027 01:02:03 GMT");
}

// A sample is server time minus machine time, negative when the machine is fast. A whole second
// counts as cut and gets half a second added: 00:55:00 minus 01:00:00.25 is -300.25 s, plus 0.5 s
// gives -299.75 s. With a fraction nothing is added: 01:10:00.1 minus 01:00:00.25 is 599.85 s.
TEST(ClockSample, AWholeSecondWasCutAndAFractionIsTakenAsItIs) {
    const Instant machine = utc(2027, 1, 3, 1, 0, 0) + 250ms;
    EXPECT_EQ(vorantis::clock_sample(utc(2027, 1, 3, 0, 55, 0), machine), -300s + 250ms);
    EXPECT_EQ(vorantis::clock_sample(utc(2027, 1, 3, 1, 10, 0) + 100ms, machine), 600s - 150ms);
}

// Readings in seconds, and the verdict after each of them.
struct Reading {
    double seconds;
    ClockVerdict verdict;
};

// The expectations fit a median over the latest five readings. After five of -300, the third 0
// leaves -300, -300, 0, 0, 0, whose median 0 switches the verdict back. For an even count the
// lower middle value fits: 0 and 300 give 0, -300 and 0 give -300. A median of 25 s keeps
// whichever verdict was in force, as the row with 35 s first shows in both directions.
TEST(ServerClock, MedianOfTheLatestReadingsWithHysteresis) {
    constexpr auto A = ClockVerdict::Agree, O = ClockVerdict::Off, B = ClockVerdict::Beyond;
    const struct {
        const char* name;
        std::vector<Reading> readings;
        double correction;  // in force after the last reading
    } cases[] = {
        {"agreeing clocks", {{0.5, A}, {-2, A}, {1, A}, {29, A}}, 0},
        {"exactly the threshold is not off", {{30, A}, {-30, A}}, 0},
        {"a machine five minutes fast, from the first reading", {{-300.5, O}, {-299.5, O}, {-300, O}}, -300},
        {"a machine ten minutes slow", {{600, O}, {601, O}}, 600},
        {"one stray reading does not switch it on", {{0, A}, {0, A}, {300, A}, {0, A}}, 0},
        {"nor does a second one among five", {{0, A}, {300, A}, {0, A}, {300, A}, {0, A}}, 0},
        {"nor a stray pair at the start", {{0, A}, {300, A}}, 0},
        {"nor does one stray reading switch it off", {{-300, O}, {0, O}, {-300, O}}, -300},
        {"a clock that was set right is followed after three readings",
         {{-300, O}, {-300, O}, {-300, O}, {-300, O}, {-300, O}, {0, O}, {0, O}, {0, A}},
         0},
        {"on above 30 s, off only within 20 s",
         {{35, O}, {25, O}, {25, O}, {25, O}, {15, O}, {15, O}, {15, A}, {25, A}, {25, A}, {25, A}},
         0},
        {"more than a day off is not used", {{-400.0 * 86400, B}, {-400.0 * 86400, B}}, 0},
        {"a day exactly still is", {{86400, O}}, 86400},
        {"a stray absurd reading among good ones changes nothing", {{-300, O}, {-300, O}, {1e9, O}}, -300},
        {"back from beyond", {{1e9, B}, {40, O}, {40, O}}, 40},
    };
    for (const auto& c : cases) {
        // A new clock for every row, since readings and verdict carry over from one add() to the
        // next.
        vorantis::ServerClock clock;
        ClockVerdict before = clock.verdict();
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            const auto sample = duration_cast<microseconds>(duration<double>(c.readings[i].seconds));
            const bool changed = clock.add(sample);
            EXPECT_EQ(clock.verdict(), c.readings[i].verdict) << c.name << ", reading " << i;
            // add() must report a change exactly when the verdict moved, not whenever a reading
            // came in.
            EXPECT_EQ(changed, clock.verdict() != before) << c.name << ", reading " << i;
            before = clock.verdict();
        }
        // Compared in whole seconds. The correction is zero under Agree and also under Beyond,
        // where the offset is too large to be used.
        EXPECT_EQ(duration_cast<seconds>(clock.correction()).count(), static_cast<std::int64_t>(c.correction))
            << c.name;
    }
}

// A positive offset means the machine is slow. Amounts below 120 s are given in seconds, and from
// there in larger units with rounding: 59 min 40 s becomes 1 hour. A zero second unit is left out,
// so 3 h has no minutes.
TEST(ServerClockWording, SaysWhichWayAndHowFar) {
    const struct {
        microseconds offset;
        const char* text;
    } cases[] = {
        {-300s, "本机时钟比服务器快 5 分钟"},
        {600s, "本机时钟比服务器慢 10 分钟"},
        {-300s + 400ms, "本机时钟比服务器快 5 分钟"},
        {45s, "本机时钟比服务器慢 45 秒"},
        {-119s, "本机时钟比服务器快 119 秒"},
        {120s, "本机时钟比服务器慢 2 分钟"},
        {-(59min + 40s), "本机时钟比服务器快 1 小时"},
        {8h + 2min, "本机时钟比服务器慢 8 小时 2 分钟"},
        {-3h, "本机时钟比服务器快 3 小时"},
        {28h, "本机时钟比服务器慢 1 天 4 小时"},
        {-400 * 24h, "本机时钟比服务器快 400 天"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::clock_offset_text(c.offset), c.text);
    // Under Agree the note is empty even though the offset passed in is 10 s.
    EXPECT_EQ(vorantis::clock_note(ClockVerdict::Agree, 10s), "");
    EXPECT_EQ(vorantis::clock_note(ClockVerdict::Off, -300s), "本机时钟比服务器快 5 分钟");
    EXPECT_EQ(vorantis::clock_note(ClockVerdict::Beyond, 400 * 24h),
              "服务器时间与本机时钟相差 400 天，未采用");
    EXPECT_EQ(vorantis::clock_console_line(ClockVerdict::Off, 600s),
              "本机时钟比服务器慢 10 分钟：信号是否及时按服务器时间判断。");
}

// A stream answered with a Date header of the test's choice (or none).
class DatedStream {
public:
    explicit DatedStream(std::optional<std::string> date) {
        // The date is captured by value because the handler runs on the server's threads after the
        // constructor's parameter is gone.
        server_.Get("/api/v1/stream", [date](const httplib::Request&, httplib::Response& res) {
            if (date) res.set_header("Date", *date);
            // The blank line ends the heartbeat event, and the fixed content ends the answer, so a
            // single connection sees one heartbeat.
            res.set_content("event: heartbeat\ndata: {\"ts\": \"2027-01-03T09:02:03+08:00\"}\n\n",
                            "text/event-stream");
        });
        // Binding happens before the thread starts, so the port is known by the time base_url()
        // can be called. The wait below keeps a test from connecting, or the destructor from
        // stopping, before the server runs.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~DatedStream() {
        // stop() has to come first: it makes listen_after_bind() return, without which join()
        // would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// What the receiver was told, in order.
std::vector<std::string> one_connection(const std::string& base_url) {
    std::vector<std::string> seen;
    vorantis::SignalReceiver::Callbacks callbacks;
    // All callbacks append to the same list, so its order is the order of the calls.
    callbacks.on_server_date = [&](const std::string& date) { seen.push_back("date " + date); };
    callbacks.on_status = [&](const std::string& state, const std::string&) { seen.push_back(state); };
    callbacks.on_heartbeat = [&](const Json&) { seen.push_back("heartbeat"); };
    vorantis::SignalReceiver receiver(base_url, "t", 0, nullptr, callbacks);
    receiver.connect_once();
    return seen;
}

TEST(ServerDateHeader, ReachesTheReceiverBeforeAnythingOfItsStream) {
    // An overlong value is dropped without a date callback, yet the connection and its heartbeat
    // go on as usual.
    const std::string long_date(100, 'x');
    const struct {
        std::optional<std::string> date;
        std::vector<std::string> seen;
    } cases[] = {
        {"Sun, 03 Jan 2027 01:02:03 GMT", {"date Sun, 03 Jan 2027 01:02:03 GMT", "connected", "heartbeat"}},
        {"not a date", {"date not a date", "connected", "heartbeat"}},  // it is the reader's to judge
        {long_date, {"connected", "heartbeat"}},
        {std::nullopt, {"connected", "heartbeat"}},
    };
    for (const auto& c : cases) {
        DatedStream stream(c.date);
        EXPECT_EQ(one_connection(stream.base_url()), c.seen) << c.date.value_or("(none)");
    }
}

class DevServiceClockTest : public vorantis::test::DevServiceTest {};

TEST_F(DevServiceClockTest, HeartbeatsAndDatesFollowTheClockSwitch) {
    // Short heartbeats keep each pass brief, as it ends with the first one.
    service->set_heartbeat_ms(20);
    for (const std::int64_t offset : {-300, 600, 0}) {
        vorantis::dev::Faults faults;
        faults.clock_offset_seconds = offset;
        service->set_faults(faults);
        // Declared inside the loop so that a value from the previous offset cannot satisfy the
        // assertion below.
        std::optional<Instant> date, ts;
        Instant machine{};
        vorantis::SignalReceiver::Callbacks callbacks;
        // The callbacks are handed over before the receiver exists, so the heartbeat reaches it
        // through this pointer, which is set before connect_once() runs.
        vorantis::SignalReceiver* self = nullptr;
        callbacks.on_server_date = [&](const std::string& text) {
            // The machine's time is taken once, when the header arrives, and serves for the
            // heartbeat too; the short gap between them fits in the 2 s tolerance.
            machine = time_point_cast<microseconds>(system_clock::now());
            date = vorantis::parse_http_date(text);
        };
        callbacks.on_heartbeat = [&](const Json& heartbeat) {
            if (const auto at = vorantis::parse_occurred_at(heartbeat.value("ts", std::string())))
                ts = at->instant;
            // Stops even when ts could not be read, so a bad heartbeat fails the assertion instead
            // of leaving connect_once() on the stream.
            self->stop();
        };
        vorantis::SignalReceiver receiver(service->base_url(), vorantis::test::TOKEN, 0, nullptr, callbacks);
        self = &receiver;
        receiver.connect_once();
        ASSERT_TRUE(date && ts) << offset;
        // For -300 this accepts samples between -302 s and -298 s, both ends excluded.
        EXPECT_LT(abs(vorantis::clock_sample(*date, machine) - seconds(offset)), 2s) << offset;
        EXPECT_LT(abs(vorantis::clock_sample(*ts, machine) - seconds(offset)), 2s) << offset;
    }
    // Every answer states the service's time, a refusal too.
    vorantis::dev::Faults faults;
    faults.clock_offset_seconds = -300;
    service->set_faults(faults);
    // This client sends no token, which is what gets the stream request refused.
    httplib::Client client("127.0.0.1", service->port());
    for (const char* path : {"/api/v1/health", "/api/v1/stream?since=0"}) {
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer) << path;
        // A missing header gives an empty string, which does not parse, so the assertion below
        // catches it.
        const auto date = vorantis::parse_http_date(answer->get_header_value("Date"));
        ASSERT_TRUE(date) << path;
        EXPECT_LT(abs(*date - (time_point_cast<microseconds>(system_clock::now()) - 300s)), 2s) << path;
    }
}

}  // namespace
