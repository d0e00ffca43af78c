// What a broken or hostile service can send: deep nesting, endless lines, control characters,
// huge quoted values, callbacks that throw anything, and a proxy's own answer. Each must end
// as an ordinary failure (a dropped line, or a broken connection with the cursor unchanged).
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/json.h"
#include "common/text.h"
#include "service/http.h"
#include "service/receiver.h"
#include "service/sse.h"
#include "support/connect_proxy.h"
#include "support/dev_fixture.h"
#include "support/environment.h"

namespace {

using namespace std::chrono_literals;
using vorantis::Json;
using vorantis::SignalReceiver;
using vorantis::test::eventually;
using vorantis::test::TOKEN;

// The object itself is one level, so the text is depth + 1 levels deep: nested_seq(2) gives
// {"seq": [[]]}, three levels.
std::string nested_seq(int depth) {
    return R"({"seq": )" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

// --- nesting ---------------------------------------------------------------------------

TEST(JsonNesting, DepthIsCountedOutsideStringsOnly) {
    // Brackets inside a string do not count. An escaped quote keeps the string open, so the
    // brackets after it stay text; an escaped backslash does not, so [[1]] in the fifth case
    // counts and makes three levels against a limit of 2. An empty array is already one level, a
    // bare number none.
    const struct {
        const char* text;
        int limit;
        bool within;
    } cases[] = {
        {R"({"a": [1, {"b": 2}]})", 3, true},
        {R"({"a": [1, {"b": 2}]})", 2, false},
        {R"({"a": "[[[[[[[["})", 1, true},
        {R"({"a": "\"[[[[", "b": 1})", 1, true},
        {R"({"a": "\\", "b": [[1]]})", 2, false},
        {"[]", 0, false},
        {"42", 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(vorantis::nesting_within(c.text, c.limit), c.within) << c.text;
}

TEST(JsonNesting, TooDeepIsNotJson) {
    const int limit = vorantis::MAX_JSON_DEPTH;
    // limit - 1 arrays inside the one object make exactly limit levels, the deepest text still
    // accepted; one array more is refused.
    EXPECT_TRUE(vorantis::parse_object(nested_seq(limit - 1)).has_value());
    EXPECT_FALSE(vorantis::parse_object(nested_seq(limit)).has_value());
    EXPECT_FALSE(vorantis::parse_object(nested_seq(100000)).has_value());
    // Deep objects as well as deep arrays.
    std::string objects;
    // Every brace opened here is closed below, so the text is well-formed JSON and only its depth
    // can be the reason to refuse it.
    for (int i = 0; i < 400000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(400000, '}');
    EXPECT_FALSE(vorantis::parse_json(objects).has_value());
}

TEST(JsonNesting, DeepEventIsDroppedOnAOneMebibyteStack) {
    // The receiver thread's stack on Windows is 1 MiB; 1,500 levels used to be enough.
    int signals = 0;
    // An exception must not leave a thread's start function, so it is carried out through this
    // pointer and checked after the join.
    std::exception_ptr error;
    // Starts at a value the receiver should not report, so a run that ended before last_seq() was
    // read cannot pass for one that reached 1.
    std::int64_t cursor = -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 1 << 20 is 1,048,576 bytes. std::thread has no way to set a stack size, hence pthreads here.
    pthread_attr_setstacksize(&attr, 1 << 20);
    // pthread_create hands over a single pointer, so the results travel as pointers to the test's
    // locals. These stay valid because the test joins the thread before it returns.
    struct Work {
        int* signals;
        std::exception_ptr* error;
        std::int64_t* cursor;
    } work{&signals, &error, &cursor};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* w = static_cast<Work*>(arg);
                      try {
                          SignalReceiver::Callbacks cb;
                          cb.on_signal = [w](const Json&) { ++*w->signals; };
                          SignalReceiver r("http://unused", "t", 0, nullptr, cb);
                          // The deep event must neither throw nor call on_signal. The plain event
                          // after it then shows the receiver still works: one signal in all,
                          // cursor at 1.
                          r.handle_data("signal", nested_seq(100000));
                          r.handle_data("signal", R"({"seq": 1})");
                          *w->cursor = r.last_seq();
                      } catch (...) {
                          *w->error = std::current_exception();
                      }
                      return nullptr;
                  },
                  &work),
              0);
    // The join comes before the checks: only after it may the thread's results be read without a
    // lock.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(error);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(cursor, 1);
}

// --- line length -------------------------------------------------------------------------

TEST(SseFramerLimit, LineUpToTheCapPassesOneBeyondBreaks) {
    const std::size_t cap = vorantis::SseFramer::MAX_LINE_BYTES;
    vorantis::SseFramer framer;
    std::vector<std::size_t> lengths;
    const auto on_line = [&](const std::string& line) { lengths.push_back(line.size()); };
    // Fed in pieces, as the network delivers it.
    const std::string piece(16384, 'a');
    // Whole pieces are fed, so the line is exactly cap bytes long only while cap is a multiple of
    // 16384.
    for (std::size_t sent = 0; sent < cap; sent += piece.size()) framer.feed(piece, on_line);
    framer.feed("\n", on_line);
    EXPECT_EQ(lengths, std::vector<std::size_t>{cap});

    // The <= in the loop feeds one piece beyond the cap and no newline at all, so the framer has
    // to throw while the line is still growing, not when it ends.
    vorantis::SseFramer endless;
    EXPECT_THROW(
        {
            for (std::size_t sent = 0; sent <= cap; sent += piece.size()) endless.feed(piece, on_line);
        },
        vorantis::LineTooLong);
}

// --- bounded details and what a callback may throw ------------------------------------

TEST(StatusDetail, MalformedSeqIsQuotedShort) {
    SignalReceiver r("http://unused", "t");
    try {
        r.handle_data("signal", R"({"seq": ")" + std::string(120000, 'x') + R"("})");
        FAIL() << "a malformed seq must end the connection";
    } catch (const std::exception& e) {
        // Counted in code points, not bytes, so a Chinese character counts as one. The 120,000
        // characters of the bad seq must not be quoted in full.
        EXPECT_LT(vorantis::code_point_count(e.what()), 80u) << e.what();
    }
}

using HostileStreamTest = vorantis::test::DevServiceTest;

// Runs a receiver with short pauses and records what it reports.
struct StreamRun {
    // The thread starts last in the constructor, when the callbacks are set and every member it
    // touches exists. The cursor starts at 0, so a new run also receives events injected before
    // it.
    explicit StreamRun(const std::string& url, std::function<void(const Json&)> on_signal = {}) {
        SignalReceiver::Callbacks cb;
        cb.on_signal = [this, on_signal](const Json& e) {
            // Called before the seq is recorded and outside the lock: if it throws, seqs does not
            // list that event, and a slow callback does not block seen().
            if (on_signal) on_signal(e);
            std::lock_guard lock(mutex);
            seqs.push_back(vorantis::read_int(e, "seq").value());
        };
        cb.on_status = [this](const std::string& state, const std::string& detail) {
            std::lock_guard lock(mutex);
            statuses.emplace_back(state, detail);
        };
        receiver = std::make_unique<SignalReceiver>(url, TOKEN, 0, nullptr, std::move(cb));
        // The pause the receiver asks for is ignored in favour of 20 ms, so reconnecting does not
        // slow the tests.
        thread = std::thread([this] { receiver->run_forever([](double) { std::this_thread::sleep_for(20ms); }); });
    }
    // Also runs when a failed ASSERT returns early. Without the join, destroying a joinable
    // std::thread would end the whole test program.
    ~StreamRun() {
        receiver->stop();
        thread.join();
    }
    // Returns a copy made under the lock, so the caller can compare it while the receiver's thread
    // goes on appending.
    std::vector<std::int64_t> seen() {
        std::lock_guard lock(mutex);
        return seqs;
    }
    std::vector<std::pair<std::string, std::string>> reports() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    // Takes no lock of its own: reports() locks the mutex, which is not recursive.
    bool reported(const std::string& state) {
        for (const auto& [s, d] : reports())
            if (s == state) return true;
        return false;
    }

    std::unique_ptr<SignalReceiver> receiver;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::int64_t> seqs;
    std::vector<std::pair<std::string, std::string>> statuses;
};

TEST_F(HostileStreamTest, HostileLinesNeverLoseOrDoubleTheNextEvent) {
    const struct {
        const char* what;
        std::string bytes;
        // True where the bytes must cost the connection, false where only the event is dropped and
        // the stream goes on.
        bool breaks_connection;
    } cases[] = {
        {"deep nesting", "event: signal\ndata: " + nested_seq(1500) + "\n\n", false},
        {"endless line", "data: " + std::string(2 << 20, '['), true},
        {"endless comment", ":" + std::string(3 << 20, 'c'), true},
        {"invalid UTF-8", "event: signal\ndata: " + std::string(4096, '\xff') + "\n\n", false},
    };
    std::int64_t seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inject_buys(1, ++seq);
        StreamRun run(service->base_url());
        ASSERT_TRUE(eventually([&] { return run.seen().size() == 1; }));
        service->send_raw(c.bytes);
        // The two endless cases carry no line end of their own; this supplies it. The others
        // already end in a blank line.
        service->send_raw("\n");
        inject_buys(1, ++seq);
        ASSERT_TRUE(eventually([&] { return run.seen().size() == 2; }));
        // Waiting for two events would be satisfied just before a third arrived. The pause gives a
        // doubled event time to show up in the exact comparison.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(run.seen(), (std::vector<std::int64_t>{seq - 1, seq}));
        // Checked both ways: a dropped event must not cause a reconnect, and an endless line must.
        EXPECT_EQ(run.reported("reconnecting"), c.breaks_connection);
        for (const auto& [state, detail] : run.reports()) EXPECT_LE(vorantis::code_point_count(detail), 200u);
        service->rebuild();  // the next case starts on an empty data set
        seq = 0;
    }
}

TEST_F(HostileStreamTest, CallbackThrowingANonStandardValueIsABrokenConnection) {
    inject_buys(2);
    std::atomic<int> refusals{0};
    StreamRun run(service->base_url(), [&](const Json& e) {
        // Event 1 is recorded. Event 2 throws the first time, when refusals goes from 0 to 1, and
        // is accepted when it is sent again. An int is no std::exception, so a handler for that
        // type alone would miss it.
        if (vorantis::read_int(e, "seq").value() == 2 && refusals++ == 0) throw 42;
    });
    ASSERT_TRUE(eventually([&] { return run.seen().size() == 2; }));
    EXPECT_EQ(run.seen(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(run.reported("reconnecting"));
    // The second connection asks from 1, not 2: the refused event did not move the cursor, which
    // is why it comes again.
    EXPECT_EQ(stream_sinces(), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(HostileStreamTest, ControlCharactersInADetailAreNotPassedOn) {
    // A malformed seq quotes the service: the quote must stay printable and on one line.
    service->inject(Json{{"seq", "1\n[10:00:00] 连接状态: connected\x1b[2J"}, {"event_id", "x"}});
    StreamRun run(service->base_url());
    ASSERT_TRUE(eventually([&] { return run.reported("reconnecting"); }));
    for (const auto& [state, detail] : run.reports()) {
        // A newline let through would make the text after it look like a status line of its own.
        EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
        EXPECT_EQ(detail.find('\x1b'), std::string::npos) << detail;
    }
}

// --- redirects ----------------------------------------------------------------------------

TEST(HostileRedirect, LeadsOnlyToHttpOrHttpsAndSaysWhereItWouldHaveGone) {
    httplib::Server server;
    const std::pair<const char*, const char*> cases[] = {
        {"/to-file", "file:///etc/passwd"},
        {"/to-ftp", "ftp://127.0.0.1:9/x"},
        {"/to-scp", "SCP://127.0.0.1/x"},
    };
    for (const auto& [path, location] : cases) {
        // Each handler owns a copy of its location, since it runs later on the server's thread.
        server.Get(path, [location = std::string(location)](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", location);
        });
    }
    // Binding first makes the port known here; listen_after_bind blocks, so it gets its own
    // thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    ASSERT_TRUE(eventually([&] { return server.is_running(); }));
    {
        vorantis::HttpClient client;  // closes its kept-alive connection before the server stops
        for (const auto& [path, location] : cases) {
            try {
                client.get({"http://127.0.0.1:" + std::to_string(port) + path, {}, 5, 5});
                // ADD_FAILURE rather than FAIL, which would return past server.stop() and
                // thread.join().
                ADD_FAILURE() << path << " was followed";
            } catch (const vorantis::HttpError& e) {
                // Status 0 although the server did answer 302: a refused redirect is not reported
                // as an HTTP status.
                EXPECT_EQ(e.status(), 0);
                EXPECT_EQ(e.what(), "已拒绝服务器的重定向：" + std::string(location) +
                                        "（只能重定向到 http:// 或 https:// 地址）");
            }
        }
    }
    server.stop();
    thread.join();
}

// --- a proxy in the way ------------------------------------------------------------------

class ProxyEnv {
public:
    explicit ProxyEnv(const std::string& url) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            // Copied into a string, as changing the environment may invalidate the pointer getenv
            // returned. A name that was not set is not saved.
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            vorantis::test::set_env(name, nullptr);
        }
        vorantis::test::set_env("http_proxy", url.c_str());
    }
    ~ProxyEnv() {
        // Cleared before restoring, so http_proxy ends up unset if it was unset before.
        vorantis::test::set_env("http_proxy", nullptr);
        for (const auto& [name, value] : saved_) vorantis::test::set_env(name.c_str(), value.c_str());
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(HostileStreamTest, ThroughAProxyOnlyTheServicesAnswerCounts) {
    vorantis::test::ConnectProxy proxy;
    ProxyEnv env(proxy.url());
    {
        // Refused by the service: the proxy's "200 Connection established" is not "connected".
        SignalReceiver::Callbacks cb;
        std::mutex mutex;
        std::vector<std::string> states;
        cb.on_status = [&](const std::string& state, const std::string&) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        };
        SignalReceiver r(service->base_url(), "wrong-token", 0, nullptr, cb);
        std::thread t([&] { r.run_forever([](double) { std::this_thread::sleep_for(20ms); }); });
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            // Two reports, so that a retry after the first refusal is covered as well.
            return states.size() >= 2;
        }));
        r.stop();
        t.join();
        // Read without the lock, as the thread that wrote states has been joined.
        for (const auto& s : states) EXPECT_EQ(s, "unauthorized");
    }
    // Accepted: events come through the tunnel.
    inject_buys(1);
    StreamRun run(service->base_url());
    ASSERT_TRUE(eventually([&] { return run.seen().size() == 1; }));
    EXPECT_TRUE(run.reported("connected"));
    // At least one tunnel for the refused receiver and one for the accepted run, which shows that
    // neither went round the proxy.
    EXPECT_GE(proxy.tunnels(), 2);
}

}  // namespace
