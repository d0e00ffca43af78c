#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorantis {

// Protected per-user storage for the access token. The settings file never holds it.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored token, or nullopt when none is stored. Throws when the store could not be
    // read (service missing, locked, timed out): "could not read" is never "nothing stored".
    virtual std::optional<std::string> read() = 0;
    // Stores the token; an empty token removes the stored one. Throws on failure.
    virtual void write(const std::string& token) = 0;
};

// Keeps the token for the life of the process only, never writing it anywhere: for tests.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> read() override;
    void write(const std::string& token) override;

private:
    std::mutex mutex_;
    std::optional<std::string> token_;
};

}  // namespace vorantis
