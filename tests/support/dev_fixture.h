#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "dev_service.h"

namespace vorantis::test {

inline constexpr const char* TOKEN = "test-token";

// A development signal service on a free loopback port for each test.
class DevServiceTest : public testing::Test {
protected:
    void SetUp() override {
        dev::Config config;
        config.tokens = {TOKEN};
        config.heartbeat_ms = 0;
        // Streams a test has closed stay counted until a write fails (no heartbeats here).
        config.max_connections_per_token = 100;
        service = std::make_unique<dev::DevService>(config);
        service->start();
    }
    void TearDown() override { service->stop(); }

    // n plain buy events with seq 1..n (or from `first`).
    void inject_buys(int n, int first = 1) {
        for (int i = first; i < first + n; ++i) {
            service->inject(Json{{"seq", i},
                                 {"event_id", "e" + std::to_string(i)},
                                 {"event_type", "BUY"},
                                 {"trade_date", "20260904"},
                                 {"occurred_at", "2026-09-04T09:35:12+08:00"},
                                 {"code", "600353"},
                                 {"name", "旭光电子"},
                                 {"strategy", "32A"}});
        }
    }

    // The `since` of every stream request so far.
    std::vector<std::int64_t> stream_sinces() {
        std::vector<std::int64_t> out;
        const Json requests = service->stats()["requests"];
        for (const auto& r : requests)
            if (r["path"].get<std::string>().ends_with("/api/v1/stream")) out.push_back(r["since"].get<std::int64_t>());
        return out;
    }

    std::unique_ptr<dev::DevService> service;
};

// Polls `pred` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace vorantis::test
