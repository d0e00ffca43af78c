// Runs inside a private session bus (see run_with_keyring.sh): the KeychainLive suite with an
// unlocked keyring, the KeychainBroken suite with none.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "keychain.h"
#include "support/process.h"
#include "support/secret_store_contract.h"

using namespace std::chrono_literals;
using vorantis::KeychainSecretStore;

namespace {

// Never the user's own entry, should this run outside its private session.
struct TestKeychainStore : KeychainSecretStore {
    TestKeychainStore() : KeychainSecretStore("VORANTIS-test-contract") {}
};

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
    EXPECT_FALSE(KeychainSecretStore::memory_only());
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

// A secret service that owns its name and never answers: every call ends within its bound
// and reports a failure, never "nothing stored".
TEST(KeychainBroken, SilentServiceIsAFailureNotAnEmptyStore) {
    vorantis::test::Process service(SILENT_SECRET_SERVICE, {});
    ASSERT_TRUE(service.wait_for_line("ready", 10s)) << service.read_stderr();

    KeychainSecretStore store("VORANTIS-test-silent", "token", 400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(store.read(), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The hanging job still blocks the keychain: later calls fail at once, not after it.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THROW(store.read(), std::runtime_error);
    EXPECT_THROW(store.write("t"), std::runtime_error);
    EXPECT_THROW(store.write(""), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
    // A service that exists but fails is not the absence of one: no memory fallback.
    EXPECT_FALSE(KeychainSecretStore::memory_only());
    service.send_signal(SIGTERM);
    service.wait(5s);
}

}  // namespace
