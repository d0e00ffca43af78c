#include "controller/thread_name.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vorantis {

void name_this_thread(const std::string& name) {
#ifdef _WIN32
    const std::wstring wide(name.begin(), name.end());  // our names are ASCII
    SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace vorantis
