#include "common/smoke_result.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vorantis {

void finish_gui_smoke(int code, const std::string& detail) {
    const char* path = std::getenv(GUI_SMOKE_RESULT_ENV);
    if (path != nullptr && path[0] != '\0') {
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(detail.data(), 1, detail.size(), f);
            std::fclose(f);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);  // no exit handlers, destructors or toolkit clean-up
}

}  // namespace vorantis
