// Saves settings into the folder given as the only argument and is killed between
// writing the temporary file and the rename.
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/settings_access.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    vorantis::SettingsStore store(std::make_shared<vorantis::MemorySecretStore>(), argv[1]);
    vorantis::SettingsStoreTestAccess::set_before_rename(store, [] {
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 137);  // as Task Manager ends a process, status 128 + 9
#else
        raise(SIGKILL);
#endif
    });
    vorantis::Settings settings;
    settings.volume = 11;
    settings.theme = "arctic";
    store.save(settings);
    return 0;
}
