#pragma once

#include <cstdio>
#include <exception>

#include "common/text.h"

namespace vorantis {

// A failure inside a UI-thread handler ends that handler with a message on standard error;
// the event loop goes on. Returns false when the body failed.
template <typename F>
bool guarded(const char* what, F&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s失败：%s\n", what, printable(error.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s失败\n", what);
    }
    std::fflush(stderr);
    return false;
}

}  // namespace vorantis
