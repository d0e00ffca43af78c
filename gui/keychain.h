#pragma once

#include <optional>
#include <string>

#include "state/secret_store.h"

namespace vorantis {

// The token in the system's credential store: Credential Manager on Windows, the Secret
// Service on Linux. Runs on the UI thread; each call waits for its job in a local event loop.
//
// Without any credential service the token is kept in memory for the rest of the run and
// a warning goes once to standard error; it is never written anywhere in clear.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr const char* SERVICE = "VORANTIS";
    static constexpr const char* KEY = "token";
    // A locked keyring may open a prompt nobody answers: no call waits longer than this.
    static constexpr int JOB_TIMEOUT_MS = 3000;

    explicit KeychainSecretStore(std::string service = SERVICE, std::string key = KEY,
                                 int timeout_ms = JOB_TIMEOUT_MS);

    std::optional<std::string> read() override;
    void write(const std::string& token) override;

    // True once this run found no credential service and keeps tokens in memory.
    static bool memory_only();

private:
    std::string service_;
    std::string key_;
    int timeout_ms_;
};

}  // namespace vorantis
