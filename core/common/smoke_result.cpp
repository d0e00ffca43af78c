#include "common/smoke_result.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define VORANTIS_EXIT_NOW _exit
#else
#include <unistd.h>
#define VORANTIS_EXIT_NOW _exit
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
    VORANTIS_EXIT_NOW(code);
}

}  // namespace vorantis
