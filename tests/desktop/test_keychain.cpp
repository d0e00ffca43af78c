// Runs inside a private session bus (see run_with_keyring.sh): the KeychainLive suite with an
// unlocked keyring, the KeychainBroken suite with none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/private_file.h"
#include "desktop/keychain.h"
#include "support/file_modes.h"
#include "support/process.h"
#include "support/secret_store_contract.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using vorantis::KeychainSecretStore;
namespace fs = std::filesystem;

namespace {

// Never the user's own entry, should this run outside its private session.
struct TestKeychainStore : KeychainSecretStore {
    TestKeychainStore() : KeychainSecretStore("VORANTIS-test-contract") {}
};

// A settings folder of the test's own, 0700.
fs::path private_folder(const vorantis::test::TempDir& temp) {
    fs::create_directories(temp.path());
    fs::permissions(temp.path(), fs::perms(0700));
    return temp.path();
}

}  // namespace

namespace vorantis::test {
INSTANTIATE_TYPED_TEST_SUITE_P(KeychainLive, SecretStoreContract, TestKeychainStore);
}

namespace {

TEST(KeychainLive, SecondStoreObjectSeesTheFirstOnesWrites) {
    KeychainSecretStore first("VORANTIS-test-shared");
    KeychainSecretStore second("VORANTIS-test-shared");
    KeychainSecretStore other_key("VORANTIS-test-shared", "other");
    first.write("令牌 A");
    EXPECT_EQ(second.read(), "令牌 A");
    EXPECT_EQ(other_key.read(), std::nullopt);
    second.write("token-B");
    EXPECT_EQ(first.read(), "token-B");
    first.write("");
    EXPECT_EQ(second.read(), std::nullopt);
    EXPECT_FALSE(KeychainSecretStore::without_keychain());
}

TEST(KeychainLive, LongAndBinaryTokens) {
    KeychainSecretStore store("VORANTIS-test-bytes");
    const std::string long_token(std::size_t{64} * 1024, 'x');
    store.write(long_token);
    EXPECT_EQ(store.read(), long_token);
    const std::string odd("a\0b\n\xff\x01 c", 8);
    store.write(odd);
    EXPECT_EQ(store.read(), odd);
    store.write("");
    EXPECT_EQ(store.read(), std::nullopt);
}

// A token kept in a file while there was no keychain moves into the keychain at the first read
// that finds one answering; a token the keychain already holds wins.
TEST(KeychainLive, TokenFileMovesIntoTheKeychain) {
    const struct {
        const char* what;
        std::optional<std::string> in_keychain;
        std::optional<std::string> in_file;
        std::optional<std::string> read;
    } cases[] = {
        {"file only", std::nullopt, "令牌-from-file", "令牌-from-file"},
        {"both", "in-keychain", "from-file", "in-keychain"},
        {"keychain only", "in-keychain", std::nullopt, "in-keychain"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    const char* service = "VORANTIS-test-move";
    for (const auto& c : cases) {
        vorantis::test::TempDir temp{"vorantis-keychain-move"};
        const fs::path folder = private_folder(temp);
        vorantis::test::TempDir other_temp{"vorantis-keychain-move-other"};
        KeychainSecretStore keychain_only(service, "token", KeychainSecretStore::JOB_TIMEOUT_MS, private_folder(other_temp));
        keychain_only.write(c.in_keychain.value_or(""));
        if (c.in_file) vorantis::write_private_file_atomically(folder / "token", *c.in_file);

        KeychainSecretStore store(service, "token", KeychainSecretStore::JOB_TIMEOUT_MS, folder);
        EXPECT_EQ(store.read(), c.read) << c.what;
        EXPECT_FALSE(fs::exists(folder / "token")) << c.what;
        EXPECT_EQ(keychain_only.read(), c.read) << c.what;
        EXPECT_EQ(store.read(), c.read) << c.what;  // and again, now from the keychain alone
    }
    EXPECT_FALSE(KeychainSecretStore::without_keychain());
}

// A file left from a run without a keychain must not come back after the user changed or
// cleared the token.
TEST(KeychainLive, WritingRemovesAFileLeftBehind) {
    for (const std::string token : {"", "newer"}) {
        vorantis::test::TempDir temp{"vorantis-keychain-stale"};
        const fs::path folder = private_folder(temp);
        KeychainSecretStore store("VORANTIS-test-stale", "token", KeychainSecretStore::JOB_TIMEOUT_MS, folder);
        store.write("");
        vorantis::write_private_file_atomically(folder / "token", "stale");
        store.write(token);
        EXPECT_FALSE(fs::exists(folder / "token")) << token;
        EXPECT_EQ(store.read(), token.empty() ? std::nullopt : std::optional<std::string>(token));
    }
}

// A secret service that owns its name and never answers: every call ends within its bound
// and reports a failure, never "nothing stored".
TEST(KeychainBroken, SilentServiceIsAFailureNotAnEmptyStore) {
    vorantis::test::Process service(SILENT_SECRET_SERVICE, {});
    ASSERT_TRUE(service.wait_for_line("ready", 10s)) << service.read_stderr();

    // A token file from an earlier run without a keychain: a keychain that does not answer is
    // not "no keychain", so the file is neither read nor replaced.
    vorantis::test::TempDir temp{"vorantis-keychain-silent"};
    const fs::path folder = private_folder(temp);
    vorantis::write_private_file_atomically(folder / "token", "from-file");
    KeychainSecretStore store("VORANTIS-test-silent", "token", 400, folder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(store.read(), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The hanging job still blocks the keychain: later calls fail at once, not after it.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THROW(store.read(), std::runtime_error);
    EXPECT_THROW(store.write("t"), std::runtime_error);
    EXPECT_THROW(store.write(""), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
    // A service that exists but fails is not the absence of one: no file fallback.
    EXPECT_FALSE(KeychainSecretStore::without_keychain());
    EXPECT_EQ(vorantis::test::file_bytes(folder / "token"), "from-file");
    service.send_signal(SIGTERM);
    service.wait(5s);
}

}  // namespace
