#include "common/console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorantis {

void ensure_utf8_stdout() {
#ifdef _WIN32
    // Fails harmlessly when the process has no console.
    SetConsoleOutputCP(CP_UTF8);
#endif
    // Linux terminals and pipes take the UTF-8 bytes as they are.
}

}  // namespace vorantis
