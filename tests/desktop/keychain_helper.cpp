// Runs token store operations, each on a new store object (the default settings folder), and
// prints one line per step, then whether the run found no keychain:
//   read            -> "value TOKEN", "none" or "error"
//   write:TOKEN     -> "ok" or "error" (an empty TOKEN removes)
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "desktop/keychain.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        vorantis::KeychainSecretStore store("VORANTIS-test");
        const std::string step = argv[i];
        try {
            if (step == "read") {
                const auto token = store.read();
                std::printf("%s\n", token ? ("value " + *token).c_str() : "none");
            } else if (step.rfind("write:", 0) == 0) {
                store.write(step.substr(6));
                std::printf("ok\n");
            } else {
                return 2;
            }
        } catch (const std::exception&) {
            std::printf("error\n");
        }
    }
    std::printf("without_keychain %d\n", vorantis::KeychainSecretStore::without_keychain() ? 1 : 0);
    return 0;
}
