#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev_service.h"
#include "desktop/keychain.h"
#include "support/dev_fixture.h"
#include "support/file_modes.h"
#include "support/process.h"
#include "support/temp_dir.h"

// The real client and its token across starts: given once on the command line, kept in the
// keychain (without one, in a 0600 file of the settings folder that moves into the keychain
// once there is one), used again at the next start; never in the settings file.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorantis::test::Process;

constexpr const char* SECRET = "tok-7c1e-client-token-across-starts";

using vorantis::KeychainSecretStore;

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClientToken : public testing::Test {
protected:
    void SetUp() override {
        vorantis::dev::Config config;
        config.tokens = {SECRET};
        config.heartbeat_ms = 500;
        service = std::make_unique<vorantis::dev::DevService>(config);
        service->start();
        // The development service's own record announces our version: no dialog.
        fs::create_directories(home());
        // The single-instance socket apart from any other client of this user.
        fs::create_directories(temp.path() / "t");
        fs::create_directories(runtime_dir());
        fs::permissions(runtime_dir(), fs::perms(0700));
        // The keyring of this session is shared by the tests: each starts from an empty entry.
        KeychainSecretStore(KeychainSecretStore::SERVICE, KeychainSecretStore::KEY,
                            KeychainSecretStore::JOB_TIMEOUT_MS, app_dir())
            .write("");
    }
    void TearDown() override { service->stop(); }

    fs::path home() const { return temp.path() / "home"; }
    fs::path app_dir() const { return home() / "VORANTIS"; }
    fs::path token_file() const { return app_dir() / KeychainSecretStore::TOKEN_FILE_NAME; }
    fs::path runtime_dir() const { return temp.path() / "run"; }

    // Settings in the test's own folder; offscreen, where no dialog could ever be closed.
    std::map<std::string, std::optional<std::string>> env(bool keychain) const {
        std::map<std::string, std::optional<std::string>> e{
            {"APPDATA", home().string()},         {"TMPDIR", (temp.path() / "t").string()},
            {"XDG_RUNTIME_DIR", runtime_dir().string()},
            {"XDG_CONFIG_HOME", home().string()}, {"QT_QPA_PLATFORM", "offscreen"},
            {"VORANTIS_SERVER", std::nullopt},    {"VORANTIS_CLIENT_TOKEN", std::nullopt}};
        if (!keychain) e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (temp.path() / "no-bus").string();
        return e;
    }

    // The Authorization header of every stream request so far ("" for none).
    std::vector<std::string> stream_authorizations() {
        std::vector<std::string> out;
        const vorantis::Json requests = service->stats()["requests"];
        for (const auto& r : requests)
            if (r["path"] == "/api/v1/stream")
                out.push_back(r["has_authorization"] ? r["authorization"].get<std::string>() : "");
        return out;
    }

    // Runs the client until its first stream request; returns that request's Authorization.
    std::optional<std::string> run_once(const std::vector<std::string>& args, bool keychain,
                                        std::string* err = nullptr) {
        const std::size_t seen = stream_authorizations().size();
        Process client(VORANTIS_EXE, args, env(keychain));
        EXPECT_TRUE(client.wait_for_line("VORANTIS 已启动", 60s)) << client.read_stderr();
        std::optional<std::string> authorization;
        vorantis::test::eventually(
            [&] {
                const auto all = stream_authorizations();
                if (all.size() > seen) authorization = all[seen];
                return authorization.has_value();
            },
            30s);
        client.send_signal(SIGTERM);
        EXPECT_EQ(client.wait(30s), 0) << client.read_stderr();
        if (err != nullptr) *err = client.read_stderr();
        return authorization;
    }

    // No file below the test's folder holds `secret`, but for `except`.
    void expect_nowhere_in_clear(const std::string& secret, const fs::path& except = {}) const {
        for (const auto& file : fs::recursive_directory_iterator(temp.path())) {
            if (!file.is_regular_file() || file.path() == except) continue;
            EXPECT_EQ(read_bytes(file.path()).find(secret), std::string::npos) << file.path();
        }
    }

    vorantis::test::TempDir temp{"vorantis-client-token"};
    std::unique_ptr<vorantis::dev::DevService> service;
};

TEST_F(ClientToken, GivenOnceIsUsedAtTheNextStart) {
    const auto first = run_once({"--server", service->base_url(), "--token", SECRET}, true);
    EXPECT_EQ(first, std::string("Bearer ") + SECRET);
    ASSERT_TRUE(fs::exists(home() / "VORANTIS" / "config.json"));
    expect_nowhere_in_clear(SECRET);

    // Neither server nor token on the command line: both come from the first start.
    std::string err;
    const auto second = run_once({}, true, &err);
    EXPECT_EQ(second, std::string("Bearer ") + SECRET);
    EXPECT_EQ(err.find("钥匙串"), std::string::npos) << err;
}

TEST_F(ClientToken, WithoutAKeychainAPrivateFileKeepsItUntilThereIsOne) {
    std::string err;
    const auto first = run_once({"--server", service->base_url(), "--token", SECRET}, false, &err);
    EXPECT_EQ(first, std::string("Bearer ") + SECRET);
    EXPECT_EQ(count_of(err, "警告：没有可用的系统钥匙串"), 1u) << err;
    EXPECT_NE(err.find(token_file().string()), std::string::npos) << err;
    ASSERT_TRUE(fs::exists(app_dir() / "config.json"));
    EXPECT_EQ(read_bytes(token_file()), SECRET);
    EXPECT_EQ(vorantis::test::mode_of(token_file()), 0600u);
    EXPECT_EQ(vorantis::test::mode_of(app_dir()), 0700u);
    expect_nowhere_in_clear(SECRET, token_file());

    // Still no keychain: the file carries it to the next start.
    const auto second = run_once({}, false);
    EXPECT_EQ(second, std::string("Bearer ") + SECRET);

    // The first start with a keychain moves it there and deletes the file...
    err.clear();
    const auto third = run_once({}, true, &err);
    EXPECT_EQ(third, std::string("Bearer ") + SECRET);
    EXPECT_EQ(err.find("钥匙串"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(token_file()));
    expect_nowhere_in_clear(SECRET);
    // ...where the next one finds it.
    const auto fourth = run_once({}, true);
    EXPECT_EQ(fourth, std::string("Bearer ") + SECRET);
}

}  // namespace
