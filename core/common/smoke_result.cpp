/*
 * Reports the self-test's outcome through an optional result file and the exit status, then ends
 * the process.
 */
#include "common/smoke_result.h"

#include "common/environment.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vorantis {

void finish_gui_smoke(int code, const std::string& detail) {
    if (const auto path = environment(GUI_SMOKE_RESULT_ENV)) {
#ifdef _WIN32
        // The wide-character open keeps non-ASCII paths intact.
        std::FILE* f = _wfopen(path_from_utf8(*path).c_str(), L"wb");
#else
        std::FILE* f = std::fopen(path->c_str(), "wb");
#endif
        if (f != nullptr) {
            std::fwrite(detail.data(), 1, detail.size(), f);
            std::fclose(f);
        }
    }
    // _exit does not flush stdio, so buffered output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);  // no exit handlers, destructors or toolkit clean-up
}

}  // namespace vorantis
