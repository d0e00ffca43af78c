#include "controller/thread_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vorantis {

void name_this_thread(const std::string& name) {
#ifdef _WIN32
    // Looked up at run time: Windows 10 before 1607 has no thread names, and the MinGW headers
    // do not declare the function.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description == nullptr) return;
    const std::wstring wide(name.begin(), name.end());  // our names are ASCII
    set_description(GetCurrentThread(), wide.c_str());
#else
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace vorantis
