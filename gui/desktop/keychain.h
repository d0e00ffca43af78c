#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "state/secret_store.h"
#include "state/settings.h"

namespace vorantis {

// The token in the system's credential store: Credential Manager on Windows, the Secret
// Service on Linux. Runs on the UI thread; each call waits for its job in a local event loop.
//
// Without any credential service the token is kept in the file `token` in the settings
// folder: 0600 in a folder only this user may write to (see common/private_file.h), written
// atomically, never through a link. One warning on standard error says so. At the first
// read that finds a credential service answering, a token file is moved into it (the
// keychain's own token wins when it holds one) and the file deleted. A keychain that is
// there but fails or does not answer (locked, waiting on a prompt) is not "no service": the
// call throws and the file is neither read nor written. The settings file never holds the
// token.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr const char* SERVICE = "VORANTIS";
    static constexpr const char* KEY = "token";
    static constexpr const char* TOKEN_FILE_NAME = "token";
    // A locked keyring may open a prompt nobody answers: no call waits longer than this.
    static constexpr int JOB_TIMEOUT_MS = 3000;
    // A token file larger than this is not one this program wrote.
    static constexpr std::size_t MAX_TOKEN_FILE_BYTES = 1 << 20;

    // `folder` is the settings folder, the token file's place.
    explicit KeychainSecretStore(std::string service = SERVICE, std::string key = KEY,
                                 int timeout_ms = JOB_TIMEOUT_MS,
                                 std::filesystem::path folder = default_config_dir());

    std::optional<std::string> read() override;
    void write(const std::string& token) override;

    std::filesystem::path token_file() const { return folder_ / TOKEN_FILE_NAME; }

    // True once this run found no credential service: tokens then live in token files.
    static bool without_keychain();

private:
    std::optional<std::string> read_token_file() const;
    void write_token_file(const std::string& token) const;
    // After the keychain answered `held`: moves a token file into it.
    std::optional<std::string> adopt_token_file(std::optional<std::string> held);

    std::string service_;
    std::string key_;
    int timeout_ms_;
    std::filesystem::path folder_;
};

}  // namespace vorantis
