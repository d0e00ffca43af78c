/*
 * Keeps the token in memory under a mutex; writing an empty one makes read() return nullopt again.
 */
#include "state/secret_store.h"

namespace vorantis {

std::optional<std::string> MemorySecretStore::read() {
    std::lock_guard lock(mutex_);
    return token_;
}

void MemorySecretStore::write(const std::string& token) {
    std::lock_guard lock(mutex_);
    if (token.empty()) {
        token_.reset();
    } else {
        token_ = token;
    }
}

}  // namespace vorantis
