// The token in the Windows Credential Manager (desktop/keychain_windows.cpp): the real store of
// the user running the tests, under names of the tests' own, removed again afterwards.
#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types windows.h defines.
#include <wincred.h>

#include <string>

#include "desktop/keychain.h"
#include "support/secret_store_contract.h"

namespace {

using vorantis::KeychainSecretStore;

// The most a credential holds since Windows Vista (MinGW's wincred.h still says XP's 512).
constexpr std::size_t MAX_BLOB_BYTES = 5 * 512;

// A service name of this test process's own: the user's real token is never touched, and
// runs side by side do not meet.
std::string test_service() {
    return "VORANTIS-test-" + std::to_string(GetCurrentProcessId());
}

std::string test_key() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// A store on the test's own credential, removed when the test ends.
class TestCredentialStore : public KeychainSecretStore {
public:
    TestCredentialStore() : KeychainSecretStore(test_service(), test_key()) {}
    ~TestCredentialStore() override {
        CredDeleteW(wide(test_service() + "/" + test_key()).c_str(), CRED_TYPE_GENERIC, 0);
    }
};

class CredentialStoreTest : public testing::Test {
protected:
    TestCredentialStore store;
};

// The credential as Windows holds it; nullptr when there is none.
struct Credential {
    PCREDENTIALW data = nullptr;
    explicit Credential(const std::string& target) {
        if (!CredReadW(wide(target).c_str(), CRED_TYPE_GENERIC, 0, &data)) data = nullptr;
    }
    ~Credential() {
        if (data != nullptr) CredFree(data);
    }
    std::string blob() const {
        return std::string(reinterpret_cast<const char*>(data->CredentialBlob), data->CredentialBlobSize);
    }
};

TEST_F(CredentialStoreTest, LongAndNonAsciiTokensRoundTripByteForByte) {
    std::string mixed;
    while (mixed.size() < 2000) mixed += "令牌-token_+/=~";  // 3-byte characters and ASCII
    mixed.resize(1998);                                      // a whole number of characters
    const std::string cases[] = {
        std::string(2000, 'k'),
        mixed,
        std::string(MAX_BLOB_BYTES, 'x'),  // the most the Credential Manager holds
        "a",
        " spaces and\ttabs ",
    };
    for (const auto& token : cases) {
        store.write(token);
        EXPECT_EQ(store.read(), token) << token.size() << " bytes";
    }
}

TEST_F(CredentialStoreTest, TooLongATokenIsAClearErrorAndKeepsTheOldOne) {
    store.write("kept");
    try {
        store.write(std::string(MAX_BLOB_BYTES + 1, 'x'));
        ADD_FAILURE() << "an over-long token was accepted";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("令牌过长"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(MAX_BLOB_BYTES)), std::string::npos) << text;
    }
    EXPECT_EQ(store.read(), "kept");
}

TEST_F(CredentialStoreTest, AnotherStoreObjectSeesTheSameCredential) {
    KeychainSecretStore other(test_service(), test_key());
    EXPECT_EQ(other.read(), std::nullopt);
    store.write("shared-令牌");
    EXPECT_EQ(other.read(), "shared-令牌");
    other.write("replaced");
    EXPECT_EQ(store.read(), "replaced");
    other.write("");
    EXPECT_EQ(store.read(), std::nullopt);
    // Another key of the same service is another credential.
    KeychainSecretStore elsewhere(test_service(), test_key() + "-other");
    store.write("mine");
    EXPECT_EQ(elsewhere.read(), std::nullopt);
}

// What other tools (Credential Manager's window, cmdkey) see: a generic credential named
// "<service>/<key>", kept on this machine, holding the token's UTF-8 bytes.
TEST_F(CredentialStoreTest, StoredAsAGenericLocalCredentialOfUtf8Bytes) {
    store.write("令牌-1");
    const Credential credential(test_service() + "/" + test_key());
    ASSERT_NE(credential.data, nullptr);
    EXPECT_EQ(credential.data->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(credential.data->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(credential.blob(), "令牌-1");
    store.write("");
    EXPECT_EQ(Credential(test_service() + "/" + test_key()).data, nullptr);
}

}  // namespace

namespace vorantis::test {
INSTANTIATE_TYPED_TEST_SUITE_P(CredentialManager, SecretStoreContract, TestCredentialStore);
}  // namespace vorantis::test
