#pragma once

#include <functional>
#include <utility>

#include "state/settings.h"

namespace vorantis {

// Reaches the settings store's crash-test hook, which is not part of its interface.
struct SettingsStoreTestAccess {
    static void set_before_rename(SettingsStore& store, std::function<void()> hook) {
        store.before_rename_ = std::move(hook);
    }
};

}  // namespace vorantis
