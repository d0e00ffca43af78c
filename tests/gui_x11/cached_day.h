#pragma once

#include <stdlib.h>

#include <memory>
#include <vector>

#include "common/json.h"
#include "controller/app.h"
#include "state/secret_store.h"
#include "state/settings.h"
#include "state/store.h"
#include "support/temp_dir.h"

namespace vorantis::test {

// What a client of its own needs: default settings in `temp` (start at log-on there too), a cache
// holding `day`, and the machine's clock at 10:00 on 2026-09-04, a trading day.
inline AppEnvironment cached_day_environment(const TempDir& temp, const std::vector<Json>& day) {
    ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    auto store = std::make_shared<SettingsStore>(std::make_shared<MemorySecretStore>(), temp / "settings");
    store->save(Settings{});
    auto cache = std::make_shared<SignalCache>(temp / "cache.sqlite3");
    cache->add(day);
    AppEnvironment env;
    env.settings_store = store;
    env.cache = cache;
    env.time.local = [] { return make_local(2026, 9, 4, 10, 0, 0); };
    return env;
}

}  // namespace vorantis::test
